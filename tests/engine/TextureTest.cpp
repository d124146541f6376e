/*
 * Checks textures, render textures and sprites on the CPU side. Pixels go in and out through one
 * Color interface while each format keeps its own bytes, and y counts up from the bottom row, also
 * across PNG and JPEG. Refused input throws or, for LoadImage, returns false and leaves the
 * texture as it was. Two states limit later calls: a texture made unreadable by Apply rejects
 * pixel access, and a created RenderTexture rejects a new size until it is released.
 */
#include <gtest/gtest.h>

#include "engine/support/MathExpect.h"

#include <cmath>

#include "core/Exception.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

using namespace moon::engine;
using moon::engine::test::ExpectNear;
using moon::core::ArgumentError;
using moon::core::InvalidOperationError;

namespace {

TEST(TextureTest, EachFormatStoresWhatItCanHold) {
  const Color in(0.2f, 0.6f, 0.9f, 0.4f);
  struct Case {
    TextureFormat format;
    Color expected;
    float tolerance;
    int bytes;
  };
  // Rounding to 8 bits is off by at most 0.5 / 255, so 0.6 / 255 leaves a little room. RGB565 is
  // held to half a step of its coarsest, five-bit channels, and floats must match exactly.
  const Case cases[] = {
      {TextureFormat::RGBA32, in, 0.6f / 255, 4},
      {TextureFormat::ARGB32, in, 0.6f / 255, 4},
      {TextureFormat::BGRA32, in, 0.6f / 255, 4},
      {TextureFormat::RGB24, {0.2f, 0.6f, 0.9f, 1}, 0.6f / 255, 3},
      {TextureFormat::Alpha8, {1, 1, 1, 0.4f}, 0.6f / 255, 1},
      {TextureFormat::RGB565, {0.2f, 0.6f, 0.9f, 1}, 0.5f / 31, 2},
      {TextureFormat::RGBAFloat, in, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Texture2D t(3, 2, c.format, false);
    // Rows are packed without padding: 3 x 2 pixels in RGB24 take 18 bytes.
    EXPECT_EQ(t.rawData().size(), static_cast<size_t>(6 * c.bytes));
    t.SetPixel(2, 1, in);
    ExpectNear(t.GetPixel(2, 1), c.expected, c.tolerance);
    // An unwritten pixel reads 0 in the channels its format stores and 1 in those it lacks.
    ExpectNear(t.GetPixel(0, 0), c.format == TextureFormat::Alpha8 ? Color(1, 1, 1, 0)
                                 : (c.format == TextureFormat::RGB24 || c.format == TextureFormat::RGB565)
                                     ? Color(0, 0, 0, 1)
                                     : Color(0, 0, 0, 0),
               0);
  }
  // ARGB32 keeps alpha first in memory.
  Texture2D argb(1, 1, TextureFormat::ARGB32, false);
  argb.SetPixel(0, 0, Color(1, 0, 0, 0));
  EXPECT_EQ(argb.rawData(), (std::vector<uint8_t>{0, 255, 0, 0}));
}

TEST(TextureTest, BlocksAndWrapping) {
  Texture2D t(4, 4, TextureFormat::RGBA32, false);
  std::vector<Color> block(4, Color::red());
  t.SetPixels(1, 2, 2, 2, block);
  EXPECT_EQ(t.GetPixel(2, 3), Color::red());
  EXPECT_EQ(t.GetPixel(0, 3), Color(0, 0, 0, 0));
  EXPECT_EQ(t.GetPixels(1, 2, 2, 2), block);
  EXPECT_THROW(t.SetPixels(3, 3, 2, 2, block), ArgumentError);
  // The colour count has to match the block exactly: 2 x 1 needs two, and four are given.
  EXPECT_THROW(t.SetPixels(0, 0, 2, 1, block), ArgumentError);
  EXPECT_THROW(t.GetPixels(-1, 0, 1, 1), ArgumentError);

  // Repeat wraps, clamp holds the edge.
  EXPECT_EQ(t.GetPixel(6, 3), Color::red());
  t.SetWrapMode(TextureWrapMode::Clamp);
  // Under repeat x 6 became 6 - 4 = 2, a red column. Clamped it becomes 3, which was never
  // painted. Below, y 9 clamps to row 3, which is red at x 2.
  EXPECT_EQ(t.GetPixel(6, 3), Color(0, 0, 0, 0));
  EXPECT_EQ(t.GetPixel(2, 9), Color::red());
}

TEST(TextureTest, BilinearSamplesBetweenPixelCentres) {
  Texture2D t(2, 1, TextureFormat::RGBAFloat, false);
  // With repeat, a sample at u 1.0 would blend the last pixel with the first.
  t.SetWrapMode(TextureWrapMode::Clamp);
  t.SetPixels(std::vector<Color>{Color(0, 0, 0, 1), Color(1, 1, 1, 1)});
  ExpectNear(t.GetPixelBilinear(0.25f, 0.5f), Color(0, 0, 0, 1), 1e-6f);
  ExpectNear(t.GetPixelBilinear(0.5f, 0.5f), Color(0.5f, 0.5f, 0.5f, 1), 1e-6f);
  // The centres lie at 0.25 and 0.75, so the weight of the second pixel is (0.625 - 0.25) / 0.5 =
  // 0.75.
  ExpectNear(t.GetPixelBilinear(0.625f, 0.5f), Color(0.75f, 0.75f, 0.75f, 1), 1e-6f);
  ExpectNear(t.GetPixelBilinear(1.0f, 0.5f), Color(1, 1, 1, 1), 1e-6f);
}

TEST(TextureTest, PngRoundTripKeepsPixelsAndOrientation) {
  Texture2D t(3, 2, TextureFormat::ARGB32, false);
  t.SetPixel(0, 0, Color32(255, 0, 0, 255));     // bottom left
  t.SetPixel(2, 1, Color32(0, 0, 255, 100));     // top right
  // Colour under zero alpha has to survive too, so the encoder may not drop or premultiply it.
  t.SetPixel(1, 1, Color32(10, 200, 30, 0));
  auto png = t.EncodeToPNG();
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');

  Texture2D back(1, 1);
  ASSERT_TRUE(back.LoadImage(png));
  EXPECT_EQ(back.width(), 3);
  EXPECT_EQ(back.height(), 2);
  EXPECT_EQ(back.format(), TextureFormat::RGBA32);
  // Compared as colours, because the byte order differs: ARGB32 went in and RGBA32 came back.
  EXPECT_EQ(back.GetPixels32(), t.GetPixels32());
  // The file stores the top row first.
  std::vector<uint8_t> rgbPng = Texture2D(1, 1, TextureFormat::RGB24).EncodeToPNG();
  // Byte 25 follows the 8-byte signature, the chunk's length and type (4 + 4), width and height (4
  // + 4) and the bit depth (1).
  EXPECT_EQ(rgbPng[25], 2) << "colour type RGB for a texture without alpha";
}

TEST(TextureTest, JpegDecodesThroughLoadImage) {
  Texture2D t(16, 16, TextureFormat::RGB24, false);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) t.SetPixel(x, y, y < 8 ? Color(0.8f, 0.1f, 0.1f) : Color(0.1f, 0.1f, 0.8f));
  auto jpg = t.EncodeToJPG(95);
  ASSERT_EQ(jpg[0], 0xFF);
  Texture2D back(1, 1);
  ASSERT_TRUE(back.LoadImage(jpg));
  EXPECT_EQ(back.format(), TextureFormat::RGB24);
  EXPECT_EQ(back.width(), 16);
  // JPEG is lossy, so the samples lie away from the edge at y 8 and the tolerance is wide.
  ExpectNear(back.GetPixel(4, 2), Color(0.8f, 0.1f, 0.1f), 0.05f);   // bottom stays bottom
  ExpectNear(back.GetPixel(4, 13), Color(0.1f, 0.1f, 0.8f), 0.05f);
}

TEST(TextureTest, LoadImageRefusesOtherBytesAndKeepsTheTexture) {
  Texture2D t(2, 2);
  t.SetPixel(1, 1, Color::green());
  const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5};
  EXPECT_FALSE(t.LoadImage(garbage));
  // Cut in half, the file still has a valid signature, so the refusal has to come from decoding
  // the body. The fake JPEG below tests the same for its format.
  std::vector<uint8_t> truncated = t.EncodeToPNG();
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(t.LoadImage(truncated));
  const std::vector<uint8_t> fakeJpeg = {0xFF, 0xD8, 0xFF, 0, 0, 0};
  EXPECT_FALSE(t.LoadImage(fakeJpeg));
  EXPECT_EQ(t.width(), 2);
  EXPECT_EQ(t.GetPixel(1, 1), Color::green());
}

