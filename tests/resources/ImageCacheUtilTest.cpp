// The image cache against a loopback picture server: a picture fetched
// once and served from disk afterwards, failed fetches that keep nothing,
// key parts that try to leave the cache folder, and the upload's multipart
// form with its answer reaching Lua.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "app/LuaManager.h"
#include "core/Exception.h"
#include "app/bindings/AppBindings.h"
#include "bindings/support/BoundVmTest.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "platform/plugin/JavaBridge.h"
#include "platform/plugin/RuntimePlatform.h"
#include "resources/ImageCacheUtil.h"
#include "resources/bindings/ResourcesBindings.h"
#include "support/AppFolders.h"
#include "support/LogCapture.h"

namespace moon::res {
namespace {

using engine::Texture2D;
using Util = ImageCacheUtil;

// Red grows with x and green with y, so each pixel of a picture has its own colour and a scaling
// step that reads the wrong pixel is noticed.
std::shared_ptr<Texture2D> Picture(int width, int height) {
  auto texture = std::make_shared<Texture2D>(width, height, engine::TextureFormat::RGBA32, false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      texture->SetPixel(x, y, engine::Color(x / float(width), y / float(height), 0.5f, 1.0f));
  texture->Apply();
  return texture;
}

// A response body is a string, so the PNG bytes are copied with their length; zero bytes inside
// them are kept.
std::string PngText(int width, int height) {
  const std::vector<uint8_t> png = Picture(width, height)->EncodeToPNG();
  return std::string(png.begin(), png.end());
}

// Every file under `root`, however deep.
std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  // The directory iterator throws for a missing folder, and the cache folder may not exist before
  // a picture has been stored.
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.push_back(entry.path());
  return files;
}

// Runs the cache component against a server on this machine. The /img handler records the query
// and returns picture_, the /up handler records the request and returns answer_, so a test steers
// the server by changing these two and reads the records afterwards. The component itself advances
// only while the player is stepped.
class ImageCacheUtilTest : public bindings::test::BoundVmTest {
 protected:
  ImageCacheUtilTest() : BoundVmTest("") {
    app::BindApp(vm_.GetRegistrar());
    BindResources(vm_.GetRegistrar());
    moon::test::UseAppFolders((folder_.root() / "data").string());
    std::filesystem::create_directories(folder_.root() / "data");
    // The addresses are static and outlive the fixture. The destructor puts them back by position,
    // so the order here and there must agree.
    saved_ = {Util::urlPrefix, Util::urlSuffix, Util::uploadUrl};
    Util::urlPrefix = server_.Url("/img") + "?k=";
    // Key parts "1001" and "head" make the address /img?k=1001_head&f=.png. The ".png" sits in the
    // query and not in the path, so the cache files of these tests have no extension.
    Util::urlSuffix = "&f=.png";
    Util::uploadUrl = server_.Url("/up");
    server_.Handle("/img", [this](const test::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      queries_.push_back(request.query);
      return picture_;
    });
    server_.Handle("/up", [this](const test::HttpRequest& request) {
      std::lock_guard lock(mutex_);
      uploads_.push_back(request);
      return answer_;
    });
    picture_.headers = {{"Content-Type", "image/png"}};
    picture_.body = PngText(4, 3);
    answer_.body = R"({"result":"ok"})";
    // Created last, when the addresses, the handlers and the application folder are already in
    // place.
    util_ = engine::GameObject::Create("images")->AddComponent<Util>();
  }
  ~ImageCacheUtilTest() override {
    Util::urlPrefix = saved_[0];
    Util::urlSuffix = saved_[1];
    Util::uploadUrl = saved_[2];
    // The Lua manager is static as well. The flag is cleared before the VM goes, so the manager
    // never counts as started without one.
    app::LuaManager::started = false;
    app::LuaManager::vm.reset();
  }

