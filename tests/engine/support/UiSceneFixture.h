// An overlay canvas of 400x300 pixels with an event system, a running
// player, and scripted input fed one frame at a time.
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

namespace moon::engine::test {

// Gives a test an empty canvas to fill with Place and to drive with Frame or Click, one step of
// the player at a time.
class UiSceneFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetResolution(400, 300, false);
    // Input is static state, so what an earlier test left pressed or moved is dropped here and
    // again in TearDown.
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

  static std::shared_ptr<GameObject> Place(const std::string& name, const std::shared_ptr<Transform>& under,
                                           Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot, Vector2 position,
                                           Vector2 size) {
    auto go = GameObject::Create(name);
    auto& rt = RequireRectTransform(*go);
    // False keeps the local values instead of preserving the world position under the new parent.
    rt.SetParent(under, false);
    rt.SetAnchorMin(anchorMin);
    rt.SetAnchorMax(anchorMax);
    rt.SetPivot(pivot);
    rt.SetSizeDelta(size);
    rt.SetAnchoredPosition(position);
    return go;
  }

  // Feeds the input lines (';' between them) and runs one frame.
  void Frame(const std::string& lines = "") {
    // Each line gets the frame number 1, so "a;b" becomes "1 a" and "1 b", both fed by
    // FeedFrame(1). Without lines nothing is fed and only time passes.
    std::string script = "1 ";
    for (char c : lines) script += c == ';' ? std::string("\n1 ") : std::string(1, c);
    if (!lines.empty()) InputScript::Parse(script, "test").FeedFrame(1);
    clock.Advance(0.1);
    player.Step();
  }
  void Click(Vector2 p) {
    // Press and release go into separate frames, so the input module processes the press before
    // the release arrives.
    Frame("mouse move " + std::to_string(p.x) + " " + std::to_string(p.y) + ";mouse down 0");
    Frame("mouse up 0");
  }
  // On an overlay canvas world space is screen pixels.
  static Vector2 Centre(const std::shared_ptr<Transform>& t) {
    Vector3 c[4];
    // The transform must be a RectTransform, as the cast is not checked. Corners 0 and 2 are
    // diagonal: (100, 50) and (300, 150) give (200, 100).
    std::dynamic_pointer_cast<RectTransform>(t)->GetWorldCorners(c);
    return {(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
  }

  // Declared before player, which is constructed from it.
  ManualClock clock;
  Player player{clock};
  EventSystem* system = nullptr;
  std::shared_ptr<Transform> canvas;
};

}  // namespace moon::engine::test
