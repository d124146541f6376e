// XmlEventReader: an event-driven reader of the small XML documents the
// payment services answer with: start and end tags (attributes skipped),
// character data in pieces (entity references and CDATA sections each come
// as a piece of their own), comments, declarations and processing
// instructions skipped. It stops at the first malformed construct.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace moon::sdk {

struct XmlEvents {
  std::function<void(const std::string& name)> startElement;
  std::function<void(const std::string& name)> endElement;
  std::function<void(std::string_view text)> characters;
};

// True when the whole document was read and well formed.
bool ReadXml(std::string_view document, const XmlEvents& events);

}  // namespace moon::sdk