  int Served() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queries_.size());
  }
  // Returns a copy made under the lock, so the caller can read it while the server goes on
  // recording.
  std::vector<test::HttpRequest> Uploads() {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  void StepUntil(const std::function<bool()>& done, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    // Two clocks are at work. Routines see the manual clock, 20 ms further on each frame, while
    // the server answers in real time, so the limit is measured with the real clock. Running out
    // of time is not reported here; callers check their own result.
    const auto bound = std::chrono::steady_clock::now() + within;
    while (!done() && std::chrono::steady_clock::now() < bound) {
      clock_.Advance(0.02);
      player_.Step();
      // Gives the server time to answer. Without the pause the loop would spin through frames far
      // faster than a reply can arrive.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Steps a while for what must not happen.
  void Settle() {
    // The condition is never true, so this runs for the full 300 ms. A request sent by mistake
    // gets that long to show up.
    StepUntil([] { return false; }, std::chrono::milliseconds(300));
  }

  // Asks for a picture and waits for its callback; `called` tells whether
  // it came at all.
  std::shared_ptr<Texture2D> Get(const std::string& part1, const std::string& part2, bool* called = nullptr) {
    // Kept apart from the result, because a failed fetch also calls back, with null. Only this
    // flag tells such an answer from a callback that never came.
    bool done = false;
    std::shared_ptr<Texture2D> result;
    util_->GetImage(part1, part2, std::make_shared<app::ImageLoadedCallback>([&](const std::shared_ptr<Texture2D>& t) {
      done = true;
      result = t;
    }));
    StepUntil([&] { return done; });
    if (called) *called = done;
    EXPECT_TRUE(done) << part1 << " / " << part2;
    return result;
  }

  // Uploads a picture and waits for the answer.
  std::string Upload(const std::shared_ptr<Texture2D>& texture, const std::string& part1, const std::string& part2) {
    // A start value that differs from an empty answer, so a missing callback is recognisable in
    // the failed comparison.
    std::string answer = "<none>";
    bool done = false;
    // True means only that the upload was accepted. The answer arrives in a later frame through
    // the callback.
    EXPECT_TRUE(util_->ScaleEncodeAndUpload(texture, part1, part2,
                                            std::make_shared<ImageCacheCallbacks>([&](const std::string& text) {
                                              answer = text;
                                              done = true;
                                            })));
    StepUntil([&] { return done; });
    return answer;
  }

  // A running Lua manager whose ImageCache module records its calls.
  void StartLuaRecorder() {
    // Independent of vm_, the VM that the fixture binds: the component reports upload results to
    // the manager's own VM. Each call is added to a Lua list in the order it happens.
    app::LuaManager::vm = std::make_unique<lua::LuaVm>();
    app::LuaManager::vm->Start();
    app::LuaManager::vm->DoString(R"(
      calls = {}
      ImageCache = {
        OnUploaded = function() calls[#calls + 1] = 'uploaded' end,
        OnUploadAnswer = function(answer) calls[#calls + 1] = 'answer:' .. answer end,
      }
    )");
    // Set after the script has run, so the ImageCache module is already there once the manager
    // counts as started.
    app::LuaManager::started = true;
  }
  std::string LuaCalls() {
    // Joins the recorded calls with '|', so one comparison covers their number, their order and
    // their arguments.
    auto results = app::LuaManager::vm->DoString("return table.concat(calls, '|')");
    return (*results)[0].ToString();
  }

  lua::test::TempFolder folder_;
  test::LoopbackHttpServer server_;
  // Guards the two responses and the two record lists, which are used by the server's handlers as
  // well as by the test.
  std::mutex mutex_;
  std::vector<std::string> queries_;
  std::vector<test::HttpRequest> uploads_;
  test::HttpResponse picture_;
  test::HttpResponse answer_;
  std::vector<std::string> saved_;
  std::shared_ptr<Util> util_;
};

TEST_F(ImageCacheUtilTest, FetchesOnceThenServesFromMemoryAndDisk) {
  const auto first = Get("1001", "head");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width(), 4);
  EXPECT_EQ(first->height(), 3);
  EXPECT_EQ(Served(), 1);
  EXPECT_EQ(queries_[0], "k=1001_head&f=.png");
  // The caller's texture is its own; the cache keeps another.
  ASSERT_TRUE(util_->Cached("1001", "head"));
  EXPECT_NE(util_->Cached("1001", "head"), first);
  const auto files = FilesUnder(Util::CacheFolder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], Util::CacheFile(Util::ImageUrl("1001", "head")));

  // A cached key answers at once with the very texture kept.
  std::shared_ptr<Texture2D> hit;
  // No frame is stepped between this call and the check, so the callback has to run inside
  // GetImage itself.
  util_->GetImage("1001", "head",
                  std::make_shared<app::ImageLoadedCallback>([&](const std::shared_ptr<Texture2D>& t) { hit = t; }));
  EXPECT_EQ(hit, util_->Cached("1001", "head"));

  // Out of memory, the picture comes from disk without a request.
  util_->ClearCache();
  // Only the memory is emptied. The file stays, which the next request depends on.
  EXPECT_EQ(util_->cachedCount(), 0);
  const auto fromDisk = Get("1001", "head");
  ASSERT_TRUE(fromDisk);
  // The picture was decoded anew and is another object, so the pixels are compared and not the
  // pointers.
  EXPECT_EQ(fromDisk->GetPixels32(), first->GetPixels32());
  EXPECT_EQ(Served(), 1);
}

TEST_F(ImageCacheUtilTest, TheFiftyFirstPictureEmptiesTheCacheFirst) {
  // Each round uses a new key and therefore a real fetch. After the loop the cache is exactly
  // full, without having been emptied on the way.
  for (int i = 0; i < Util::kMaxEntries; ++i) Get(std::to_string(i), "p");
  EXPECT_EQ(util_->cachedCount(), Util::kMaxEntries);
  Get("last", "p");
  // The full cache is cleared as a whole before the new picture goes in, so the count falls from
  // the limit to 1 rather than staying at the limit.
  EXPECT_EQ(util_->cachedCount(), 1);
  EXPECT_TRUE(util_->Cached("last", "p"));
}

TEST_F(ImageCacheUtilTest, AFailedFetchCallsBackWithNoneAndKeepsNothing) {
  struct Case {
    const char* name;
    test::HttpResponse response;
  };
  test::HttpResponse missing;
  missing.status = 404;
  missing.reason = "Not Found";
  test::HttpResponse cut;
  cut.body = PngText(64, 64);
  // The server breaks off halfway through the body, so the status is fine but the PNG is
  // incomplete.
  cut.dropAfter = cut.body.size() / 2;
  test::HttpResponse notPicture;
  notPicture.body = "<html>maintenance</html>";
  const std::vector<Case> cases = {{"not found", missing}, {"cut off", cut}, {"not a picture", notPicture}};
  for (const Case& c : cases) {
    {
      // The lock must be released before Get runs. The handler needs the same mutex to answer, so
      // holding it would leave the request waiting until the time limit.
      std::lock_guard lock(mutex_);
      picture_ = c.response;
    }
    bool called = false;
    // The case name is also the first key part, so each case asks for a key of its own and cannot
    // be served from an earlier one.
    EXPECT_EQ(Get(c.name, "x", &called), nullptr) << c.name;
    EXPECT_TRUE(called) << c.name;
    EXPECT_EQ(util_->cachedCount(), 0) << c.name;
    EXPECT_TRUE(FilesUnder(Util::CacheFolder()).empty()) << c.name;
  }
}

TEST_F(ImageCacheUtilTest, KeyPartsCannotNameAFileOutsideTheCacheFolder) {
  // The parts include climbing paths in both slash styles, an absolute path, characters with a
  // meaning in addresses, text that is already percent-escaped and a part of 5000 characters.
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"../../outside", "x"},          {"/etc/passwd", "y"},         {"a?b=c&d=e", "#frag"},
      {std::string(5000, 'a'), "z"},   {"..\\..\\windows", "%2e%2e%2f"}, {"name\nwith\0nul", "."},
  };
  for (const auto& [part1, part2] : parts) ASSERT_TRUE(Get(part1, part2)) << part1.substr(0, 40);
  // As many requests as pairs: no two pairs fall together on one cache key.
  EXPECT_EQ(Served(), static_cast<int>(parts.size()));
  // Escaped into the query: no part changes the request's path or adds a field.
  for (const std::string& query : queries_) EXPECT_EQ(query.find_first_of("/?#"), std::string::npos) << query;
  // The whole name has to match, so it is a 32-digit hash and nothing else, with no text taken
  // from the key and no extension.
  const std::regex hashName("[0-9a-f]{32}");
  // The search starts at the temporary folder and not at the cache folder, so a file written
  // beside the cache would be found too.
  const auto files = FilesUnder(folder_.root());
  EXPECT_EQ(files.size(), parts.size());
  for (const auto& file : files) {
    EXPECT_EQ(file.parent_path(), Util::CacheFolder()) << file;
    EXPECT_TRUE(std::regex_match(file.filename().string(), hashName)) << file;
  }
}

TEST_F(ImageCacheUtilTest, CacheFilesKeepOnlyAPictureExtension) {
  // The extension is taken from the last path segment, in lower case and without query or
  // fragment: "a.PNG?size=2" gives ".png". In "a.png/../../x" that segment is "x", and for
  // "a.sh?x=.png" the ending in the query does not count. An ending that is not a picture type is
  // dropped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/p/a.PNG?size=2", ".png"}, {"https://h/p/a.jpeg#top", ".jpeg"}, {"https://h/p/a.exe", ""},
      {"https://h/a.png/../../x", ""},      {"https://h/p/a.sh?x=.png", ""},    {"https://h/p/noext", ""},
  };
  for (const auto& [url, extension] : cases) {
    const auto file = Util::CacheFile(url);
    EXPECT_EQ(file.parent_path(), Util::CacheFolder()) << url;
    EXPECT_EQ(file.extension().string(), extension) << url;
  }
  // The names differ although the extension is the same, so the hash covers the address.
  EXPECT_NE(Util::CacheFile("https://h/a.png"), Util::CacheFile("https://h/b.png"));
}

