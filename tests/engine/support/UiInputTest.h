// A 400 x 300 screen with an overlay canvas and its graphic raycaster, an
// event system with a standalone input module, images placed by their
// lower-left corner, and frames of 0.1 s fed with scripted input lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/gui/Event.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"

namespace moon::engine::test {

class UiInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetResolution(400, 300, false);
    Input::Reset();
    auto es = GameObject::Create("EventSystem");
    system = es->AddComponent<EventSystem>().get();
    es->AddComponent<StandaloneInputModule>();
    auto canvasGo = GameObject::Create("canvas");
    canvasGo->AddComponent<Canvas>();
    canvasGo->AddComponent<GraphicRaycaster>();
    canvas = canvasGo->transform();
  }
  void TearDown() override {
    Input::Reset();
    GUIEventQueue::Clear();
  }

  std::shared_ptr<Image> Panel(const std::string& name, const std::shared_ptr<Transform>& under, Rect r) {
    auto go = GameObject::Create(name);
    auto& rt = RequireRectTransform(*go);
    rt.SetParent(under, false);
    rt.SetAnchorMin({0, 0});
    rt.SetAnchorMax({0, 0});
    rt.SetPivot({0, 0});
    rt.SetSizeDelta(r.size());
    rt.SetAnchoredPosition(r.position());
    return go->AddComponent<Image>();
  }
  // Feeds the lines (';' between them) and runs one frame.
  void Frame(const std::string& lines = "") {
    std::string script = "1 ";
    for (char c : lines) script += c == ';' ? std::string("\n1 ") : std::string(1, c);
    if (!lines.empty()) InputScript::Parse(script, "test").FeedFrame(1);
    clock.Advance(0.1);
    player.Step();
  }

  ManualClock clock;
  Player player{clock};
  EventSystem* system = nullptr;
  std::shared_ptr<Transform> canvas;
};

}  // namespace moon::engine::test
