/*
 * Serves pictures by a pair of key parts and sends new ones to the server. GetImage answers from
 * the texture map or else starts Fetch, which tries the hashed file on disk, then the web, and
 * fills both stores. A picked file goes from OnImageSelected through ReadPicked and
 * ScaleEncodeAndUpload to Upload; OnUploadResult then drops a replaced picture from both stores
 * and tells Lua. The steps of an upload share member fields for the key parts, the PNG and the
 * callback, so the next one should start only once the last answer has been handled.
 */
#include "resources/ImageCacheUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <system_error>

#include "app/LuaManager.h"
#include "core/Exception.h"
#include "core/FileBytes.h"
#include "core/FileReplace.h"
#include "core/Md5.h"
#include "core/PathGuard.h"
#include "core/Variant.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "engine/web/WWW.h"
#include "engine/web/WWWForm.h"
#include "platform/plugin/JavaBridge.h"

namespace moon::res {

MOON_DEFINE_TYPE(ImageCacheCallbacks, "", core::Object, Sealed)
MOON_DEFINE_TYPE(ImageCacheUtil, "", engine::MonoBehaviour, Sealed)

namespace {

using engine::Texture2D;

// Extensions a cached file keeps; any other URL gets a bare hash name.
constexpr const char* kKeptExtensions[] = {".png", ".jpg", ".jpeg"};

std::string ExtensionOf(const std::string& url) {
  // Query and fragment go first, so "a/B.PNG?x=1.5" gives ".png" and the dot in the query is not
  // taken for an extension.
  std::string path = url.substr(0, url.find_first_of("?#"));
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to the host or a folder, as in "img.example/pic".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* kept : kKeptExtensions)
    if (extension == kept) return extension;
  return {};
}

// The picture's bytes decoded into a new readable texture; none when they
// are no picture.
std::shared_ptr<Texture2D> Decode(std::span<const uint8_t> bytes) {
  auto texture = std::make_shared<Texture2D>(2, 2);
  if (!texture->LoadImage(bytes)) return nullptr;
  return texture;
}

// The kept copy; none when there is none or it cannot be read.
std::optional<std::vector<uint8_t>> ReadCached(const std::filesystem::path& file) {
  std::error_code error;
  // The error code overload reports trouble instead of throwing, as a missing file is normal on a
  // first request. A file that vanishes before the read ends in the catch below, with the same
  // answer.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  try {
    return core::ReadFileBytes(file.string(), "cached picture");
  } catch (const core::IoError&) {
    return std::nullopt;
  }
}

// Split at commas, empty parts kept.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  // At least one part comes back, even for an empty text, and OnImageSelected relies on that when
  // it reads parts[0]. "a,,b" gives three parts.
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    parts.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Without this return, a text of white space alone would pass npos to substr as its start, which
  // throws.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::shared_ptr<ImageCacheUtil> ImageCacheUtil::Instance() {
  // The weak pointer does not keep the component alive. An expired or destroyed one leads to a new
  // search of the scene and, if that finds none, to a new object.
  static std::weak_ptr<ImageCacheUtil> remembered;
  std::shared_ptr<ImageCacheUtil> util = remembered.lock();
  if (!util || util->IsDestroyed()) {
    util = engine::World::FindObjectOfType<ImageCacheUtil>();
    if (!util) util = engine::GameObject::Create(StaticType().Name())->AddComponent<ImageCacheUtil>();
    remembered = util;
  }
  return util;
}

// Keeps the object through scene changes, and with it the texture map and the fields of an upload
// under way.
void ImageCacheUtil::Awake() { engine::World::DontDestroyOnLoad(gameObject()); }

std::filesystem::path ImageCacheUtil::CacheFolder() {
  return std::filesystem::path(engine::Application::persistentDataPath()) / kCacheFolder;
}

std::filesystem::path ImageCacheUtil::CacheFile(const std::string& url) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(url.data());
  // The whole URL is hashed, so a changed urlPrefix or urlSuffix leads to other files. Whoever
  // looks for a picture's file must build the URL through ImageUrl, as GetImage and OnUploadResult
  // do.
  return CacheFolder() / (core::Md5::ToHex(core::Md5::Hash({bytes, url.size()})) + ExtensionOf(url));
}