// The parts of a multipart body, in order: headers and contents of each.
struct Part {
  std::string headers;
  std::string contents;
};
// Walks from one delimiter to the next. For the body "--B\r\nH\r\n\r\nV\r\n--B--" the first
// delimiter ends at 3 and the next break is at 11, so the part is the six characters from 5 on,
// and it splits into headers "H" and contents "V".
std::vector<Part> MultipartParts(const std::string& body, const std::string& boundary) {
  std::vector<Part> parts;
  const std::string delimiter = "--" + boundary;
  size_t at = body.find(delimiter);
  while (at != std::string::npos) {
    const size_t start = at + delimiter.size();
    // Two dashes straight after the delimiter mark the end of the form.
    if (body.compare(start, 2, "--") == 0) break;
    const size_t next = body.find("\r\n" + delimiter, start);
    if (next == std::string::npos) break;
    // Leaves out the line break after the delimiter and the one before the next. Both belong to
    // the form, and keeping them would add bytes to the contents.
    const std::string part = body.substr(start + 2, next - start - 2);
    const size_t split = part.find("\r\n\r\n");
    parts.push_back({part.substr(0, split), part.substr(split + 4)});
    // Skips only the line break, so the next round starts on the delimiter itself and can
    // recognise the closing one.
    at = next + 2;
  }
  return parts;
}

