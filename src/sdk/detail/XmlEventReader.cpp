/*
 * Reads the document once from left to right, choosing a branch by the characters at the current
 * position and reporting tags and text through the handlers. A stack of open element names ties
 * the branches together: start tags push, end tags must match the top, and text is reported only
 * while the stack is not empty. Handlers run during the reading, so events already delivered stand
 * even if a later construct makes ReadXml return false. A handler left empty is skipped.
 */
#include "XmlEventReader.h"

#include <cstdint>
#include <vector>

#include "core/TextEncoding.h"

namespace moon::sdk {
namespace {

bool IsNameChar(char c) {
  return c != '>' && c != '/' && c != '=' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '<' &&
         c != '"' && c != '\'';
}

// The text of an entity reference's name ("amp", "#38", "#x26"); false for
// one XML does not define or a code point out of range.
bool DecodeEntity(std::string_view name, std::string& out) {
  if (name == "amp") out = "&";
  else if (name == "lt") out = "<";
  else if (name == "gt") out = ">";
  else if (name == "quot") out = "\"";
  else if (name == "apos") out = "'";
  else if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits at most keep the sum within 32 bits: the largest hexadecimal value is FFFFFFFF.
    // The range check further down can therefore trust that nothing wrapped round.
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t code = 0;
    for (char c : digits) {
      int value;
      if (c >= '0' && c <= '9') value = c - '0';
      else if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
      else return false;
      // For "#x26" this gives 2, then 2 * 16 + 6 = 38, the code of "&".
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
    }
    // Zero, values above the Unicode maximum and the surrogate range are not characters XML can
    // hold.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    out.clear();
    core::AppendUtf8(out, static_cast<char32_t>(code));
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ReadXml(std::string_view doc, const XmlEvents& events) {
  std::vector<std::string> open;
  bool rootSeen = false;
  std::size_t i = 0;
  auto characters = [&](std::string_view text) {
    if (!open.empty() && !text.empty() && events.characters) events.characters(text);
  };
  while (i < doc.size()) {
    if (doc[i] != '<') {
      const std::size_t end = std::min(doc.find('<', i), doc.size());
      std::size_t run = i;
      // Splits the run at each reference: "a&lt;b" is reported as "a", "<" and "b". After a
      // reference both run and j move past its semicolon, so the decoded text is not scanned
      // again.
      for (std::size_t j = i; j < end; ++j) {
        if (doc[j] != '&') continue;
        characters(doc.substr(run, j - run));
        const std::size_t semi = doc.find(';', j);
        // A semicolon beyond the next "<" belongs to later content, so the "&" has no end of its
        // own.
        if (semi == std::string_view::npos || semi > end) return false;
        std::string decoded;
        if (!DecodeEntity(doc.substr(j + 1, semi - j - 1), decoded)) return false;
        characters(decoded);
        run = semi + 1;
        j = semi;
      }
      // Text outside the root element may only be white space.
      if (open.empty() && doc.substr(run, end - run).find_first_not_of(" \t\r\n") != std::string_view::npos)
        return false;
      characters(doc.substr(run, end - run));
      i = end;
      continue;
    }
    const std::string_view rest = doc.substr(i);
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t end = doc.find("]]>", i + 9);
      if (end == std::string_view::npos || open.empty()) return false;
      characters(doc.substr(i + 9, end - i - 9));
      i = end + 3;
    } else if (rest.starts_with("<!--")) {
      const std::size_t end = doc.find("-->", i + 4);
      if (end == std::string_view::npos) return false;
      i = end + 3;
    } else if (rest.starts_with("<?")) {
      const std::size_t end = doc.find("?>", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else if (rest.starts_with("<!")) {
      // This general test must come after those for CDATA and comments, which also begin with
      // "<!". Such a declaration is accepted only before the root element.
      const std::size_t end = doc.find('>', i + 2);
      if (end == std::string_view::npos || rootSeen) return false;
      i = end + 1;
    } else if (rest.starts_with("</")) {
      std::size_t j = i + 2;
      while (j < doc.size() && IsNameChar(doc[j])) ++j;
      const std::string name(doc.substr(i + 2, j - i - 2));
      while (j < doc.size() && (doc[j] == ' ' || doc[j] == '\t' || doc[j] == '\r' || doc[j] == '\n')) ++j;
      // The bounds and empty-stack tests come first, since doc[j] and open.back() need them.
      if (j >= doc.size() || doc[j] != '>' || open.empty() || open.back() != name) return false;
      open.pop_back();
      if (events.endElement) events.endElement(name);
      i = j + 1;
    } else {
      std::size_t j = i + 1;
      while (j < doc.size() && IsNameChar(doc[j])) ++j;
      const std::string name(doc.substr(i + 1, j - i - 1));
      // Once the root has been seen, an empty stack means it is closed, so another start tag would
      // be a second root.
      if (name.empty() || (open.empty() && rootSeen)) return false;
      // Attributes are skipped; their quoted values may hold ">".
      char quote = 0;
      for (; j < doc.size(); ++j) {
        if (quote) {
          if (doc[j] == quote) quote = 0;
        } else if (doc[j] == '"' || doc[j] == '\'') {
          quote = doc[j];
        } else if (doc[j] == '>' || doc[j] == '<') {
          break;
        }
      }
      if (j >= doc.size() || doc[j] != '>') return false;
      // In `<a b="/">` the character before ">" is the quote, so a slash inside a quoted value
      // does not close the element.
      const bool selfClosing = doc[j - 1] == '/';
      rootSeen = true;
      if (events.startElement) events.startElement(name);
      if (selfClosing) {
        if (events.endElement) events.endElement(name);
      } else {
        open.push_back(name);
      }
      i = j + 1;
    }
  }
  // A document without any element, an empty one included, fails here, as does one that ends with
  // elements still open.
  return open.empty() && rootSeen;
}

}  // namespace moon::sdk
