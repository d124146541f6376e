/*
 * Keeps one text generator per distinct text and settings. Get marks its entry as used; EndFrame
 * drops the entries not asked for since its previous call and unmarks the rest. A returned
 * reference survives later Gets, but not the EndFrame or Clear that erases its entry.
 */
#include "engine/gui/GUITextCache.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace moon::engine {

namespace {

struct Entry {
  TextGenerator generator;
  bool used = true;
};

std::unordered_map<std::string, Entry>& Cache() {
  static std::unordered_map<std::string, Entry> cache;
  return cache;
}

template <typename T>
void Append(std::string& key, const T& v) {
  // Fields go in as raw bytes of fixed size, so only the text, appended last, varies in length.
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

const TextGenerator& GUITextCache::Get(std::string_view text, const TextGenerationSettings& s) {
  thread_local std::string key;
  key.clear();
  Append(key, s.font.get());
  Append(key, s.fontSize);
  Append(key, s.fontStyle);
  Append(key, s.textAnchor);
  Append(key, s.horizontalOverflow);
  Append(key, s.verticalOverflow);
  Append(key, s.generationExtents.x);
  Append(key, s.generationExtents.y);
  Append(key, s.richText);
  Append(key, s.lineSpacing);
  Color32 c(s.color);
  Append(key, c);
  key.append(text);
  auto [it, fresh] = Cache().try_emplace(key);
  it->second.used = true;
  TextGenerationSettings settings = s;
  // Puts the layout's origin at the bottom left, which GUIStyle's y flip relies on. Being
  // constant, it needs no place in the key.
  settings.pivot = {0.0f, 0.0f};
  it->second.generator.Populate(text, settings);  // cheap when unchanged
  (void)fresh;
  return it->second.generator;
}

void GUITextCache::EndFrame() {
  auto& cache = Cache();
  for (auto it = cache.begin(); it != cache.end();) {
    if (!it->second.used) {
      it = cache.erase(it);
    } else {
      it->second.used = false;
      ++it;
    }
  }
}

void GUITextCache::Clear() { Cache().clear(); }

}  // namespace moon::engine