std::string ImageCacheUtil::ImageUrl(const std::string& part1, const std::string& part2) {
  // The parts are escaped one by one, so a slash or question mark inside a part cannot alter the
  // structure of the URL.
  return urlPrefix + engine::WWW::EscapeURL(part1) + kKeySeparator + engine::WWW::EscapeURL(part2) + urlSuffix;
}

std::shared_ptr<Texture2D> ImageCacheUtil::Cached(const std::string& part1, const std::string& part2) const {
  // Looks in memory only and starts no fetch.
  const auto found = textures_.find(Key(part1, part2));
  return found == textures_.end() ? nullptr : found->second;
}

void ImageCacheUtil::GetImage(const std::string& part1, const std::string& part2,
                              std::shared_ptr<app::ImageLoadedCallback> callback) {
  if (part1.empty() || part2.empty() || !callback) return;
  const std::string key = Key(part1, part2);
  if (const auto found = textures_.find(key); found != textures_.end()) {
    // A hit calls back before GetImage returns and hands out the cached texture itself, so a
    // change made to it is seen by later callers.
    callback->Invoke(found->second);
    return;
  }
  StartCoroutine(Fetch(key, ImageUrl(part1, part2), std::move(callback)));
}

// The arguments are taken by value because the routine can outlive the call that started it;
// references to the caller's strings could dangle after the co_yield.
engine::Routine ImageCacheUtil::Fetch(std::string key, std::string url,
                                      std::shared_ptr<app::ImageLoadedCallback> callback) {
  const std::filesystem::path file = CacheFile(url);
  std::optional<std::vector<uint8_t>> bytes = ReadCached(file);
  // A kept file that no longer decodes is fetched again.
  std::shared_ptr<Texture2D> texture = bytes ? Decode(*bytes) : nullptr;
  if (!texture) {
    auto download = std::make_shared<engine::WWW>(url);
    co_yield download;
    // The error is asked for first, and bytes that do not decode count as a failure too, so they
    // never reach the disk.
    if (download->error() || !(texture = Decode(download->bytes()))) {
      callback->Invoke(nullptr);
      co_return;
    }
    // Taken before Dispose, because the file and the last decode below both need the bytes.
    bytes = download->bytes();
    download->Dispose();
    try {
      std::filesystem::create_directories(CacheFolder());
      core::ReplaceFile(file, *bytes, kPartialSuffix);
    } catch (const std::exception& error) {
      // The picture is still served; it is fetched again next run.
      engine::Debug::LogWarning(std::string("ImageCacheUtil: the picture is not kept: ") + error.what());
    }
  }
  // Another request for the same key may have finished while this one waited; its texture then
  // stays in the map.
  if (textures_.count(key) == 0) {
    // A full map is emptied as a whole, not trimmed: the 51st picture finds 50 entries and becomes
    // the only one.
    if (static_cast<int>(textures_.size()) >= kMaxEntries) ClearCache();
    textures_[key] = std::move(texture);
  }
  // bytes holds a value on either path, from disk or from the web. texture may have been moved
  // into the map, so the caller gets a texture decoded afresh and not shared with the cache.
  callback->Invoke(Decode(*bytes));
}

// Only the map's references go; a texture that a caller still holds stays alive.
void ImageCacheUtil::ClearCache() { textures_ = {}; }

void ImageCacheUtil::OnImageSelected(const std::string& message) {
  engine::Debug::Log(kPickedPrefix + message);
  const std::vector<std::string> parts = SplitAtCommas(message);
  // The smaller start waits in scale_ for the next ScaleEncodeAndUpload, whose first step takes
  // 0.3 down to about 0.2.
  if (parts.size() > 3 && (parts[3] == kSourceTokens[0] || parts[3] == kSourceTokens[1])) scale_ = kPickedScale;
  if (parts[0] == kStopToken) return;
  if (parts.size() < 3) {
    engine::Debug::LogError("ImageCacheUtil: the picker's answer lacks its key parts: " + message);
    return;
  }
  // Only a plain file name of the persistent data folder is read.
  const std::string& name = parts[0];
  std::filesystem::path file;
  try {
    // Thrown inside the try so that this refusal and one from PathGuard::Join end in the same log
    // message and return.
    if (name.find_first_of("/\\") != std::string::npos) throw core::ArgumentError("a file name holds a folder");
    file = core::PathGuard::Join(engine::Application::persistentDataPath(), name);
  } catch (const core::Exception& error) {
    engine::Debug::LogError("ImageCacheUtil: the picked file is refused: " + std::string(error.what()));
    return;
  }
  StartCoroutine(ReadPicked(std::move(file), parts[1], parts[2]));
}

