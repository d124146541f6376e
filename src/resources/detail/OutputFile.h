// OutputFile: a file created (or truncated) for writing; every failure is an
// IoError. Close reports a failed flush; the destructor closes quietly.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "core/Exception.h"

namespace moon::res {

class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (file_ == nullptr) throw core::IoError("cannot create " + path + ": " + std::strerror(errno));
  }
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::span<const uint8_t> bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      throw core::IoError("cannot write " + path_);
  }
  void Close() {
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) throw core::IoError("cannot write " + path_);
  }

 private:
  std::FILE* file_;
  std::string path_;
};

}  // namespace moon::res