TEST_F(ImageCacheUtilTest, UploadPostsTheShrunkPictureAsAMultipartForm) {
  EXPECT_EQ(Upload(Picture(10, 10), "1001", "head"), R"({"result":"ok"})");
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].method, "POST");
  const std::string type = uploads[0].headers.at("content-type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
  std::string boundary = type.substr(prefix.size());
  // A boundary may be sent in quotes. They are not part of the delimiter in the body, so they are
  // removed before it is searched.
  if (boundary.size() > 1 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  const std::string& body = uploads[0].body;
  EXPECT_NE(body.find("--" + boundary + "--"), std::string::npos);
  const auto parts = MultipartParts(body, boundary);
  ASSERT_EQ(parts.size(), 4u) << body.substr(0, 400);
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"action", "portrait"}, {"key1", "1001"}, {"key2", "head"}};
  // The form sends its three text fields first, in this order, which leaves index 3 for the
  // picture.
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_NE(parts[i].headers.find("name=\"" + fields[i].first + "\""), std::string::npos) << parts[i].headers;
    EXPECT_EQ(parts[i].contents, fields[i].second);
  }
  EXPECT_NE(parts[3].headers.find("name=\"image\""), std::string::npos) << parts[3].headers;
  EXPECT_NE(parts[3].headers.find("filename=\"portrait.png\""), std::string::npos) << parts[3].headers;
  EXPECT_NE(parts[3].headers.find("Content-Type: image/png"), std::string::npos) << parts[3].headers;
  // The size given here is only a start value; loading the PNG replaces it, so the width and
  // height read below are those of the picture sent.
  Texture2D sent(2, 2);
  const std::string& png = parts[3].contents;
  ASSERT_TRUE(sent.LoadImage({reinterpret_cast<const uint8_t*>(png.data()), png.size()}));
  // One attempt at 0.9 of the size fits the default limit.
  EXPECT_EQ(sent.width(), 9);
  EXPECT_EQ(sent.height(), 9);
  // The encoded picture is not kept once the upload is over.
  EXPECT_FALSE(util_->pngBytes());
}

