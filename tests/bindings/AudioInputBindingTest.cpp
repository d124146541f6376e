// Audio and input as scripts reach them: clips filled from and read into
// Lua tables, a source set up by name, and fed input read back in Lua.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/Microphone.h"
#include "engine/input/Input.h"
#include "engine/input/InputFeed.h"
#include "engine/scene/GameObject.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

// Lua chunks do the work and judge most results themselves, handing back a single truth value. C++
// steps in to feed input, add a device or look at a source the script made. Fed input becomes
// readable after a player step, so Frame comes between feeding and asking. Errors are checked by a
// piece of their message.
class AudioInputBindingTest : public test::BoundVmTest {
 protected:
  AudioInputBindingTest()
      : BoundVmTest("AudioClip = UnityEngine.AudioClip; Input = UnityEngine.Input; Microphone = UnityEngine.Microphone") {}

  // The chunk becomes the body of a function called on the spot, so it may hold several statements
  // and a return. The closing "end" joins its last line, so a chunk must not finish with a Lua
  // comment. As usual in Lua, 0 counts as true.
  bool True(const std::string& chunk) { return Number("return (function() " + chunk + " end)() and 1 or 0") == 1; }
  void ExpectError(const std::string& chunk, const std::string& text) {
    const std::string message = ErrorOf(chunk);
    EXPECT_NE(message.find(text), std::string::npos) << chunk << " -> " << message;
  }
  void Frame() {
    clock_.Advance(0.1);
    player_.Step();
  }
};

TEST_F(AudioInputBindingTest, ClipsTakeAndGiveTheirSamplesAsTables) {
  // From offset 1 the four values land in frames 1, 2, 3 and 0, so the clip holds 0, 0.5, -0.25,
  // 1. The five-element table wraps when read, and its last element is frame 0 again. The clip is
  // left global for the error checks below.
  EXPECT_TRUE(True(R"(
    clip = AudioClip.Create('voice', 4, 1, 8000, false)
    clip:SetData({ 0.5, -0.25, 1, 0 }, 1)  -- from the second frame, wrapping
    local out = { 9, 9, 9, 9, 9 }
    local ok = clip:GetData(out, 0)
    return ok and out[1] == 0 and out[2] == 0.5 and out[3] == -0.25 and out[4] == 1 and out[5] == 0
      and clip.samples == 4 and clip.channels == 1 and clip.frequency == 8000 and math.abs(clip.length - 4 / 8000) < 1e-9)"));
  ExpectError("AudioClip.Create('c', 10, 9, 8000, false)", "9 channels");
  ExpectError("AudioClip.Create('c', 0, 1, 8000, false)", "at least one sample");
  ExpectError("clip:SetData({ 1, 'x' }, 0)", "2");
  ExpectError("clip:GetData({}, -1)", "negative offset");
}

TEST_F(AudioInputBindingTest, ASourceIsSetUpByName) {
  // The volume is clamped, so setting 2 reads back as 1.
  EXPECT_TRUE(True(R"(
    local source = UnityEngine.GameObject.New('speaker'):AddComponent('AudioSource')
    source.clip = AudioClip.Create('tone', 100, 1, 44100, false)
    source.volume = 2
    source.loop = true
    source.pitch = 0.5
    source:Play()
    source:PlayOneShot(source.clip, 0.5)
    return source.volume == 1 and source.loop and source.pitch == 0.5 and source.isPlaying)"));
  auto source = engine::GameObject::Find("speaker")->GetComponent<engine::AudioSource>();
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->isPlaying());
  // The clip lasts 100 / 44100 seconds, about 0.002, so 5 lies far past its end.
  ExpectError("UnityEngine.GameObject.Find('speaker'):GetComponent('AudioSource').time = 5", "outside the clip");
}

TEST_F(AudioInputBindingTest, FedInputReadsBackInLua) {
  engine::InputFeed::KeyDown(engine::KeyCode::LeftShift);
  engine::InputFeed::TouchBegin(2, {30, 40});
  engine::InputFeed::MouseMove({5, 6});
  // The step takes in all three fed events together, which is why one chunk can check them all.
  Frame();
  // 304 is the left shift key, which also serves as the button 'Fire3'. GetTouch takes a position
  // in the list, not a finger: finger 2 is the one touch, at index 0.
  EXPECT_TRUE(True(R"(
    local t = Input.GetTouch(0)
    return Input.GetKeyDown(304) and Input.GetKey(304) and not Input.GetKeyUp(304) and Input.anyKey
      and Input.GetAxisRaw('Horizontal') == 0 and Input.GetButton('Fire3') and Input.touchCount == 1
      and t.fingerId == 2 and t.position.x == 30 and t.phase == 0 and Input.mousePosition.y == 6)"));
  ExpectError("Input.GetAxis('Sideways')", "Input Axis Sideways is not setup");
  ExpectError("Input.GetTouch(1)", "Index out of bounds");
  ExpectError("Input.GetMouseButton(9)", "not one of 0 to 6");
}

TEST_F(AudioInputBindingTest, TheMicrophoneListsItsDevices) {
  engine::Microphone::AddDevice("test mic", std::vector<float>(100, 0.25f), 8000);
  // A nil name picks the default device. The clip's size follows from the request, 1 second at
  // 8000, and not from the 100 samples the device holds. No frame has passed since the start, so
  // the position is still 0.
  EXPECT_TRUE(True(R"(
    local devices = Microphone.devices
    local clip = Microphone.Start(nil, false, 1, 8000)
    return #devices == 1 and devices[1] == 'test mic' and clip.samples == 8000
      and Microphone.IsRecording('test mic') and Microphone.GetPosition(nil) == 0)"));
  ExpectError("Microphone.Start('other', false, 1, 8000)", "no device named 'other'");
  // Devices are kept outside the fixture, and a leftover one would show up in later tests.
  engine::Microphone::RemoveAllDevices();
}

}  // namespace
}  // namespace moon::bindings
