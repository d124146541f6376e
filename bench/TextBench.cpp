// The text mesh of 1,000 characters (shaping, wrapping at 400 points,
// atlas lookups, four vertices per character) beside HarfBuzz shaping the
// same text alone.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>

#include "engine/text/Font.h"
#include "engine/text/TextGenerator.h"

namespace {

using namespace moon::engine;

const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet,", "consectetur", "adipiscing", "elit"};
    // One round of the eight words takes 56 bytes with spaces. Seventeen rounds make 952, and the
    // loop stops at 1003 inside the next, so the cut to 1000 ends the text in "adipisci". All of
    // it is ASCII, so bytes equal characters.
    for (int i = 0; t.size() < 1000; ++i) t += std::string(words[i % 8]) + " ";
    t.resize(1000);
    return t;
  }();
  return text;
}

void BM_TextMesh1000(benchmark::State& state) {
  TextGenerationSettings s;
  s.font = Font::Default();
  s.fontSize = 16;
  s.generationExtents = {400, 10000};
  TextGenerator gen;
  gen.Populate(Text(), s);  // glyphs in the atlas, as after the first frame
  for (auto _ : state) {
    // Text and settings stay the same, so the generator is invalidated to have the mesh built anew
    // each time.
    gen.Invalidate();
    gen.Populate(Text(), s);
    benchmark::DoNotOptimize(gen.verts().data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TextMesh1000);

void BM_TextMesh1000_Baseline(benchmark::State& state) {
  std::string path = std::string(Font::kSystemFontFolder) + "/DejaVuSans.ttf";
  hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  // 16 * 64 = 1024 units per em, so positions come out in 64ths at size 16.
  hb_font_set_scale(font, 16 * 64, 16 * 64);
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    // Shaping replaces the text with glyphs and clearing also drops the segment properties, so
    // both are set again each time.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, Text().data(), static_cast<int>(Text().size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_TextMesh1000_Baseline);

}  // namespace