TEST_F(ImageCacheUtilTest, AnOversizedPictureIsShrunkOnceMoreAndSentAnyway) {
  // No PNG fits into one byte, so each attempt stays over the limit. The upload still goes out
  // after the second one instead of shrinking further.
  util_->SetMaxPngBytes(1);
  Upload(Picture(10, 10), "1001", "head");
  // Every upload starts again from the full size: scale never creeps to 0.
  Upload(Picture(10, 10), "1001", "head");
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& upload : uploads) {
    // "multipart/form-data; boundary=" is 30 characters long, so the rest of the header is the
    // boundary.
    const std::string boundary = upload.headers.at("content-type").substr(30);
    const auto parts = MultipartParts(upload.body, boundary);
    ASSERT_EQ(parts.size(), 4u);
    Texture2D sent(2, 2);
    ASSERT_TRUE(sent.LoadImage({reinterpret_cast<const uint8_t*>(parts[3].contents.data()), parts[3].contents.size()}));
    // 10 x 0.9 = 9, then 9 x 0.8 = 7.
    EXPECT_EQ(sent.width(), 7);
  }
  // The scale is back at full size after the uploads. Had it been kept, the second picture would
  // have come out smaller than the first.
  EXPECT_FLOAT_EQ(util_->scale(), 1.0f);
}

TEST_F(ImageCacheUtilTest, UploadArgumentsAreChecked) {
  auto callback = std::make_shared<ImageCacheCallbacks>([](const std::string&) {});
  EXPECT_FALSE(util_->ScaleEncodeAndUpload(nullptr, "a", "b", callback));
  EXPECT_FALSE(util_->ScaleEncodeAndUpload(Picture(4, 4), "  ", "b", callback));
  EXPECT_FALSE(util_->ScaleEncodeAndUpload(Picture(4, 4), "a", "", callback));
  EXPECT_FALSE(util_->ScaleEncodeAndUpload(Picture(4, 4), "a", "b", nullptr));
  // The refusals are returned at once, but a request would need frames and time to reach the
  // server, so the check for none waits first.
  Settle();
  EXPECT_TRUE(Uploads().empty());
}

TEST_F(ImageCacheUtilTest, AFailedUploadAnswersTheFixedText) {
  answer_.status = 500;
  answer_.reason = "Internal Server Error";
  // The body of a failed response is not passed on; the caller gets the fixed text whatever the
  // server wrote.
  EXPECT_EQ(Upload(Picture(4, 4), "a", "b"), Util::kFailedAnswer);
}

