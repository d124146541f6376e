// PEM text of a key body given as Base64 with or without line breaks.
#pragma once

#include <string>
#include <string_view>

namespace moon::sdk {

// "-----BEGIN <label>-----\n", the body without CR and LF in lines of
// `lineLength` characters, "\n-----END <label>-----" and, when asked, a
// final line feed. A body that fills its last line exactly gets no empty
// line after it, which PEM readers would take for the end of the data.
inline std::string PemText(std::string_view label, std::string_view body, std::size_t lineLength, bool finalLineFeed) {
  std::string pem = "-----BEGIN ";
  pem.append(label).append("-----\n");
  std::size_t inLine = 0;
  for (char c : body) {
    if (c == '\r' || c == '\n') continue;
    if (inLine == lineLength) {
      pem += '\n';
      inLine = 0;
    }
    pem += c;
    ++inLine;
  }
  pem.append("\n-----END ").append(label).append("-----");
  if (finalLineFeed) pem += '\n';
  return pem;
}

}  // namespace moon::sdk
