/*
 * Turns the reader's element and text events into a name-to-text map, using one text buffer that
 * start and end tags both empty.
 */
#include "sdk/native/XMLHelper.h"

#include "XmlEventReader.h"

namespace moon::sdk {

void XMLHelper::startParse(std::span<const std::uint8_t> bytes) {
  dictionary_.clear();
  contentString_.clear();
  XmlEvents events;
  // Text a parent had before this child is dropped: for a holding x, child b with y, then z, the
  // map gets b = y and a = z.
  events.startElement = [this](const std::string&) { contentString_.clear(); };
  events.characters = [this](std::string_view text) { contentString_.append(text); };
  events.endElement = [this](const std::string& name) {
    if (contentString_ != "\n" && name != "root") dictionary_[name] = contentString_;
    contentString_.clear();
  };
  ReadXml(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), events);
}

}  // namespace moon::sdk