TEST_F(ImageCacheUtilTest, TheUploadAnswerReachesLuaAndASuccessDropsTheOldPicture) {
  StartLuaRecorder();
  ASSERT_TRUE(Get("1001", "head"));
  const auto kept = Util::CacheFile(Util::ImageUrl("1001", "head"));
  ASSERT_TRUE(std::filesystem::exists(kept));

  answer_.body = R"({"result":"denied"})";
  // Upload uses a callback of its own, so the answer is handed to the component by hand. It
  // carries no key: the component goes by the parts of the upload just made.
  util_->OnUploadResult(Upload(Picture(4, 4), "1001", "head"));
  EXPECT_TRUE(util_->Cached("1001", "head"));
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(LuaCalls(), R"(answer:{"result":"denied"})");

  answer_.body = R"({"result":"ok"})";
  util_->OnUploadResult(Upload(Picture(4, 4), "1001", "head"));
  EXPECT_FALSE(util_->Cached("1001", "head"));
  EXPECT_FALSE(std::filesystem::exists(kept));
  // A refusal adds only its answer. A success reports the upload first and the answer second, and
  // scripts can rely on that order.
  EXPECT_EQ(LuaCalls(), R"(answer:{"result":"denied"}|uploaded|answer:{"result":"ok"})");
  // The next request fetches the new picture.
  ASSERT_TRUE(Get("1001", "head"));
  // One fetch at the start and one now. A copy left in memory or on disk would have kept the count
  // at 1.
  EXPECT_EQ(Served(), 2);
}

TEST_F(ImageCacheUtilTest, PickerAnswers) {
  StartLuaRecorder();
  moon::test::LogCapture log;
  {
    // The inner block closes the stream, so the file is completely written before the component
    // reads it.
    std::ofstream out(folder_.root() / "data" / "picked.png", std::ios::binary);
    out << PngText(20, 20);
  }
  // A real picture one level above the data folder, so "../secret.png" is refused for its place
  // and not because the file is missing.
  std::ofstream(folder_.root() / "secret.png") << PngText(2, 2);
  // Refused or ignored: nothing is uploaded, nothing raises.
  for (const char* message : {"cancel", "cancel,a,b,camera", "picked.png", "picked.png,a",
                              "../secret.png,a,b", "/etc/passwd,a,b", "missing.png,a,b"}) {
    // An accepted message names a picture in the data folder and then two key parts. The bad ones
    // are cancelled, lack parts, lead outside the folder or name a missing file.
    util_->OnImageSelected(message);
  }
  Settle();
  EXPECT_TRUE(Uploads().empty());

  // A camera picture starts at 0.3: its first attempt shrinks to 0.2.
  util_->OnImageSelected("picked.png,1001,head,camera");
  // The picker path takes no callback, so the call recorded in Lua is the sign that the upload has
  // finished.
  StepUntil([&] { return LuaCalls().find("uploaded") != std::string::npos; });
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto parts = MultipartParts(uploads[0].body, uploads[0].headers.at("content-type").substr(30));
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[1].contents, "1001");
  Texture2D sent(2, 2);
  ASSERT_TRUE(sent.LoadImage({reinterpret_cast<const uint8_t*>(parts[3].contents.data()), parts[3].contents.size()}));
  // 20 pixels times 0.2 are 4.
  EXPECT_EQ(sent.width(), 4);
}

