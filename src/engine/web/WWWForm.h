// WWWForm: the fields of a form to POST with WWW. Text fields alone are sent
// URL-encoded; once binary data is added the form goes as multipart data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"

namespace moon::engine {

class WWWForm final : public core::Object {
  MOON_OBJECT(WWWForm)

 public:
  WWWForm();

  void AddField(std::string_view fieldName, std::string_view value);
  void AddField(std::string_view fieldName, int value);
  // A file part; the file name defaults to "file.dat", the type to
  // "application/octet-stream".
  void AddBinaryData(std::string_view fieldName, std::vector<uint8_t> contents, std::string_view fileName = {},
                     std::string_view mimeType = {});

  // The Content-Type header the body needs.
  std::map<std::string, std::string> headers() const;
  // The encoded body.
  std::vector<uint8_t> data() const;

 private:
  struct Field {
    std::string name;
    std::vector<uint8_t> contents;
    std::optional<std::string> fileName;  // set for binary parts
    std::string mimeType;
  };

  bool Multipart() const;
  void EnsureBoundaryIsUnique() const;

  std::vector<Field> fields_;
  mutable std::string boundary_;
};

}  // namespace moon::engine