engine::Routine ImageCacheUtil::ReadPicked(std::filesystem::path file, std::string part1, std::string part2) {
  auto read = std::make_shared<engine::WWW>("file://" + file.string());
  co_yield read;
  std::shared_ptr<Texture2D> texture;
  if (const auto error = read->error()) {
    engine::Debug::LogError("ImageCacheUtil: " + *error);
    co_return;
  }
  texture = Decode(read->bytes());
  if (!texture) {
    engine::Debug::LogError("ImageCacheUtil: the picked file is no picture: " + file.filename().string());
    co_return;
  }
  // The callback keeps this component alive until the answer comes. It is stored in
  // uploadCallback_ of the same object, a cycle that ends when Upload moves it out.
  auto self = std::static_pointer_cast<ImageCacheUtil>(shared_from_this());
  ScaleEncodeAndUpload(texture, part1, part2,
                       std::make_shared<ImageCacheCallbacks>([self](const std::string& answer) {
                         self->OnUploadResult(answer);
                       }));
}

bool ImageCacheUtil::ScaleEncodeAndUpload(std::shared_ptr<Texture2D> texture, const std::string& part1,
                                          const std::string& part2, std::shared_ptr<ImageCacheCallbacks> callback) {
  // These checks come before the first assignment, so a refused call leaves the fields of an
  // earlier upload as they were.
  if (!texture || texture->IsDestroyed() || Trimmed(part1).empty() || Trimmed(part2).empty() || !callback)
    return false;
  uploadPart1_ = part1;
  uploadPart2_ = part2;
  uploadCallback_ = std::move(callback);
  // Each attempt shrinks the result of the one before, so the factors multiply: from 1.0, the
  // first gives about 0.9 of the size and the second about 0.8 of that, some 0.72 of the original.
  // The loop ends at the first PNG within maxPngBytes_, and after two attempts at the latest.
  for (int attempt = 0; attempt < 2; ++attempt) {
    scale_ = std::max(scale_ - kScaleStep, kMinimumScale);
    texture = ScaleNearest(texture, scale_);
    Texture2D copy(texture->width(), texture->height(), engine::TextureFormat::ARGB32, false);
    copy.SetPixels(texture->GetPixels());
    copy.Apply();
    pngBytes_ = copy.EncodeToPNG();
    if (static_cast<int>(pngBytes_->size()) <= maxPngBytes_) break;
  }
  // Each upload starts again from the full size (or the picker's smaller one).
  scale_ = 1.0f;
  StartCoroutine(Upload());
  return true;
}

engine::Routine ImageCacheUtil::Upload() {
  engine::WWWForm form;
  form.AddField(kActionField, kActionValue);
  form.AddField(kPart1Field, uploadPart1_);
  form.AddField(kPart2Field, uploadPart2_);
  form.AddBinaryData(kFileField, pngBytes_.value_or(std::vector<uint8_t>{}), kFileName, kFileType);
  auto post = std::make_shared<engine::WWW>(uploadUrl, form);
  co_yield post;
  // Read before Dispose. A failed request becomes kFailedAnswer, which lacks kSuccessMarker, so
  // the callback gets an answer text either way.
  const std::string answer = post->error() ? std::string(kFailedAnswer) : post->text();
  post->Dispose();
  // Freed before the callback runs; done afterwards, it would wipe the PNG of an upload that the
  // callback itself starts.
  pngBytes_.reset();
  // The move empties the member first, so a callback runs once and one that is set anew during the
  // call is kept.
  if (auto callback = std::move(uploadCallback_)) callback->Invoke(answer);
}

