// JSON text: parsing and writing a 1 MB document of mixed content (objects,
// arrays, strings with escapes, integers and fractions) with the project's
// JsonNode, beside nlohmann::json and RapidJSON on the same text. Before
// measuring, the three parses are checked to give the same values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "resources/json/JsonNode.h"

namespace {

using moon::res::JsonNode;

// Numbers keep at most 15 significant digits, which every writer here
// reproduces exactly.
std::string MixedDocument() {
  std::string text = "{\"version\":3,\"records\":[";
  char buffer[512];
  for (int i = 0; text.size() < 1024 * 1024; ++i) {
    if (i > 0) text += ',';
    std::snprintf(buffer, sizeof buffer,
                  "{\"id\":%d,\"name\":\"player \\\"%d\\\" of \\\\guild\\\\\",\"score\":%d.%02d,"
                  "\"ratio\":%d.5e-7,\"tags\":[\"t%d\",\"caf\\u00e9\",\"tab\\there\"],"
                  "\"pos\":{\"x\":%d.25,\"y\":-%d.75,\"z\":0},\"active\":%s,"
                  "\"note\":\"line one\\nline two %d\",\"parent\":null,\"counts\":[%d,%d,%d,%d]}",
                  i, i, i * 37 % 100000, i % 100, i % 9 + 1, i % 50, i % 1000, i % 700,
                  i % 3 ? "true" : "false", i, i, i * 2, i * 3, -i);
    text += buffer;
  }
  text += "]}";
  return text;
}

const std::string& Document() {
  static const std::string document = [] {
    std::string text = MixedDocument();
    // The same values from all three, through our writer too.
    const nlohmann::json expected = nlohmann::json::parse(text);
    rapidjson::Document rapid;
    rapid.Parse(text.c_str(), text.size());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    rapid.Accept(writer);
    if (rapid.HasParseError() || nlohmann::json::parse(buffer.GetString()) != expected ||
        nlohmann::json::parse(JsonNode::Parse(text)->ToText()) != expected) {
      std::fprintf(stderr, "the parsers disagree on the document\n");
      std::abort();
    }
    return text;
  }();
  return document;
}

// Built and checked before any benchmark runs, so that instruction counts of
// a benchmark function hold its loop only.
const std::string& kDocument = Document();
const moon::res::JsonNodePtr kTree = JsonNode::Parse(kDocument);
const nlohmann::json kNlohmannTree = nlohmann::json::parse(kDocument);
rapidjson::Document kRapidJsonTree;
const bool kRapidJsonParsed = !kRapidJsonTree.Parse(kDocument.c_str(), kDocument.size()).HasParseError();

void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocument.size()));
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = kDocument;
  for (auto _ : state) benchmark::DoNotOptimize(JsonNode::Parse(text));
  Bytes(state);
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonParse_NlohmannBaseline(benchmark::State& state) {
  const std::string& text = kDocument;
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  Bytes(state);
}
BENCHMARK(BM_JsonParse_NlohmannBaseline)->Unit(benchmark::kMillisecond);

void BM_JsonParse_RapidJsonBaseline(benchmark::State& state) {
  const std::string& text = kDocument;
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    benchmark::DoNotOptimize(document.IsObject());
  }
  Bytes(state);
}
BENCHMARK(BM_JsonParse_RapidJsonBaseline)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kTree->ToText());
  Bytes(state);
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_JsonWrite_NlohmannBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kNlohmannTree.dump());
  Bytes(state);
}
BENCHMARK(BM_JsonWrite_NlohmannBaseline)->Unit(benchmark::kMillisecond);

void BM_JsonWrite_RapidJsonBaseline(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    kRapidJsonTree.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  Bytes(state);
}
BENCHMARK(BM_JsonWrite_RapidJsonBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
