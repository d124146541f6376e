/*
 * Collects form fields and encodes them as a request body with a matching Content-Type. A single
 * field with a file name switches the whole form from URL encoding to multipart. The boundary is
 * shared by headers() and data(), and either may replace it if a field contains it, so both should
 * be read after the last field is added.
 */
#include "engine/web/WWWForm.h"

#include <algorithm>
#include <random>

#include "core/TypeInfo.h"
#include "engine/web/WWW.h"

namespace moon::engine {

MOON_DEFINE_TYPE(WWWForm, "UnityEngine", core::Object, Sealed)

namespace {

std::string RandomBoundary() {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::mt19937 rng(device());
  // The size counts the terminating null, so the last valid index is two less: 62 characters give
  // a size of 63 and a range of 0 to 61.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string b;
  for (int i = 0; i < 40; ++i) b += kAlphabet[pick(rng)];
  return b;
}

// Quotes and line breaks inside a header parameter would end it early; they
// are percent-encoded as browsers do.
std::string QuoteSafe(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

void Append(std::vector<uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

bool Contains(const std::vector<uint8_t>& haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

WWWForm::WWWForm() : boundary_(RandomBoundary()) {}

void WWWForm::AddField(std::string_view fieldName, std::string_view value) {
  fields_.push_back({std::string(fieldName), std::vector<uint8_t>(value.begin(), value.end()), std::nullopt, {}});
}

void WWWForm::AddField(std::string_view fieldName, int value) { AddField(fieldName, std::to_string(value)); }

void WWWForm::AddBinaryData(std::string_view fieldName, std::vector<uint8_t> contents, std::string_view fileName,
                            std::string_view mimeType) {
  // An empty file name is replaced, not dropped. The field thus has a file name in any case, which
  // is what Multipart() looks for.
  fields_.push_back({std::string(fieldName), std::move(contents),
                     std::string(fileName.empty() ? std::string_view("file.dat") : fileName),
                     std::string(mimeType.empty() ? std::string_view("application/octet-stream") : mimeType)});
}

bool WWWForm::Multipart() const {
  return std::any_of(fields_.begin(), fields_.end(), [](const Field& f) { return f.fileName.has_value(); });
}

// Draws new boundaries until no field's contents contain the current one, since a match inside the
// data would end that part early. It changes `boundary_` although it is const; if nothing clashes
// the boundary stays, so repeated calls agree.
void WWWForm::EnsureBoundaryIsUnique() const {
  for (;;) {
    bool clash = std::any_of(fields_.begin(), fields_.end(),
                             [this](const Field& f) { return Contains(f.contents, boundary_); });
    if (!clash) return;
    boundary_ = RandomBoundary();
  }
}

std::map<std::string, std::string> WWWForm::headers() const {
  if (!Multipart()) return {{"Content-Type", "application/x-www-form-urlencoded"}};
  EnsureBoundaryIsUnique();
  return {{"Content-Type", "multipart/form-data; boundary=" + boundary_}};
}

// Writes fields in the order they were added and keeps duplicates. Without files, a field "a b"
// with value "1&2" becomes "a+b=1%262". A form with no fields gives an empty body.
std::vector<uint8_t> WWWForm::data() const {
  std::vector<uint8_t> out;
  if (!Multipart()) {
    bool first = true;
    for (const Field& f : fields_) {
      if (!first) out.push_back('&');
      first = false;
      Append(out, WWW::EscapeURL(f.name));
      out.push_back('=');
      // The view carries its length, so null bytes in the value are encoded rather than ending it.
      std::string_view value(reinterpret_cast<const char*>(f.contents.data()), f.contents.size());
      Append(out, WWW::EscapeURL(value));
    }
    return out;
  }
  EnsureBoundaryIsUnique();
  for (const Field& f : fields_) {
    // With boundary XYZ a part opens with "--XYZ", and the body closes with "--XYZ--".
    Append(out, "--" + boundary_ + "\r\n");
    if (f.fileName) {
      Append(out, "Content-Disposition: form-data; name=\"" + QuoteSafe(f.name) + "\"; filename=\"" +
                      QuoteSafe(*f.fileName) + "\"\r\n");
      // The doubled line break ends the part's headers. Breaks within the type are escaped, as
      // they would end the header line early.
      Append(out, "Content-Type: " + QuoteSafe(f.mimeType) + "\r\n\r\n");
    } else {
      Append(out, "Content-Disposition: form-data; name=\"" + QuoteSafe(f.name) + "\"\r\n");
      Append(out, "Content-Type: text/plain; charset=utf-8\r\n\r\n");
    }
    // The contents go in raw, which is why the boundary had to be checked against them.
    out.insert(out.end(), f.contents.begin(), f.contents.end());
    // This line break belongs to the delimiter that follows, so a receiver doesn't count it as
    // part of the contents.
    Append(out, "\r\n");
  }
  Append(out, "--" + boundary_ + "--\r\n");
  return out;
}

}  // namespace moon::engine