// Reached through the callback that ReadPicked passes. Another caller of ScaleEncodeAndUpload has
// to call this from its own callback if the old picture is to be dropped and Lua told.
void ImageCacheUtil::OnUploadResult(const std::string& answer) {
  if (answer.find(kSuccessMarker) != std::string::npos) {
    // The replaced picture is fetched anew next time, from the server.
    textures_.erase(Key(uploadPart1_, uploadPart2_));
    std::error_code ignored;
    // Needed besides the erase above: with the file left in place, Fetch would serve the old
    // picture from disk. A file that was never kept is no error here.
    std::filesystem::remove(CacheFile(ImageUrl(uploadPart1_, uploadPart2_)), ignored);
    // Called after both stores are cleared, so a handler that asks for the picture again gets the
    // new one.
    app::LuaManager::CallFunction(kLuaModule, kUploadedFunction, {});
  }
  const core::Variant args[] = {core::Variant(answer)};
  app::LuaManager::CallFunction(kLuaModule, kAnswerFunction, args);
}

void ImageCacheUtil::CallAndroidHelper(const std::string& a, const std::string& b, const std::string& c) {
  // Without a Java VM the call does nothing.
  if (!platform::java::JavaVm::Available()) return;
  platform::java::AndroidJavaClass player(platform::java::JavaVm::kPlayerClass);
  player.GetStaticObject(platform::java::JavaVm::kActivityField);
  platform::java::AndroidJavaClass helper(kAndroidClass);
  helper.CallStaticObject(kAndroidMethod, {platform::java::JavaVm::Activity(), a, b, c});
}

std::shared_ptr<Texture2D> ImageCacheUtil::ScaleNearest(std::shared_ptr<Texture2D> texture, float factor) {
  if (!texture) throw core::ArgumentError("the texture is none");
  // The same object comes back, not a copy, so changing the result changes the source.
  if (factor >= 1.0f) return texture;
  // Written as a negation so that NaN, which fails every comparison, is refused as well.
  if (!(factor > 0.0f)) throw core::ArgumentOutOfRangeError("the scale factor must be above 0");
  // At least one pixel each way, for tiny pictures.
  const int width = std::max(1, static_cast<int>(texture->width() * factor));
  const int height = std::max(1, static_cast<int>(texture->height() * factor));
  const std::vector<engine::Color> source = texture->GetPixels();
  std::vector<engine::Color> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Maps a new row back to its source row: height 5 at factor 0.5 gives 2 rows, read from rows 0
    // and 2. The clamp covers a division that rounds up to the height itself.
    const int sy = std::min(static_cast<int>(y / factor), texture->height() - 1);
    for (int x = 0; x < width; ++x) {
      const int sx = std::min(static_cast<int>(x / factor), texture->width() - 1);
      pixels[static_cast<size_t>(y) * width + x] = source[static_cast<size_t>(sy) * texture->width() + sx];
    }
  }
  auto scaled = std::make_shared<Texture2D>(width, height, engine::TextureFormat::ARGB32, false);
  scaled->SetPixels(pixels);
  scaled->Apply();
  return scaled;
}

std::shared_ptr<Texture2D> ImageCacheUtil::ScaleBilinear(const std::shared_ptr<Texture2D>& texture, int width,
                                                         int height, int start) {
  if (!texture) throw core::ArgumentError("the texture is none");
  if (width <= 0 || height <= 0) throw core::ArgumentOutOfRangeError("the size must be above 0");
  auto scaled = std::make_shared<Texture2D>(width, height, texture->format(), false);
  // Rows and columns start .. size + start - 1; those outside the new
  // texture are skipped.
  const int64_t from = std::max<int64_t>(start, 0);
  // With width 4, a start of 1 writes columns 1 to 3 and a start of -1 columns 0 to 2; the rest
  // keep what the new texture held. The sums use 64 bits so that size plus start cannot overflow.
  const int64_t yEnd = std::min<int64_t>(int64_t{height} + start, height);
  const int64_t xEnd = std::min<int64_t>(int64_t{width} + start, width);
  for (int64_t y = from; y < yEnd; ++y)
    for (int64_t x = from; x < xEnd; ++x)
      scaled->SetPixel(static_cast<int>(x), static_cast<int>(y),
                       texture->GetPixelBilinear(static_cast<float>(x) / width, static_cast<float>(y) / height));
  scaled->Apply();
  return scaled;
}

}  // namespace moon::res
