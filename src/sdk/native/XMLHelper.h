// XMLHelper: flattens a payment service's XML reply into element name ->
// text. All character data of an element counts, CDATA sections and text
// split by entity references included; a later element of the same name
// wins. An element whose text is a single line feed, and "root", are not
// stored. A malformed reply keeps what was read before the fault.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace moon::sdk {

class XMLHelper {
 public:
  using Dictionary = std::map<std::string, std::string>;

  void startParse(std::span<const std::uint8_t> bytes);
  const Dictionary& getDict() const { return dictionary_; }

 private:
  Dictionary dictionary_;
  std::string contentString_;
};

}  // namespace moon::sdk
