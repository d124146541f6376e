/*
 * Feeds pointer and key events into a queue, runs GUI callbacks for a frame and checks what the
 * controls returned, recorded and drew. Most tests call the GUI frame directly with their own
 * callbacks; a few go through a player and read pixels from a screenshot. A frame runs the
 * callback several times, once or more for each queued event, so the callbacks keep their results
 * in variables captured by reference. Input has to be queued before the frame that is meant to see
 * it, and the draw list is read after the frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/gui/Event.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUIDrawList.h"
#include "engine/gui/GUIFrame.h"
#include "engine/gui/GUILayout.h"
#include "engine/gui/GUISkin.h"
#include "engine/gui/GUIUtility.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/render/Camera.h"
#include "engine/render/ScreenCapture.h"
#include "engine/render/Texture2D.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;

namespace {

// The queue, the hot control and the keyboard control are static state, so each test starts with
// an empty queue and no control holding the mouse or the focus.
class GUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetResolution(400, 300, false);
    GUIEventQueue::Clear();
    GUIUtility::SetHotControl(0);
    GUIUtility::SetKeyboardControl(0);
  }
  void TearDown() override { GUIEventQueue::Clear(); }

  // Runs one frame with a single client, whose id is 1. Tests that need several clients or a depth
  // order call GUIFrame directly.
  static void Frame(const std::function<void()>& onGUI) { GUIFrame::Run({{1, onGUI}}); }

  // Copies the records of one kind in their order in the current draw list. They describe the
  // latest frame only, so call this after Frame.
  static std::vector<GUIControlRecord> Records(const std::string& kind) {
    std::vector<GUIControlRecord> out;
    for (const auto& r : GUIDrawList::Current().records())
      if (r.kind == kind) out.push_back(r);
    return out;
  }
};

TEST_F(GUITest, ButtonIsTrueOnReleaseInsideAfterAPressInside) {
  int presses = 0;
  bool enabled = true;
  auto ui = [&] {
    GUI::SetEnabled(enabled);
    if (GUI::Button({10, 10, 100, 30}, GUIContent("OK"))) ++presses;
  };
  Frame(ui);
  EXPECT_EQ(presses, 0);
  ASSERT_EQ(Records("Button").size(), 1u);
  EXPECT_EQ(Records("Button")[0].text, "OK");

  // The count in each step is the running total, not the change. Only the first step adds a press,
  // so the others repeat the 1.
  struct Step {
    const char* what;
    std::function<void()> input;
    int presses;
  };
  const Step steps[] = {
      {"click inside", [] { GUIEventQueue::Click({50, 20}); }, 1},
      {"released outside",
       [] {
         GUIEventQueue::MouseDown({50, 20});
         GUIEventQueue::MouseMove({300, 200});
         GUIEventQueue::MouseUp({300, 200});
       },
       1},
      {"pressed outside", [] { GUIEventQueue::MouseDown({300, 200}), GUIEventQueue::MouseUp({50, 20}); }, 1},
      {"right button", [] { GUIEventQueue::Click({50, 20}, 1); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Queues the whole gesture at once; the single frame after it works through press, move and
    // release in turn.
    s.input();
    Frame(ui);
    EXPECT_EQ(presses, s.presses);
  }
  // A press held across frames still counts when released inside.
  GUIEventQueue::MouseDown({50, 20});
  Frame(ui);
  // The button stays the hot control after the frame ends, and that is how the release in the next
  // frame finds its way back to it.
  EXPECT_NE(GUIUtility::hotControl(), 0);
  GUIEventQueue::MouseUp({60, 25});
  Frame(ui);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(GUIUtility::hotControl(), 0);

  enabled = false;
  GUIEventQueue::Click({50, 20});
  Frame(ui);
  // The disabled button ignores the click but is still drawn and recorded.
  EXPECT_EQ(presses, 2);
  EXPECT_FALSE(Records("Button")[0].enabled);
}

TEST_F(GUITest, OverlappingButtonsTheFirstCalledTakesTheClick) {
  int first = 0, second = 0;
  auto ui = [&] {
    if (GUI::Button({0, 0, 100, 100}, GUIContent("a"))) ++first;
    if (GUI::Button({50, 50, 100, 100}, GUIContent("b"))) ++second;
  };
  // The point (75, 75) lies in both rectangles, so only the order of the calls decides.
  GUIEventQueue::Click({75, 75});
  Frame(ui);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST_F(GUITest, LowerDepthGetsInputFirstAndIsDrawnLast) {
  int backClicks = 0, frontClicks = 0;
  // The ids tell the clients apart. Each sets its depth inside its own callback, so the frame
  // learns it only by running it.
  std::vector<GUIFrame::Client> clients{
      {1, [&] { GUI::SetDepth(1), backClicks += GUI::Button({0, 0, 100, 100}, GUIContent("back")); }},
      {2, [&] { GUI::SetDepth(0), frontClicks += GUI::Button({0, 0, 100, 100}, GUIContent("front")); }},
  };
  GUIFrame::Run(clients);  // the depths are known from the next frame on
  GUIEventQueue::Click({50, 50});
  GUIFrame::Run(clients);
  EXPECT_EQ(frontClicks, 1);
  EXPECT_EQ(backClicks, 0);
  const auto& records = GUIDrawList::Current().records();
  ASSERT_EQ(records.size(), 2u);
  // The records follow the drawing order, with the greater depth first.
  EXPECT_EQ(records[0].text, "back");
  EXPECT_EQ(records[1].text, "front");
}

// Collects rectangles while the layout runs and compares them afterwards with positions worked out
// by hand from the style's margins.
TEST_F(GUITest, LayoutPlacesEntriesByMarginsStretchAndOptions) {
  Rect wide, left, right, row, label, natural;
  // GetLastRect refers to the entry just made, so each call has to follow its control directly.
  // The variables keep the values from the last pass of the frame.
  auto ui = [&] {
    GUILayout::Button(GUIContent("Natural"));
    natural = GUILayoutUtility::GetLastRect();
    GUILayout::BeginArea({10, 40, 300, 200});
    GUILayout::Button(GUIContent("Wide"));
    wide = GUILayoutUtility::GetLastRect();
    GUILayout::BeginHorizontal();
    GUILayout::Button(GUIContent("L"), nullptr, {GUILayout::Width(50)});
    left = GUILayoutUtility::GetLastRect();
    // Takes up the space left in the row, which pushes the second button to the right margin.
    GUILayout::FlexibleSpace();
    GUILayout::Button(GUIContent("R"), nullptr, {GUILayout::Width(60)});
    right = GUILayoutUtility::GetLastRect();
    GUILayout::EndHorizontal();
    row = GUILayoutUtility::GetLastRect();
    GUILayout::Space(10);
    GUILayout::Label(GUIContent("Some words that wrap within the area, more than one line of them at least."));
    label = GUILayoutUtility::GetLastRect();
    GUILayout::EndArea();
  };
  Frame(ui);
  const GUISkin& skin = *GUISkin::Builtin();
  // Button height comes from the skin, so the expected positions are built on it rather than on a
  // fixed number.
  const float h = skin.button->CalcSize(GUIContent("Wide")).y;
  // Top level: natural size; inside the area: the button fills its width
  // less the margins (4 left and right, 2 above and below, collapsed).
  EXPECT_EQ(natural, Rect(4, 2, skin.button->CalcSize(GUIContent("Natural")).x, h));
  // 300 wide less 4 on each side leaves 292.
  EXPECT_EQ(wide, Rect(4, 2, 292, h));
  // The 2 above the first button, its height, the 2 below it, and the 2 above the buttons inside
  // the row. The group has no margin of its own for these last two to merge with, so both count.
  float rowY = 2 + h + 2 + 2;
  EXPECT_EQ(left, Rect(4, rowY, 50, h));
  EXPECT_EQ(right, Rect(300 - 4 - 60, rowY, 60, h));
  EXPECT_EQ(row, Rect(0, rowY - 2, 300, h + 4));  // the group itself has no margin
  // Below the row's buttons come their margin of 2, the explicit space of 10 and the label's own
  // 2.
  float labelY = rowY + h + 2 + 10 + 2;
  EXPECT_EQ(label.y, labelY);
  EXPECT_EQ(label.width, 292);
  float oneLine = skin.label->CalcSize(GUIContent("x")).y;
  // The label wraps at the width it was given, so its height must match what the style computes
  // for 292.
  EXPECT_EQ(label.height, skin.label->CalcHeight(GUIContent("Some words that wrap within the area, more than one "
                                                           "line of them at least."),
                                                 292));
  EXPECT_GT(label.height, oneLine * 1.5f);
  // The records are in screen points.
  auto buttons = Records("Button");
  ASSERT_EQ(buttons.size(), 4u);
  // The area starts at (10, 40), which moves the button's (4, 2) to (14, 42). It has index 1
  // because the button outside the area was recorded first.
  EXPECT_EQ(buttons[1].rect, Rect(14, 42, 292, h));
}

TEST_F(GUITest, TextFieldTakesKeysOnlyWithFocus) {
  // The second character takes two bytes, so the tests of Backspace and of the limit below show
  // whether characters or bytes are counted.
  std::string text = "h\xC3\xA9";  // "hé"
  bool changed = false;
  auto ui = [&] {
    text = GUI::TextField({10, 10, 200, 24}, text, 5);
    // Latched with "or", because the callback runs for several events and a later one must not
    // hide an earlier change.
    changed = changed || GUI::changed();
  };
  // Nothing has the focus yet, so the typed letter is lost.
  GUIEventQueue::Type("x");
  Frame(ui);
  EXPECT_EQ(text, "h\xC3\xA9");
  EXPECT_FALSE(changed);

  GUIEventQueue::Click({190, 20});  // past the end: the cursor goes to the end
  GUIEventQueue::KeyDown(keys::Backspace);
  GUIEventQueue::Type("abcdef");  // the limit is 5 characters
  Frame(ui);
  // Backspace removes both bytes of the accented letter and leaves "h". Four more letters fill the
  // limit of 5, and "ef" is dropped.
  EXPECT_EQ(text, "habcd");
  EXPECT_TRUE(changed);
  EXPECT_NE(GUIUtility::keyboardControl(), 0);

  GUIEventQueue::KeyDown(keys::LeftArrow);
  GUIEventQueue::KeyDown(keys::LeftArrow);
  // Two steps left put the cursor between "b" and "c". Delete removes the "c", and "Z" goes in at
  // the same place, giving "habZd".
  GUIEventQueue::KeyDown(keys::Delete);
  GUIEventQueue::Type("Z\n");  // a one-line field ignores Return
  Frame(ui);
  EXPECT_EQ(text, "habZd");
  ASSERT_EQ(Records("TextField").size(), 1u);
  EXPECT_EQ(Records("TextField")[0].text, "habZd");

  GUIEventQueue::Click({300, 200});  // elsewhere: focus goes
  GUIEventQueue::KeyDown(keys::Backspace);
  Frame(ui);
  EXPECT_EQ(text, "habZd");
  EXPECT_EQ(GUIUtility::keyboardControl(), 0);

  std::string area = "a";
  GUIEventQueue::Click({20, 120});
  // The same newline that the one-line field ignored is taken by the text area.
  GUIEventQueue::Type("\nb");
  Frame([&] { area = GUI::TextArea({10, 100, 200, 60}, area); });
  EXPECT_EQ(area, "a\nb");
}

TEST_F(GUITest, SliderFollowsTheDraggedThumbAndJumpsToTrackClicks) {
  float v = 0;
  auto ui = [&] { v = GUI::HorizontalSlider({0, 0, 210, 12}, v, 0, 100); };
  // The thumb is 10 wide, so it travels 200 points.
  GUIEventQueue::MouseDown({5, 6});
  // The press at 5 takes the thumb by its middle. A move of 100 out of 200 points is half the
  // range, hence 50.
  GUIEventQueue::MouseMove({105, 6});
  Frame(ui);
  EXPECT_FLOAT_EQ(v, 50);
  // The drag goes on from the last frame, and far outside the slider the value stops at its end.
  GUIEventQueue::MouseMove({1000, 6});
  GUIEventQueue::MouseUp({1000, 6});
  Frame(ui);
  EXPECT_FLOAT_EQ(v, 100);
  GUIEventQueue::MouseMove({0, 6});  // released: moving does nothing
  Frame(ui);
  EXPECT_FLOAT_EQ(v, 100);
  GUIEventQueue::Click({55, 6});  // on the track: the thumb's centre jumps there
  Frame(ui);
  // The thumb's middle runs from 5 to 205, so a click at 55 gives (55 - 5) / 200 of 100, which is
  // 25.
  EXPECT_FLOAT_EQ(v, 25);

  float top = 3;
  GUIEventQueue::MouseDown({6, 5});
  // Pulled far below the slider, the value stops at the lower end. That is 0, since the range is
  // given from 10 down to 0.
  GUIEventQueue::MouseMove({6, 300});
  Frame([&] { top = GUI::VerticalSlider({0, 0, 12, 110}, top, 10, 0); });  // top is 10, bottom 0
  EXPECT_FLOAT_EQ(top, 0);
}

TEST_F(GUITest, ScrollViewClipsItsContentAndScrollsWithTheWheel) {
  // Starts scrolled down by 50, so content at y is shown at 20 + y - 50 on the screen.
  Vector2 scroll{0, 50};
  bool hiddenPressed = false;
  auto ui = [&] {
    scroll = GUI::BeginScrollView({20, 20, 100, 100}, scroll, {0, 0, 80, 400});
    for (int i = 0; i < 10; ++i) GUI::Label({0, i * 40.0f, 80, 40}, "Row " + std::to_string(i));
    if (GUI::Button({0, 0, 80, 40}, GUIContent("Top"))) hiddenPressed = true;
    GUI::EndScrollView();
  };
  Frame(ui);
  bool cutAtTop = false;
  // No quad may reach outside the view's square from 20 to 120, glyphs included.
  for (const GUIQuad& q : GUIDrawList::Current().quads()) {
    EXPECT_GE(q.x0, 20);
    EXPECT_GE(q.y0, 20);
    EXPECT_LE(q.x1, 120);
    EXPECT_LE(q.y1, 120);
    // Row 1 lies at 40 in the content and so at 10 on the screen, partly above the view. A
    // textured quad starting at exactly 20 shows that glyphs are cut rather than left out.
    if (q.texture >= 0 && q.y0 == 20 && q.x0 < 108) cutAtTop = true;  // a glyph of row 1 cut by the top edge
  }
  EXPECT_TRUE(cutAtTop);
  // The button's screen rectangle is (20, -30, 80, 40): its visible part is above the view.
  GUIEventQueue::Click({50, 5});
  // The click at y 5 falls within the button's full rectangle but above the view, so it must not
  // count.
  Frame(ui);
  EXPECT_FALSE(hiddenPressed);
  EXPECT_EQ(Records("Label")[0].rect, Rect(20, -30, 80, 40));

  GUIEventQueue::ScrollWheel({50, 50}, {0, 2});
  Frame(ui);
  // A wheel delta of 2 moved the content from 50 to 90, so one unit is worth 20 points.
  EXPECT_FLOAT_EQ(scroll.y, 90);
  GUIEventQueue::ScrollWheel({50, 50}, {0, 100});
  Frame(ui);
  // Stops at 300: the content is 400 high and the view shows 100 of it.
  EXPECT_FLOAT_EQ(scroll.y, 300);
  GUIEventQueue::ScrollWheel({300, 250}, {0, -5});  // not over the view
  Frame(ui);
  EXPECT_FLOAT_EQ(scroll.y, 300);
}

// The pattern for long lists: only the rows in sight are laid out, and two spaces stand in for the
// rest of the 1000.
TEST_F(GUITest, LayoutScrollViewShowsOnlyWhatTheCallerDraws) {
  Vector2 scroll;
  Rect first;
  constexpr float kRow = 20;
  auto ui = [&] {
    GUILayout::BeginArea({0, 0, 200, 100});
    scroll = GUILayout::BeginScrollView(scroll);
    // The first row in sight, from the scroll offset: 200 / 20 gives row 10.
    int top = static_cast<int>(scroll.y / kRow);
    GUILayout::Space(top * kRow);
    // Five rows of 20 fill the view of 100; the sixth covers a row that is only partly scrolled
    // in.
    for (int i = top; i < top + 6; ++i) {
      GUILayout::Label(GUIContent("Row " + std::to_string(i)), nullptr, {GUILayout::Height(kRow)});
      if (i == top) first = GUILayoutUtility::GetLastRect();
    }
    // With the first space and the six rows this adds up to 1000 rows, so the scroll range stays
    // the same wherever the list stands.
    GUILayout::Space((1000 - top - 6) * kRow);
    GUILayout::EndScrollView();
    GUILayout::EndArea();
  };
  Frame(ui);
  GUIEventQueue::ScrollWheel({50, 50}, {0, 10});
  Frame(ui);
  // One more frame that begins with the new offset, so the rows and the rectangle checked below
  // belong to it.
  Frame(ui);
  EXPECT_FLOAT_EQ(scroll.y, 200);
  // Ten skipped rows of 20 and the label's top margin of 2 make 202; less the scroll of 200, the
  // label shows at y 2.
  EXPECT_EQ(first.y, 2 + 10 * kRow);  // content coordinates, below the skipped rows
  auto labels = Records("Label");
  ASSERT_EQ(labels.size(), 6u);
  EXPECT_EQ(labels[0].text, "Row 10");
  EXPECT_EQ(labels[0].rect.y, 2);  // on screen: at the top of the view
}

TEST_F(GUITest, StylesMeasureTheirContentWithPaddingAndFixedSizes) {
  GUIStyle style;
  *style.padding = RectOffset(3, 5, 7, 11);
  style.font = Font::Default();
  style.fontSize = 32;
  Vector2 size = style.CalcSize(GUIContent("Hello"));
  // 82 for the text and 3 + 5 of left and right padding.
  EXPECT_EQ(size.x, 82 + 8);  // 81.11 rounded up
  // 2384 / 2048 * 32 is 37.25, rounded up to 38; 7 + 11 of padding bring it to 56.
  EXPECT_EQ(size.y, std::ceil(2384.0f / 2048 * 32) + 18);
  style.fixedWidth = 40;
  // A fixed width replaces the measured one altogether; the padding is not added to it.
  EXPECT_EQ(style.CalcSize(GUIContent("Hello")).x, 40);
  GUIStyle copy(style);
  copy.padding->left = 0;
  EXPECT_EQ(style.padding->left, 3);  // copies own their offsets
}

// A panel drawn by a behaviour's OnGUI through the player's frame.
class Panel : public MonoBehaviour {
 public:
  // One entry for each OnGUI call, in order, which is how the test sees the passes of a frame.
  std::vector<EventType> seen;
  GUIStyle big;

 protected:
  void OnGUI() override {
    seen.push_back(Event::current()->type);
    // The label's rectangle counts from the window's corner: (10, 25) in a window at (10, 10) is
    // (20, 35) on the screen, where the test looks for bright pixels.
    GUI::Window(1, {10, 10, 120, 80}, [this](int) {
      GUI::Label({10, 25, 100, 40}, GUIContent("MMM"), big);
    }, "Panel");
  }
};

// A 160 x 120 screen that a camera clears to black, and its screenshot.
struct BlackScreen {
  // The members are built before this body runs, so the player already exists when the camera is
  // created. The smaller resolution replaces the fixture's 400 by 300.
  BlackScreen() {
    Screen::SetResolution(160, 120, false);
    auto cam = GameObject::Create("cam")->AddComponent<Camera>();
    cam->SetClearFlags(CameraClearFlags::SolidColor);
    cam->SetBackgroundColor(Color(0, 0, 0, 1));
  }
  // Keeps the shot for At to read, so it has to succeed before any pixel is asked for. The result
  // lets a test stop there instead of reading through a null texture.
  bool Capture() {
    shot = ScreenCapture::CaptureScreenshotAsTexture();
    return shot != nullptr;
  }
  // y down from the top.
  Color32 At(int x, int y) const { return Color32(shot->GetPixel(x, 119 - y)); }

  // Has to stand before the player, which takes it by reference.
  ManualClock clock;
  Player player{clock};
  std::shared_ptr<Texture2D> shot;
};

TEST_F(GUITest, PlayerDrawsOnGUIOverTheSceneOncePerEvent) {
  BlackScreen screen;
  auto& player = screen.player;
  auto panel = GameObject::Create("panel")->AddComponent<Panel>();
  // A copy of the skin's label style, so the size and colour set below do not touch the skin.
  panel->big = *GUISkin::Builtin()->label;
  panel->big.fontSize = 28;
  panel->big.normal->textColor = Color::white();
  // Outside the window, so the click only serves to bring two mouse events into the frame.
  GUIEventQueue::Click({150, 110});
  player.Step();
  // Each event has its own layout pass before it: two passes for the press, two for the release
  // and two for the repaint.
  EXPECT_EQ(panel->seen, (std::vector<EventType>{EventType::Layout, EventType::MouseDown, EventType::Layout,
                                                 EventType::MouseUp, EventType::Layout, EventType::Repaint}));
  ASSERT_TRUE(screen.Capture());
  auto at = [&](int x, int y) { return screen.At(x, y); };
  EXPECT_EQ(at(3, 3), Color32(0, 0, 0, 255));    // the scene
  EXPECT_NEAR(at(10, 60).r, 89, 2);              // the window's edge (0.35 grey)
  // The fill is 0.12 * 0.86 * 255, about 26; the edge above is 0.35 * 255, about 89.
  EXPECT_NEAR(at(15, 80).r, 26, 3);              // its fill, 0.12 at 0.86 over black
  EXPECT_EQ(at(15, 80).r, at(15, 80).b);
  // Counts bright pixels instead of comparing exact ones, so small differences in how glyphs are
  // smoothed do not matter.
  int bright = 0, titleBright = 0;
  for (int y = 35; y < 75; ++y)
    for (int x = 20; x < 120; ++x) bright += at(x, y).r > 200 ? 1 : 0;
  for (int y = 12; y < 30; ++y)
    for (int x = 40; x < 100; ++x) titleBright += at(x, y).r > 150 ? 1 : 0;
  EXPECT_GT(bright, 150);      // the label's glyphs
  EXPECT_GT(titleBright, 20);  // the title
  // The window ends at x 130, so everything to its right must still be the cleared black.
  for (int x = 130; x < 160; ++x) EXPECT_EQ(at(x, 50), Color32(0, 0, 0, 255));
}

TEST_F(GUITest, TheGUIMatrixMovesDrawingAndHitsAndIsResetForEachOnGUI) {
  // Twice the size, then 30 points to the right: the button shows at (50, 20, 100, 40).
  const Matrix4x4 m = Matrix4x4::TRS({30, 0, 0}, Quaternion::identity(), {2, 2, 1});
  int scaled = 0, plain = 0;
  Vector2 mouseSeen;
  std::vector<GUIFrame::Client> clients{
      {1, [&] {
         GUI::SetMatrix(m);
         // Read after the matrix is set, so the position is already in the scaled points.
         if (Event::current()->type == EventType::MouseDown) mouseSeen = Event::current()->mousePosition;
         scaled += GUI::Button({10, 10, 50, 20}, GUIContent("x2"));
         GUI::SetMatrix(Matrix4x4::Scale({0, 1, 1}));  // no inverse: ignored
         // The matrix without an inverse left the earlier one in place.
         EXPECT_EQ(GUI::matrix(), m);
       }},
      {2, [&] {
         EXPECT_TRUE(GUI::matrix().isIdentity());  // each OnGUI starts without one
         plain += GUI::Button({300, 200, 50, 20}, GUIContent("x1"));
       }},
  };
  GUIFrame::Run(clients);
  // Finds a button's recorded rectangle by its text and returns an empty one if there is none,
  // which then fails the comparison.
  auto shown = [](const std::string& text) {
    for (const auto& r : Records("Button"))
      if (r.text == text) return r.rect;
    return Rect{};
  };
  // 10 * 2 + 30 is 50 and 10 * 2 is 20; the size doubles to 100 by 40.
  EXPECT_EQ(shown("x2"), Rect(50, 20, 100, 40));
  EXPECT_EQ(shown("x1"), Rect(300, 200, 50, 20));
  int throughM = 0, plainQuads = 0;
  const auto& list = GUIDrawList::Current();
  for (const GUIQuad& q : list.quads()) {
    // A negative index marks a quad drawn without a matrix; the others point into the list's
    // matrices.
    if (q.matrix < 0) ++plainQuads;
    else if (list.matrices()[static_cast<size_t>(q.matrix)] == m) ++throughM;
  }
  EXPECT_GT(throughM, 0);
  EXPECT_GT(plainQuads, 0);

  GUIEventQueue::Click({20, 15});  // inside the rectangle as written, not as shown
  GUIFrame::Run(clients);
  EXPECT_EQ(scaled, 0);
  GUIEventQueue::Click({140, 55});
  GUIFrame::Run(clients);
  EXPECT_EQ(scaled, 1);
  // Undoing the matrix gives (140 - 30) / 2 = 55 and 55 / 2 = 27.5, inside the button as written.
  EXPECT_EQ(mouseSeen, Vector2(55, 27.5f));  // the click in the button's own points
  GUIEventQueue::Click({320, 210});
  GUIFrame::Run(clients);
  EXPECT_EQ(plain, 1);
}

TEST_F(GUITest, ATextFieldScrollsItsTextToKeepTheCursorInsideTheBox) {
  // The box ends at 70, so text and caret have to stay between x 13 and 67.
  const Rect box{10, 10, 60, 22};  // 54 wide inside the padding of 3
  std::string text;
  auto ui = [&] { text = GUI::TextField(box, text); };
  // The cursor: the one plain quad one point wide; the glyphs: textured quads.
  auto caretX = [] {
    for (const GUIQuad& q : GUIDrawList::Current().quads())
      if (q.texture < 0 && q.x1 - q.x0 == 1) return q.x0;
    // Not a possible caret position here, so a missing caret fails the range checks.
    return -1.0f;
  };
  auto glyphSpan = [] {
    const auto& list = GUIDrawList::Current();
    // Quads are told apart by the font's texture, so other textured quads do not widen the span.
    const std::shared_ptr<Texture> atlas = GUI::skin()->textField->ResolvedFont()->texture();
    // Start the wrong way round so that the first glyph sets both ends.
    float lo = 1e9f, hi = -1e9f;
    for (const GUIQuad& q : list.quads())
      if (q.texture >= 0 && list.textures()[static_cast<size_t>(q.texture)] == atlas)
        lo = std::min(lo, q.x0), hi = std::max(hi, q.x1);
    return std::pair{lo, hi};
  };
  GUIEventQueue::Click({20, 20});
  Frame(ui);
  // Four rounds of ten letters. The caret is checked after each, both before and after the text
  // outgrows the box.
  for (int i = 0; i < 4; ++i) {
    GUIEventQueue::Type("abcdefghij");
    Frame(ui);
    ASSERT_EQ(text.size(), 10u * (i + 1));
    const float x = caretX();
    EXPECT_GE(x, 13) << i;
    // The caret is one point wide, so its right side is at x + 1.
    EXPECT_LE(x + 1, 67) << i;
  }
  // The end is shown: the caret at the right edge, the start cut off on the left.
  EXPECT_NEAR(caretX(), 66, 1);
  auto [lo, hi] = glyphSpan();
  EXPECT_GE(lo, 13);
  EXPECT_LE(hi, 67);
  EXPECT_GT(GUI::skin()->textField->CalcSize(GUIContent(text)).x, 200);  // far wider than the box

  GUIEventQueue::KeyDown(keys::Home);
  Frame(ui);
  EXPECT_NEAR(caretX(), 13, 1);
  // Back at the start the text sits where the style puts it: its first glyph at the left edge.
  EXPECT_LT(glyphSpan().first, 16);
  // A click places the cursor in the text as it is shown.
  GUIEventQueue::KeyDown(keys::End);
  Frame(ui);
  // One point inside the left edge while the end of the text is shown, so it meets a letter from
  // the later part.
  GUIEventQueue::Click({14, 20});
  GUIEventQueue::KeyDown(keys::Delete);
  Frame(ui);
  // Delete took one of the 40 letters. The first ten are unchanged, so the click was not read as a
  // position in the unscrolled text.
  EXPECT_EQ(text.size(), 39u);
  EXPECT_EQ(text.substr(0, 10), "abcdefghij");  // one shown at the box's left went, not the first
}

class ScaledPatch : public MonoBehaviour {
 public:
  // Has to be set before the first frame, because OnGUI draws it without a check.
  std::shared_ptr<Texture2D> white;

 protected:
  void OnGUI() override {
    // Doubles both axes, so the rectangle written as (10, 10, 20, 10) shows at (20, 20, 40, 20).
    GUI::SetMatrix(Matrix4x4::Scale({2, 2, 1}));
    GUI::DrawTexture({10, 10, 20, 10}, white);
  }
};

TEST_F(GUITest, TheRendererDrawsThroughTheGUIMatrix) {
  BlackScreen screen;
  auto patch = GameObject::Create("patch")->AddComponent<ScaledPatch>();
  patch->white = std::make_shared<Texture2D>(1, 1);
  patch->white->SetPixel(0, 0, Color::white());
  // Called after SetPixel, so that the white pixel is in the texture when the frame draws it.
  patch->white->Apply();
  screen.player.Step();
  ASSERT_TRUE(screen.Capture());
  auto at = [&](int x, int y) { return screen.At(x, y); };
  EXPECT_EQ(at(50, 35), Color32(255, 255, 255, 255));  // inside (20, 20, 40, 20) as shown
  // Close to the far right and top edges of the shown rectangle, which ends at x 60 and begins at
  // y 20.
  EXPECT_EQ(at(58, 22), Color32(255, 255, 255, 255));
  EXPECT_EQ(at(15, 15), Color32(0, 0, 0, 255));  // inside the rectangle only as written
  // Two pixels past the right edge at 60, so the patch is not drawn larger than the matrix says.
  EXPECT_EQ(at(62, 30), Color32(0, 0, 0, 255));
}

}  // namespace