TEST_F(ImageCacheUtilTest, ScaleNearestTakesTheSourcePixelOfEachTargetPixel) {
  const auto source = Picture(5, 4);
  // Factor 1 returns the source itself and not a copy, so a change to the result would change the
  // source too.
  EXPECT_EQ(Util::ScaleNearest(source, 1.0f), source);
  // Sizes are cut to whole pixels: 5 x 0.5 = 2.5 gives 2, and 4 x 0.5 gives 2. Target pixel (1, 1)
  // then takes source pixel (2, 2).
  const auto half = Util::ScaleNearest(source, 0.5f);
  ASSERT_EQ(half->width(), 2);
  ASSERT_EQ(half->height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(half->GetPixel(x, y), source->GetPixel(x * 2, y * 2)) << x << "," << y;
  // A tiny picture keeps one pixel; no factor makes an empty texture.
  EXPECT_EQ(Util::ScaleNearest(Picture(2, 2), 0.1f)->width(), 1);
  // Zero is refused with an exception instead of being raised to one pixel, as the small factor
  // above is.
  EXPECT_THROW(Util::ScaleNearest(source, 0.0f), core::ArgumentError);

  const auto plain = std::make_shared<Texture2D>(3, 3, engine::TextureFormat::RGBA32, false);
  // All nine pixels have one colour, so any blend of neighbours must give that colour again,
  // whatever weights are used.
  plain->SetPixels(std::vector<engine::Color>(9, engine::Color(0.2f, 0.4f, 0.6f, 1.0f)));
  const auto resampled = Util::ScaleBilinear(plain, 6, 2, 0);
  ASSERT_EQ(resampled->width(), 6);
  EXPECT_NEAR(resampled->GetPixel(5, 1).g, 0.4f, 1e-3);
}

TEST_F(ImageCacheUtilTest, TheAndroidHelperGetsTheActivityAndTheThreeTexts) {
  namespace java = platform::java;
  // Classes and recorded calls are static, so the test starts from an empty state before it
  // defines its helper.
  java::JavaVm::Reset();
  platform::SetCurrentPlatform(platform::RuntimePlatform::Android);
  std::vector<java::JavaValue> seen;
  java::JavaClassDefinition helper;
  // Stores the arguments as the helper receives them; the activity comes first and the three texts
  // follow.
  helper.staticMethods[Util::kAndroidMethod] = [&](const std::vector<java::JavaValue>& args) -> java::JavaValue {
    seen = args;
    return std::make_shared<java::JavaObject>();
  };
  java::JavaVm::DefineClass(Util::kAndroidClass, helper);
  util_->CallAndroidHelper("a", "b", "c");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(std::get<std::shared_ptr<java::JavaObject>>(seen[0]), java::JavaVm::Activity());
  EXPECT_EQ(std::get<std::string>(seen[1]), "a");
  EXPECT_EQ(std::get<std::string>(seen[3]), "c");
  EXPECT_EQ(java::JavaVm::LiveProxies(), 0);
  // Elsewhere nothing reaches Java.
  java::JavaVm::Reset();
  // The second half repeats the same call on another platform. The reset before it emptied the
  // call list, so any entry would come from this call. The setting is global and stays in force
  // after the test.
  platform::SetCurrentPlatform(platform::RuntimePlatform::LinuxPlayer);
  util_->CallAndroidHelper("a", "b", "c");
  EXPECT_TRUE(java::JavaVm::Calls().empty());
}

TEST_F(ImageCacheUtilTest, ScriptsFetchThroughAFunction) {
  // Both requests start in one script. The second has an empty key part, and its callback writes a
  // text of its own, so the final value shows which of the two was called.
  vm_.DoString(R"(
    got = 'nothing'
    ImageCacheUtil.Instance:GetImage('7', 'x', function(texture) got = type(texture) end)
    ImageCacheUtil.Instance:GetImage('', 'x', function(texture) got = 'called for an empty part' end)
  )");
  // Lua returns a number here because the helper reads numbers. The loop ends once either callback
  // has changed the variable.
  StepUntil([&] { return Number("return got == 'nothing' and 0 or 1") == 1; });
  EXPECT_EQ(vm_.DoString("return got")->at(0).ToString(), "userdata");
  // The script only used Instance, so this also shows that Instance is the component created by
  // the fixture.
  EXPECT_TRUE(util_->Cached("7", "x"));
}

}  // namespace
}  // namespace moon::res
