// ImageCacheUtil: pictures that live on the game's web server (a player's
// portrait, say), named by two key parts. A fetched picture is kept on disk
// under the persistent data folder, so it is downloaded once, and as a
// texture in a memory cache of at most 50 entries. A picture the
// platform's picker saved is shrunk until its PNG fits a size limit and
// uploaded as a multipart form; the answer goes to Lua. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImageLoadedCallback.h"
#include "core/TypeInfo.h"
#include "engine/coroutine/Routine.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::res {

// Told the text of an upload's answer.
class ImageCacheCallbacks final : public core::Object {
  MOON_OBJECT(ImageCacheCallbacks)

 public:
  using Function = std::function<void(const std::string& answer)>;
  explicit ImageCacheCallbacks(Function function) : function_(std::move(function)) {}
  void Invoke(const std::string& answer) const {
    if (function_) function_(answer);
  }

 private:
  Function function_;
};

class ImageCacheUtil final : public engine::MonoBehaviour {
  MOON_OBJECT(ImageCacheUtil)

 public:
  static constexpr int kMaxEntries = 50;
  static constexpr int kDefaultMaxPngBytes = 800000;
  static constexpr float kScaleStep = 0.1f;
  // The picker's sources whose pictures start smaller.
  static constexpr float kPickedScale = 0.3f;
  // Never shrunk below this, however many attempts ran.
  static constexpr float kMinimumScale = 0.1f;
  static constexpr const char* kKeySeparator = "_";
  static constexpr const char* kCacheFolder = "image_cache";
  static constexpr const char* kPartialSuffix = ".part";
  static constexpr const char* kSourceTokens[2] = {"camera", "album"};
  static constexpr const char* kStopToken = "cancel";
  static constexpr const char* kSuccessMarker = "\"result\":\"ok\"";
  static constexpr const char* kFailedAnswer = "{\"result\":\"failed\"}";
  // Form of the upload.
  static constexpr const char* kActionField = "action";
  static constexpr const char* kActionValue = "portrait";
  static constexpr const char* kPart1Field = "key1";
  static constexpr const char* kPart2Field = "key2";
  static constexpr const char* kFileField = "image";
  static constexpr const char* kFileName = "portrait.png";
  static constexpr const char* kFileType = "image/png";
  // Lua: kLuaModule.kUploadedFunction() after a successful upload, and
  // kLuaModule.kAnswerFunction(answer) after every upload.
  static constexpr const char* kLuaModule = "ImageCache";
  static constexpr const char* kUploadedFunction = "OnUploaded";
  static constexpr const char* kAnswerFunction = "OnUploadAnswer";
  static constexpr const char* kPickedPrefix = "ImageCacheUtil picked: ";
  static constexpr const char* kAndroidClass = "com.moonport.image.ImageHelper";
  static constexpr const char* kAndroidMethod = "call";

  // The picture server; settable so that a build (or a test) points them
  // elsewhere. A picture's URL is prefix + part 1 + separator + part 2 +
  // suffix, the parts percent-encoded.
  static inline std::string urlPrefix = "https://img.moonport.example/portrait/";
  static inline std::string urlSuffix = ".png";
  static inline std::string uploadUrl = "https://img.moonport.example/upload";

  static std::shared_ptr<ImageCacheUtil> Instance();

  // Calls back with the picture (none when it cannot be had): from memory
  // at once, else from disk, else downloaded. Does nothing when a part is
  // empty or the callback is none.
  void GetImage(const std::string& part1, const std::string& part2, std::shared_ptr<app::ImageLoadedCallback> callback);
  // Empties the memory cache (the files stay).
  void ClearCache();
  // The picker's answer: "file name,part 1,part 2[,source]", or the stop token.
  void OnImageSelected(const std::string& message);
  bool ScaleEncodeAndUpload(std::shared_ptr<engine::Texture2D> texture, const std::string& part1,
                            const std::string& part2, std::shared_ptr<ImageCacheCallbacks> callback);
  void OnUploadResult(const std::string& answer);
  void CallAndroidHelper(const std::string& a, const std::string& b, const std::string& c);
  void SetMaxPngBytes(int bytes) { maxPngBytes_ = bytes; }

  static std::shared_ptr<engine::Texture2D> ScaleNearest(std::shared_ptr<engine::Texture2D> texture, float factor);
  static std::shared_ptr<engine::Texture2D> ScaleBilinear(const std::shared_ptr<engine::Texture2D>& texture,
                                                          int width, int height, int start);

  // Where the picture of this URL is kept: a name made from the URL's hash,
  // so no URL names a file outside the folder.
  static std::filesystem::path CacheFile(const std::string& url);
  static std::filesystem::path CacheFolder();
  static std::string ImageUrl(const std::string& part1, const std::string& part2);

  int cachedCount() const { return static_cast<int>(textures_.size()); }
  std::shared_ptr<engine::Texture2D> Cached(const std::string& part1, const std::string& part2) const;
  float scale() const { return scale_; }
  int maxPngBytes() const { return maxPngBytes_; }
  // The PNG of the latest upload's encode.
  const std::optional<std::vector<uint8_t>>& pngBytes() const { return pngBytes_; }

 protected:
  void Awake() override;

 private:
  static std::string Key(const std::string& part1, const std::string& part2) {
    return part1 + kKeySeparator + part2;
  }
  engine::Routine Fetch(std::string key, std::string url, std::shared_ptr<app::ImageLoadedCallback> callback);
  engine::Routine ReadPicked(std::filesystem::path file, std::string part1, std::string part2);
  engine::Routine Upload();

  int maxPngBytes_ = kDefaultMaxPngBytes;
  std::string uploadPart1_;
  std::string uploadPart2_;
  std::string spareText_;
  std::optional<std::vector<uint8_t>> pngBytes_;
  float scale_ = 1.0f;
  std::map<std::string, std::shared_ptr<engine::Texture2D>> textures_;
  std::shared_ptr<ImageCacheCallbacks> uploadCallback_;
};

}  // namespace moon::res
