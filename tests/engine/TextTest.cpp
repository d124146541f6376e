/*
 * Checks fonts and text layout against measured sizes of DejaVu Sans, so DejaVu Sans and its Mono
 * face must be installed. A font draws glyphs into an atlas on request, and a TextGenerator lays
 * out a string from its settings into lines, characters and four vertices per UTF-16 unit.
 * Expected values derive from the two constants below, so another font version would shift them.
 * The last tests cover how meshes depend on the atlas, which can move when it grows.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Exception.h"
#include "engine/render/Texture2D.h"
#include "engine/text/Font.h"
#include "engine/text/TextGenerator.h"

using namespace moon::engine;

namespace {

// DejaVu Sans at 32 px: the shaped advances of "Hello" are 24.06, 19.69,
// 8.89, 8.89 and 19.58; its line height is (1901 + 483) / 2048 em.
constexpr float kHello32 = 81.11f;
// 2384 / 2048 * 32 = 37.25 px.
constexpr float kLine32 = 2384.0f / 2048.0f * 32.0f;

// Zero extents suit calls that only measure width. Tests that wrap, truncate or anchor pass a real
// rectangle.
TextGenerationSettings Settings(int size, float width = 0, float height = 0) {
  TextGenerationSettings s;
  s.font = Font::Default();
  s.fontSize = size;
  s.generationExtents = {width, height};
  return s;
}

TEST(FontTest, OpensSystemFontsAndNamesWhatIsMissing) {
  auto names = Font::GetOSInstalledFontNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "DejaVuSansMono"), names.end());
  auto mono = Font::CreateDynamicFontFromOSFont("DejaVuSansMono", 20);
  EXPECT_EQ(mono->fontSize(), 20);
  EXPECT_TRUE(mono->HasCharacter(U'A'));
  EXPECT_NEAR(Font::Default()->LineHeight(32), kLine32, 0.02f);
  try {
    Font::CreateDynamicFontFromOSFont("NoSuchFont", 12);
    // FAIL returns from the test without throwing, so the handler below runs only for an error
    // raised by the font call.
    FAIL() << "no error";
  } catch (const moon::core::IoError& e) {
    // The message has to name the file that was looked for, extension included.
    EXPECT_NE(std::string(e.what()).find("NoSuchFont.ttf"), std::string::npos) << e.what();
  }
  // A name that contains a path is refused as a bad argument before it can count as a missing
  // file.
  EXPECT_THROW(Font::CreateDynamicFontFromOSFont("../dejavu/DejaVuSans", 12), moon::core::ArgumentError);
  // Default settings carry no font, and Populate requires one.
  EXPECT_THROW(TextGenerator().Populate("x", TextGenerationSettings{}), moon::core::ArgumentError);
}

TEST(FontTest, RequestedCharactersAreInTheAtlas) {
  auto font = Font::CreateDynamicFontFromOSFont("DejaVuSans", 16);
  CharacterInfo info;
  // A lookup does not draw the glyph: it fails until the character has been requested at that
  // size, here 32 and not the font's own 16.
  EXPECT_FALSE(font->GetCharacterInfo(U'H', info, 32));
  font->RequestCharactersInTexture("H", 32);
  ASSERT_TRUE(font->GetCharacterInfo(U'H', info, 32));
  // Cap height of DejaVu Sans is 0.729 em: about 23 px.
  EXPECT_NEAR(info.maxY - info.minY, 23, 1);
  EXPECT_NEAR(info.advance, 24.06f, 0.01f);
  // The middle of the H's left stem is covered; the atlas corner is empty.
  const auto& tex = font->texture();
  // The UVs are fractions of the atlas. 12% into the quad's width falls inside the left stem, and
  // scaling by the texture size below gives the texel.
  float stemU = info.uv.x + info.uv.width * 0.12f, midV = info.uv.y + info.uv.height * 0.25f;
  EXPECT_GT(tex->GetPixel(static_cast<int>(stemU * tex->width()), static_cast<int>(midV * tex->height())).a, 0.9f);
  EXPECT_EQ(tex->GetPixel(tex->width() - 1, tex->height() - 1).a, 0.0f);
}

TEST(TextGeneratorTest, FourVerticesPerUtf16Character) {
  struct Case {
    const char* text;
    bool rich;
    int vertices;
  };
  // Counts are four per UTF-16 unit, drawn or not. "line\nnext" has nine with its line break, so
  // 36; the emoji and "!" make 2 + 1 = 3, so 12; "<b>x</b>" has eight, so 32.
  const Case cases[] = {
      {"", false, 0},
      {"Hello", false, 20},
      {"a b", false, 12},
      {"line\nnext", false, 36},
      {"\xF0\x9F\x98\x80!", false, 12},  // a surrogate pair counts twice
      {"<b>x</b>", true, 32},              // tags keep their (empty) quads
      {"<b>x</b>", false, 32},
  };
  TextGenerator gen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The rectangle is large enough that no line is dropped, which would lower the count.
    auto s = Settings(16, 500, 500);
    s.richText = c.rich;
    gen.Populate(c.text, s);
    EXPECT_EQ(gen.vertexCount(), c.vertices);
  }
}

TEST(TextGeneratorTest, QuadsCoverGlyphsAndEmptyCharactersCollapse) {
  TextGenerator gen;
  gen.Populate("H i", Settings(32, 300, 100));
  // Vertices 0 to 3 belong to the H, 4 to 7 to the space and 8 to 11 to the i.
  const auto& v = gen.verts();
  // Top-left, top-right, bottom-right, bottom-left.
  EXPECT_LT(v[0].position.x, v[1].position.x);
  EXPECT_EQ(v[1].position.x, v[2].position.x);
  EXPECT_GT(v[1].position.y, v[2].position.y);
  EXPECT_EQ(v[3].position.y, v[2].position.y);
  EXPECT_NEAR(v[0].position.y - v[3].position.y, 23, 1);
  EXPECT_GT(v[1].uv0.x, v[0].uv0.x);
  EXPECT_GT(v[0].uv0.y, v[3].uv0.y);
  // The space's quad is a point on the baseline, at the pen after the H.
  for (int k = 5; k < 8; ++k) EXPECT_EQ(v[4].position, v[k].position);
  // The H stands on the baseline, so its bottom edge gives the baseline's height.
  EXPECT_EQ(v[4].position.y, v[3].position.y);
  EXPECT_NEAR(gen.characters()[1].cursorPos.x, 24.06f, 0.5f);
}

TEST(TextGeneratorTest, PreferredSizesOfKnownStrings) {
  TextGenerator gen;
  // The extents are zero here and the full width still comes back, so this measurement does not
  // wrap. The height calls below pass a width of 1000, which keeps each paragraph on one line.
  EXPECT_NEAR(gen.GetPreferredWidth("Hello", Settings(32)), kHello32, 0.05f);
  // The widest paragraph counts; trailing spaces do not.
  EXPECT_NEAR(gen.GetPreferredWidth("Hi\nHello  ", Settings(32)), kHello32, 0.05f);
  EXPECT_NEAR(gen.GetPreferredHeight("Hello", Settings(32, 1000)), kLine32, 0.02f);
  EXPECT_NEAR(gen.GetPreferredHeight("a\nb\nc", Settings(32, 1000)), 3 * kLine32, 0.05f);
  auto spaced = Settings(32, 1000);
  spaced.lineSpacing = 1.5f;
  // Spacing scales the step between lines and not the first line itself: 1 + 1.5 = 2.5 line
  // heights.
  EXPECT_NEAR(gen.GetPreferredHeight("a\nb", spaced), 2.5f * kLine32, 0.05f);
  // Twice the scale factor: the same size in units.
  auto hiDpi = Settings(16);
  hiDpi.scaleFactor = 2;
  // Size 16 at scale 2 is shaped at 32 px, and the result is divided by 2 again: 81.11 / 2 =
  // 40.56.
  EXPECT_NEAR(gen.GetPreferredWidth("Hello", hiDpi), kHello32 / 2, 0.05f);
}

TEST(TextGeneratorTest, WrapsOnWordsAndSplitsWordsWiderThanTheLine) {
  struct Case {
    const char* text;
    float width;
    std::vector<int> lineStarts;
  };
  // Starts are character indexes. At width 50, "He" takes 43.75 and another "l" of 8.89 would
  // reach 52.64, so the word splits at 2. In "ab\n\ncd" the breaks are characters 2 and 3, so the
  // empty line starts at 3 and "cd" at 4.
  const Case cases[] = {
      {"Hello Hello Hello", 180, {0, 12}},  // two words and a space fit in 172.3
      {"Hello Hello Hello", 100, {0, 6, 12}},
      {"Hello", 50, {0, 2}},                  // "He" is 43.75; "llo" 37.36
      {"Hello    Hello", 90, {0, 9}},         // spaces hang past the edge
      {"ab\n\ncd", 500, {0, 3, 4}},
  };
  TextGenerator gen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + std::string(" @") + std::to_string(c.width));
    // A height of 1000 keeps vertical truncation from removing lines.
    gen.Populate(c.text, Settings(32, c.width, 1000));
    std::vector<int> starts;
    for (const auto& line : gen.lines()) starts.push_back(line.startCharIdx);
    EXPECT_EQ(starts, c.lineStarts);
    // Glyph quads stay inside; only the empty quads of hanging spaces pass the edge.
    const auto& v = gen.verts();
    // Vertices q and q + 2 are opposite corners, so equal x values mark a collapsed quad, which is
    // skipped. Vertex q + 1 is on the right edge.
    for (size_t q = 0; q < v.size(); q += 4)
      if (v[q].position.x != v[q + 2].position.x) EXPECT_LE(v[q + 1].position.x, c.width + 0.01f);
  }
  auto overflow = Settings(32, 50, 1000);
  // About 172 px of text in a width of 50 stays on one line once wrapping is off.
  overflow.horizontalOverflow = HorizontalWrapMode::Overflow;
  gen.Populate("Hello Hello", overflow);
  EXPECT_EQ(gen.lineCount(), 1);
}

TEST(TextGeneratorTest, TruncatesLinesThatDoNotFitUnlessOverflowing) {
  TextGenerator gen;
  // The text wraps into two lines at width 100. One line of 37.25 fits the height of 40, but two
  // need 74.5.
  auto s = Settings(32, 100, 40);
  gen.Populate("Hello Hello", s);
  EXPECT_EQ(gen.lineCount(), 1);
  // The first line keeps its trailing space, so six characters remain of eleven.
  EXPECT_EQ(gen.vertexCount(), 4 * 6);
  s.verticalOverflow = VerticalWrapMode::Overflow;
  gen.Populate("Hello Hello", s);
  EXPECT_EQ(gen.lineCount(), 2);
  EXPECT_EQ(gen.vertexCount(), 4 * 11);
}

TEST(TextGeneratorTest, AnchorsPlaceTextInTheRectangle) {
  // A 200 x 100 rectangle around its centre; one line of 81.11 x 37.25.
  struct Case {
    TextAnchor anchor;
    float left, top;
  };
  // For the centre, x is -100 + (200 - 81.11) / 2 = -40.56, rounded to -41, and the top is 50 -
  // (100 - 37.25) / 2 = 18.63, rounded to 19. For the lower right they are 18.89 and -12.75,
  // rounded to 19 and -13.
  const Case cases[] = {
      {TextAnchor::UpperLeft, -100, 50},
      {TextAnchor::MiddleCenter, std::round(-100 + (200 - kHello32) / 2), std::round(50 - (100 - kLine32) / 2)},
      {TextAnchor::LowerRight, std::round(100 - kHello32), std::round(-50 + kLine32)},
  };
  TextGenerator gen;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.anchor));
    auto s = Settings(32, 200, 100);
    // A centred pivot makes the rectangle run from -100 to 100 in x and from -50 to 50 in y.
    s.pivot = {0.5f, 0.5f};
    s.textAnchor = c.anchor;
    gen.Populate("Hello", s);
    EXPECT_FLOAT_EQ(gen.characters()[0].cursorPos.x, c.left);
    EXPECT_FLOAT_EQ(gen.lines()[0].topY, c.top);
    EXPECT_NEAR(gen.rectExtents().width, kHello32, 0.05f);
  }
}

TEST(TextGeneratorTest, RichTextTagsStyleTheirSpanAndBadTagsStayText) {
  TextGenerator gen;
  auto s = Settings(32, 1000, 1000);
  s.color = Color(0, 0, 1, 1);
  s.richText = true;
  gen.Populate("<color=#ff000080>R</color>G", s);
  // The opening tag is 17 characters, so R is character 17. The closing tag fills 18 to 25, which
  // puts G at 26. Alpha 80 in hex is 128.
  EXPECT_EQ(gen.verts()[4 * 17].color, Color32(255, 0, 0, 128));
  EXPECT_EQ(gen.verts()[4 * 26].color, Color32(0, 0, 255, 255));

  float plain = gen.GetPreferredWidth("Hello", s);
  EXPECT_GT(gen.GetPreferredWidth("<b>Hello</b>", s), plain + 1);
  EXPECT_NEAR(gen.GetPreferredWidth("<i>Hello</i>", s), plain, 0.05f);  // slanted, same advances
  // The tallest size on a line sets its height, so the H at 64 doubles it although the i stays at
  // 32.
  EXPECT_NEAR(gen.GetPreferredHeight("<size=64>H</size>i", s), 2 * kLine32, 0.05f);

  // Unclosed, crossed or unknown markup is shown as written.
  auto literal = s;
  literal.richText = false;
  for (const char* text : {"<b>x", "<b><i>x</b></i>", "<u>x</u>", "<size=0>x</size>", "<color=#12>x</color>"}) {
    SCOPED_TRACE(text);
    // Measured with rich text on and compared with the same string with it off. Equal widths mean
    // no tag was taken out.
    float shown = gen.GetPreferredWidth(text, s);
    if (std::string(text) == "<b><i>x</b></i>") {
      // The inner pair is proper markup; the outer tags are text.
      EXPECT_LT(shown, gen.GetPreferredWidth(text, literal));
      EXPECT_GT(shown, gen.GetPreferredWidth("x", literal));
    } else {
      EXPECT_NEAR(shown, gen.GetPreferredWidth(text, literal), 0.01f);
    }
  }
}

// The two fonts fill separate atlases. Equal UVs mean that glyph placement follows from the text
// and settings alone, not from which font object is used.
TEST(TextGeneratorTest, SameTextGivesTheSameMeshAcrossFonts) {
  auto a = Font::CreateDynamicFontFromOSFont("DejaVuSans", 16);
  auto b = Font::CreateDynamicFontFromOSFont("DejaVuSans", 16);
  TextGenerator ga, gb;
  auto s = Settings(20, 120, 500);
  s.font = a;
  ga.Populate("Wrapped words of text, twice over.", s);
  s.font = b;
  gb.Populate("Wrapped words of text, twice over.", s);
  ASSERT_EQ(ga.vertexCount(), gb.vertexCount());
  for (int i = 0; i < ga.vertexCount(); ++i) {
    EXPECT_EQ(ga.verts()[i].position, gb.verts()[i].position);
    EXPECT_EQ(ga.verts()[i].uv0, gb.verts()[i].uv0);
  }
}

TEST(TextGeneratorTest, AtlasGrowthKeepsEarlierGlyphsAndRefreshesStaleMeshes) {
  auto font = Font::CreateDynamicFontFromOSFont("DejaVuSans", 16);
  TextGenerator gen;
  auto s = Settings(24, 2000, 2000);
  s.font = font;
  gen.Populate("A", s);
  // Taken as a copy, since the second Populate replaces the vertices.
  auto before = gen.verts()[0].uv0;
  uint64_t generation = font->atlasGeneration();
  std::string many;
  for (char32_t c = 0x410; c < 0x450; ++c) {  // Cyrillic, at a large size, overflows the first atlas
    // These code points need two UTF-8 bytes: 0x410 gives 0xD0 from its upper bits and 0x90 from
    // its lower six.
    many += static_cast<char>(0xC0 | (c >> 6));
    many += static_cast<char>(0x80 | (c & 0x3F));
  }
  font->RequestCharactersInTexture(many, 64);
  // Without a new generation the next Populate would have no reason to rebuild, and the checks
  // after it would prove nothing.
  ASSERT_NE(font->atlasGeneration(), generation);
  gen.Populate("A", s);  // same text and settings: regenerated, since the atlas moved
  EXPECT_NE(gen.verts()[0].uv0, before);
  const auto& tex = font->texture();
  CharacterInfo info;
  ASSERT_TRUE(font->GetCharacterInfo(U'A', info, 24));
  // Vertex 3 is the bottom-left corner, so its u must equal the left edge of the glyph's current
  // atlas rectangle.
  EXPECT_NEAR(info.uv.x, gen.verts()[3].uv0.x, 1e-6f);
  EXPECT_GT(tex->width(), 256);
}

}  // namespace
