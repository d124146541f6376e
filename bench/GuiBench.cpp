// A GUI frame (layout pass and repaint of every event) of a scroll view
// whose caller draws only the 20 visible rows and stands in spaces for the
// rest: with 100,000 rows beside the same frame with 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/gui/GUIFrame.h"
#include "engine/gui/GUILayout.h"
#include "engine/runtime/Screen.h"

namespace {

using namespace moon::engine;

constexpr float kRow = 20;
constexpr int kVisible = 20;

void Frame(benchmark::State& state, int rows) {
  Screen::SetResolution(800, 600, false);
  std::vector<std::string> names;
  // Names of one length, so both lists shape the same amount of text.
  for (int i = 0; i < rows; ++i) {
    std::string n = std::to_string(i);
    names.push_back("Row " + std::string(6 - n.size(), '0') + n);
  }
  Vector2 scroll{0, (rows / 2) * kRow};  // the middle of the list
  auto onGUI = [&] {
    GUILayout::BeginArea({0, 0, 400, kVisible * kRow});
    scroll = GUILayout::BeginScrollView(scroll);
    int first = static_cast<int>(scroll.y / kRow);
    int last = std::min(rows, first + kVisible);
    GUILayout::Space(static_cast<float>(first) * kRow);
    for (int i = first; i < last; ++i)
      GUILayout::Label(GUIContent(names[static_cast<size_t>(i)]), nullptr, {GUILayout::Height(kRow)});
    GUILayout::Space(static_cast<float>(rows - last) * kRow);
    GUILayout::EndScrollView();
    GUILayout::EndArea();
  };
  std::vector<GUIFrame::Client> clients{{1, onGUI}};
  GUIFrame::Run(clients);
  for (auto _ : state) GUIFrame::Run(clients);
}

void BM_GuiFrame20Of100000(benchmark::State& state) { Frame(state, 100000); }
BENCHMARK(BM_GuiFrame20Of100000);

void BM_GuiFrame20Of100000_Baseline(benchmark::State& state) { Frame(state, 100); }
BENCHMARK(BM_GuiFrame20Of100000_Baseline);

}  // namespace