TEST(TextureTest, ApplyBumpsTheVersionAndCanEndReadability) {
  Texture2D t(2, 2);
  auto v = t.version();
  t.Apply();
  EXPECT_GT(t.version(), v);
  EXPECT_EQ(t.mipmapCount(), 2);
  // The larger side sets the count: 8, 4, 2, 1 makes four levels.
  EXPECT_EQ(Texture2D(8, 3).mipmapCount(), 4);
  // The second argument gives up CPU access, after which reads and writes both throw.
  t.Apply(false, true);
  EXPECT_FALSE(t.isReadable());
  EXPECT_THROW(t.GetPixel(0, 0), InvalidOperationError);
  EXPECT_THROW(t.SetPixel(0, 0, Color::red()), InvalidOperationError);
}

TEST(TextureTest, RenderTextureSettingsAreFixedOnceCreated) {
  RenderTexture rt(256, 128, 24, RenderTextureFormat::ARGB32);
  EXPECT_TRUE(rt.isPowerOfTwo());
  EXPECT_FALSE(RenderTexture(100, 64, 0).isPowerOfTwo());
  EXPECT_THROW(RenderTexture(0, 4, 0), ArgumentError);
  // A depth of 8 bits is refused, while 0 and 24 are accepted above.
  EXPECT_THROW(RenderTexture(4, 4, 8), ArgumentError);
  EXPECT_THROW(rt.SetAntiAliasing(3), ArgumentError);
  rt.SetWidth(512);
  rt.SetAntiAliasing(4);
  EXPECT_TRUE(rt.Create());
  EXPECT_TRUE(rt.IsCreated());
  // Size is locked from Create until Release; the same call succeeds below once the texture is
  // released.
  EXPECT_THROW(rt.SetWidth(64), InvalidOperationError);
  rt.Release();
  EXPECT_FALSE(rt.IsCreated());
  rt.SetWidth(64);
  EXPECT_EQ(rt.width(), 64);
}

TEST(TextureTest, SpriteRectanglesStayInsideTheirTexture) {
  auto tex = std::make_shared<Texture2D>(64, 32);
  tex->SetName("atlas");
  auto s = Sprite::Create(tex, Rect(0, 0, 32, 32), {0.5f, 0.0f}, 16);
  EXPECT_EQ(s->name(), "atlas");
  // The pivot is passed as a fraction and kept in pixels: 0.5 * 32 = 16.
  EXPECT_EQ(s->pivot(), Vector2(16, 0));
  // 32 pixels at 16 per unit make 2 units. With the pivot on the bottom edge, the centre lies 1
  // unit above it.
  EXPECT_EQ(s->bounds().center, Vector3(0, 1, 0));
  EXPECT_EQ(s->bounds().size(), Vector3(2, 2, 0));
  // 40 + 32 = 72 passes the texture's width of 64.
  EXPECT_THROW(Sprite::Create(tex, Rect(40, 0, 32, 32)), ArgumentError);
  EXPECT_THROW(Sprite::Create(tex, Rect(0, 0, 8, 8), {0.5f, 0.5f}, 0), ArgumentError);
}

}  // namespace
