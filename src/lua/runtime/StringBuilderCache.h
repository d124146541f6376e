// StringBuilderCache: one reusable text buffer per thread for short texts
// (log lines, script paths, traces), so building one allocates nothing but
// its result. Buffers that grew past 512 bytes are not kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moon::lua {

class StringBuilderCache {
 public:
  static constexpr std::size_t kMaxCachedCapacity = 512;

  // An empty builder with room for `capacity`: the thread's cached one when
  // it is big enough (the slot is then empty), else a new one.
  static std::string Acquire(std::size_t capacity = 16);
  // Gives a builder back; one with more capacity than kMaxCachedCapacity is
  // dropped, any other replaces what the slot holds.
  static void Release(std::string&& builder);
  // A copy of the builder's text; the builder goes back to the cache.
  static std::string GetStringAndRelease(std::string&& builder);
};

// Appends `text` and the line end used in traces.
void AppendLineText(std::string& builder, std::string_view text);

}  // namespace moon::lua
