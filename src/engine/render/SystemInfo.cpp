/*
 * Fills one process-wide Values object from the operating system on first use and answers queries
 * from it. Readers and setters share that object, and Reset overwrites it with a fresh reading.
 */
#include "engine/render/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <thread>

namespace moon::engine {

namespace {
SystemInfo::Values FromMachine() {
  SystemInfo::Values v;
  utsname u{};
  if (uname(&u) == 0) {
    v.operatingSystem = std::string(u.sysname) + " " + u.release;
    v.deviceName = u.nodename;
  }
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown.
  v.processorCount = n > 0 ? static_cast<int>(n) : 1;
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  // Dividing by pages per megabyte avoids forming the byte total: with 4096-byte pages, 2097152
  // pages / 256 = 8192 MB.
  if (pages > 0 && size > 0) v.systemMemorySize = static_cast<int>(pages / (1024 * 1024 / size));
  return v;
}

SystemInfo::Values& state() {
  static SystemInfo::Values v = FromMachine();
  return v;
}
}  // namespace

const SystemInfo::Values& SystemInfo::values() { return state(); }
SystemInfo::Values& SystemInfo::mutableValues() { return state(); }
void SystemInfo::Reset() { state() = FromMachine(); }

bool SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat format) {
  int bit = static_cast<int>(format);
  // The range test comes before the shift, which is undefined for a negative or too large count.
  return values().supportsRenderTextures && bit >= 0 && bit < 32 && (values().renderTextureFormats >> bit & 1u);
}

void SystemInfo::SetRenderTextureFormatSupported(RenderTextureFormat format, bool supported) {
  unsigned bit = 1u << static_cast<int>(format);
  auto& f = state().renderTextureFormats;
  f = supported ? (f | bit) : (f & ~bit);
}

}  // namespace moon::engine
