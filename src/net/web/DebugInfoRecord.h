// The entries the on-screen debug console keeps: two records of one shape
// (kind, text, number and three more texts), told apart by type.
#pragma once

#include <cstdint>
#include <string>

namespace moon::net {

struct DebugInfoFields {
  std::int32_t kind = 0;
  std::string text;
  std::int32_t number = 0;
  std::string textB;
  std::string textC;
  std::string textD;

  void Init() { *this = DebugInfoFields{}; }
};

struct DebugInfoRecord : DebugInfoFields {};
struct DebugInfoRecordB : DebugInfoFields {};

}  // namespace moon::net
