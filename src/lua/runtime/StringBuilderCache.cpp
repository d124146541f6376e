/*
 * Keeps one string buffer per thread: Acquire empties the slot as it hands the buffer out, so a
 * nested Acquire gets a buffer of its own, and Release refills the slot.
 */
#include "lua/runtime/StringBuilderCache.h"

#include <optional>

namespace moon::lua {

namespace {

std::optional<std::string>& Slot() {
  thread_local std::optional<std::string> slot{std::string()};
  return slot;
}

}  // namespace

std::string StringBuilderCache::Acquire(std::size_t capacity) {
  auto& slot = Slot();
  if (slot && slot->capacity() >= capacity) {
    std::string builder = std::move(*slot);
    slot.reset();
    builder.clear();
    return builder;
  }
  std::string builder;
  builder.reserve(capacity);
  return builder;
}

void StringBuilderCache::Release(std::string&& builder) {
  if (builder.capacity() <= kMaxCachedCapacity) Slot() = std::move(builder);
}

std::string StringBuilderCache::GetStringAndRelease(std::string&& builder) {
  // Copies rather than moves, so the builder keeps its capacity for the next Acquire.
  std::string text(builder);
  Release(std::move(builder));
  return text;
}

void AppendLineText(std::string& builder, std::string_view text) {
  builder += text;
  builder += '\n';
}

}  // namespace moon::lua
