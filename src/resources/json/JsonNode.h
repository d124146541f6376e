// JsonNode: the JSON document model. A tree of seven node kinds behind one
// abstract node; typed reads never fail on a missing or mistyped value (they
// give defaults), and a failed lookup gives a placeholder that attaches
// itself to its parent on the first write, so
//   root->GetByKey("a")->GetByKey("b")->SetInt(1)
// builds the missing objects. Reading a missing value as a number or a
// boolean also attaches it (with its default); GetText and the static
// conversions never do.
//
// Nodes are shared by reference (always owned by std::shared_ptr; make them
// with std::make_shared or the From* factories) and have no link to their
// container. A tree of any depth is freed without deep recursion; one that
// contains itself is never freed (nothing breaks the cycle). Text is UTF-8. The parser and the binary reader replace invalid
// UTF-8 by U+FFFD and a lone surrogate escape by U+FFFD; text set by code is
// stored and written as given. Parsing, reading and writing refuse trees
// nested deeper than kMaxDepth, and writing a tree that contains itself is
// an error (a JsonWriteError), not endless recursion.
//
// Not thread-safe: one tree is used from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Exception.h"
#include "core/Variant.h"

namespace moon::res {

// Malformed JSON text or binary data.
MOON_DECLARE_EXCEPTION(JsonFormatError, core::FormatError);
// Binary data that ends before the node does.
MOON_DECLARE_EXCEPTION(EndOfDataError, core::IoError);
// A tree that cannot be written: it contains itself, or nests too deep.
MOON_DECLARE_EXCEPTION(JsonWriteError, core::InvalidOperationError);

// The numbers are also the tags of the binary form.
enum class JsonNodeKind : std::uint8_t { Array = 1, Object = 2, String = 3, Number = 4, Null = 5, Boolean = 6, None = 7 };

enum class JsonLayout { Compact = 0, Indented = 1 };

class JsonNode;
class JsonArray;
class JsonObject;
class JsonBinaryWriter;
class JsonBinaryReader;
using JsonNodePtr = std::shared_ptr<JsonNode>;

class JsonNode : public std::enable_shared_from_this<JsonNode> {
 public:
  // Deeper nesting is refused by the parser, the binary reader and the writers.
  static constexpr int kMaxDepth = 1000;

  virtual ~JsonNode() = default;

  // `other` is a node or absent (nullptr).
  virtual bool Equals(const JsonNode* other) const;
  // A plain text, number or boolean; a null Variant is absent.
  virtual bool Equals(const core::Variant& plain) const;
  virtual std::int32_t HashCode() const;
  virtual std::string ToText() const;

  virtual JsonNodePtr GetAt(std::int32_t index);
  virtual void SetAt(std::int32_t index, JsonNodePtr node);
  virtual JsonNodePtr GetByKey(std::string_view key);
  virtual void SetByKey(std::string_view key, JsonNodePtr node);
  virtual std::string GetText() const;
  virtual void SetText(std::string_view text);
  virtual std::int32_t Count() const;
  virtual bool IsNumber() const { return false; }
  virtual bool IsString() const { return false; }
  virtual bool IsBoolean() const { return false; }
  virtual bool IsNull() const { return false; }
  virtual bool IsArray() const { return false; }
  virtual bool IsObject() const { return false; }
  // An absent key (std::nullopt) or an empty one means "no key".
  virtual void AddWithKey(std::optional<std::string_view> key, JsonNodePtr node);
  virtual void Append(JsonNodePtr node);
  virtual JsonNodePtr RemoveKey(std::string_view key);
  virtual JsonNodePtr RemoveAt(std::int32_t index);
  virtual JsonNodePtr RemoveNode(const JsonNodePtr& node);
  virtual std::vector<JsonNodePtr> Children() const;
  virtual std::string ToIndentedText(std::int32_t step) const;
  virtual void WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const = 0;
  virtual JsonNodeKind Kind() const = 0;
  virtual double GetDouble();
  virtual void SetDouble(double value);
  // Truncated toward zero; beyond the 32-bit range the nearest limit, NaN 0.
  virtual std::int32_t GetInt();
  virtual void SetInt(std::int32_t value);
  // Beyond the float range gives the infinity of that sign.
  virtual float GetFloat();
  virtual void SetFloat(float value);
  virtual bool GetBool();
  virtual void SetBool(bool value);
  virtual std::shared_ptr<JsonArray> AsArrayNode();
  virtual std::shared_ptr<JsonObject> AsObjectNode();
  virtual void WriteBinary(JsonBinaryWriter& writer) const;

  // Absent for an empty text and for a text that holds no container; a
  // JsonFormatError for too many closing brackets, unbalanced quotes, a value
  // outside any container, a bad \u escape or nesting beyond kMaxDepth.
  static JsonNodePtr Parse(std::string_view text);
  // Escapes the double quote, the backslash, and backspace, tab, line feed,
  // form feed and carriage return; everything else is copied unchanged.
  static std::string Escape(std::string_view text);

  static JsonNodePtr FromText(std::string text);
  static JsonNodePtr FromBool(bool value);
  static JsonNodePtr FromNumber(double value);
  static JsonNodePtr FromNumber(float value);
  static JsonNodePtr FromNumber(std::int32_t value);

  // Absent, any JsonNull and any placeholder.
  static bool IsNullLike(const JsonNode* node);
  static std::optional<std::string> ValueOrNull(const JsonNode* node);
  static double ToDoubleOrZero(const JsonNode* node);
  static float ToFloatOrZero(const JsonNode* node);
  static std::int32_t ToIntOrZero(const JsonNode* node);
  static bool ToBoolOrFalse(const JsonNode* node);
  static bool NodeEquals(const JsonNode* a, const JsonNode* b);
  static bool NodeEquals(const JsonNode* a, const core::Variant& b);
  static bool NodeNotEquals(const JsonNode* a, const JsonNode* b) { return !NodeEquals(a, b); }
  static bool NodeNotEquals(const JsonNode* a, const core::Variant& b) { return !NodeEquals(a, b); }

  // The binary form: a JsonFormatError on an unknown tag or nesting beyond
  // kMaxDepth, an EndOfDataError when the data ends early.
  static JsonNodePtr ReadBinary(JsonBinaryReader& reader);
  void WriteBinaryToStream(std::ostream& stream) const;
  // Creates missing folders; an existing file is overwritten from its start
  // but not truncated, so bytes beyond the new content remain.
  void WriteBinaryToFile(const std::filesystem::path& path) const;
  std::string WriteBinaryToBase64() const;
  // Reads one node at the stream's position; the stream is consumed.
  static JsonNodePtr ReadBinaryFromStream(std::istream& stream);
  static JsonNodePtr ReadBinaryFromFile(const std::filesystem::path& path);
  static JsonNodePtr ReadBinaryFromBase64(std::string_view text);

 protected:
  JsonNode() = default;
  JsonNode(const JsonNode&) = delete;
  JsonNode& operator=(const JsonNode&) = delete;
  // A null-like node becomes a new JsonNull: containers hold real nodes only.
  static JsonNodePtr Storable(JsonNodePtr node);
};

class JsonArray final : public JsonNode {
 public:
  JsonArray() = default;
  ~JsonArray() override;

  bool ForceCompact = false;

  JsonNodePtr GetAt(std::int32_t index) override;
  void SetAt(std::int32_t index, JsonNodePtr node) override;
  JsonNodePtr GetByKey(std::string_view key) override;
  void SetByKey(std::string_view key, JsonNodePtr node) override;
  std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
  bool IsArray() const override { return true; }
  void AddWithKey(std::optional<std::string_view> key, JsonNodePtr node) override;
  JsonNodePtr RemoveAt(std::int32_t index) override;
  JsonNodePtr RemoveNode(const JsonNodePtr& node) override;
  std::vector<JsonNodePtr> Children() const override { return items_; }
  void WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const override;
  JsonNodeKind Kind() const override { return JsonNodeKind::Array; }
  std::shared_ptr<JsonArray> AsArrayNode() override;
  void WriteBinary(JsonBinaryWriter& writer) const override;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<JsonNodePtr> items_;
};

class JsonObject final : public JsonNode {
 public:
  struct Entry {
    std::string key;
    JsonNodePtr node;  // null while the slot is free
  };

  JsonObject() = default;
  ~JsonObject() override;

  bool ForceCompact = false;

  JsonNodePtr GetAt(std::int32_t index) override;
  void SetAt(std::int32_t index, JsonNodePtr node) override;
  JsonNodePtr GetByKey(std::string_view key) override;
  void SetByKey(std::string_view key, JsonNodePtr node) override;
  std::int32_t Count() const override { return count_; }
  bool IsObject() const override { return true; }
  // No key gets a fresh random GUID key ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
  void AddWithKey(std::optional<std::string_view> key, JsonNodePtr node) override;
  JsonNodePtr RemoveKey(std::string_view key) override;
  JsonNodePtr RemoveAt(std::int32_t index) override;
  JsonNodePtr RemoveNode(const JsonNodePtr& node) override;
  std::vector<JsonNodePtr> Children() const override;
  void WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const override;
  JsonNodeKind Kind() const override { return JsonNodeKind::Object; }
  std::shared_ptr<JsonObject> AsObjectNode() override;
  void WriteBinary(JsonBinaryWriter& writer) const override;

  // Key and node of each entry, in entry order: insertion order, where a key
  // added after removals takes the most recently freed position.
  class Iterator {
   public:
    Iterator(const Entry* at, const Entry* end) : at_(at), end_(end) { Skip(); }
    const Entry& operator*() const { return *at_; }
    const Entry* operator->() const { return at_; }
    Iterator& operator++() {
      ++at_;
      Skip();
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    void Skip() {
      while (at_ != end_ && !at_->node) ++at_;
    }
    const Entry* at_;
    const Entry* end_;
  };
  Iterator begin() const { return {entries_.data(), entries_.data() + entries_.size()}; }
  Iterator end() const { return {entries_.data() + entries_.size(), entries_.data() + entries_.size()}; }

 private:
  // The slot of the key, or -1.
  std::int32_t Find(std::string_view key) const;
  // The slot of the index-th live entry, or -1.
  std::int32_t SlotAt(std::int32_t index) const;
  void Insert(std::string_view key, JsonNodePtr node);
  void Free(std::int32_t slot);
  // Removes the entry in the slot (none for -1) and gives its node.
  JsonNodePtr Take(std::int32_t slot);

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::vector<Entry> entries_;
  std::vector<std::int32_t> freeSlots_;  // last freed on top
  std::int32_t count_ = 0;
  // Small objects are searched in place; larger ones keep a key index.
  std::unique_ptr<std::unordered_map<std::string, std::int32_t, KeyHash, std::equal_to<>>> index_;
};

class JsonString final : public JsonNode {
 public:
  explicit JsonString(std::string text = {}) : text_(std::move(text)) {}

  bool Equals(const JsonNode* other) const override;
  bool Equals(const core::Variant& plain) const override;
  std::int32_t HashCode() const override;
  std::string GetText() const override { return text_; }
  void SetText(std::string_view text) override { text_.assign(text); }
  bool IsString() const override { return true; }
  void WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const override;
  JsonNodeKind Kind() const override { return JsonNodeKind::String; }
  void WriteBinary(JsonBinaryWriter& writer) const override;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class JsonNumber final : public JsonNode {
 public:
  explicit JsonNumber(double value = 0) : value_(value) {}

  bool Equals(const JsonNode* other) const override;
  bool Equals(const core::Variant& plain) const override;
  std::int32_t HashCode() const override;
  // "%.15G" without locale; NaN, Infinity and -Infinity for the others.
  std::string GetText() const override;
  // Text that is not a number leaves the value as it was.
  void SetText(std::string_view text) override;
  bool IsNumber() const override { return true; }
  void WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const override;
  JsonNodeKind Kind() const override { return JsonNodeKind::Number; }
  double GetDouble() override { return value_; }
  void SetDouble(double value) override { value_ = value; }
  void WriteBinary(JsonBinaryWriter& writer) const override;

 private:
  double value_;
};

class JsonBool final : public JsonNode {
 public:
  explicit JsonBool(bool value = false) : value_(value) {}

  // Equal only to a plain boolean of the same value (never to another node).
  bool Equals(const JsonNode* other) const override;
  bool Equals(const core::Variant& plain) const override;
  std::int32_t HashCode() const override { return value_ ? 1 : 0; }
  // "True" or "False".
  std::string GetText() const override;
  // "true" or "false" in any letter case, white space around; else unchanged.
  void SetText(std::string_view text) override;
  bool IsBoolean() const override { return true; }
  void WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const override;
  JsonNodeKind Kind() const override { return JsonNodeKind::Boolean; }
  bool GetBool() override { return value_; }
  void SetBool(bool value) override { value_ = value; }
  void WriteBinary(JsonBinaryWriter& writer) const override;

 private:
  bool value_;
};

class JsonNull final : public JsonNode {
 public:
  JsonNull() = default;

  bool Equals(const JsonNode* other) const override;
  std::int32_t HashCode() const override { return 0; }
  std::string GetText() const override { return "null"; }
  void SetText(std::string_view) override {}
  bool IsNull() const override { return true; }
  void WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const override;
  JsonNodeKind Kind() const override { return JsonNodeKind::Null; }
  bool GetBool() override { return false; }
  void SetBool(bool) override {}
  void WriteBinary(JsonBinaryWriter& writer) const override;
};

// Stands for a child that does not exist yet (see the top of this file).
// Once it has attached its value it is spent: reads give defaults without
// attaching again, and a further write is an InvalidOperationError (look the
// child up again to change it).
class JsonPlaceholder final : public JsonNode {
 public:
  JsonPlaceholder(JsonNodePtr parent, std::optional<std::string> key)
      : parent_(std::move(parent)), key_(std::move(key)) {}

  bool Equals(const JsonNode* other) const override;
  std::int32_t HashCode() const override { return 0; }
  JsonNodePtr GetAt(std::int32_t index) override;
  void SetAt(std::int32_t index, JsonNodePtr node) override;
  JsonNodePtr GetByKey(std::string_view key) override;
  void SetByKey(std::string_view key, JsonNodePtr node) override;
  void AddWithKey(std::optional<std::string_view> key, JsonNodePtr node) override;
  void Append(JsonNodePtr node) override;
  void WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const override;
  JsonNodeKind Kind() const override { return JsonNodeKind::None; }
  double GetDouble() override;
  void SetDouble(double value) override;
  std::int32_t GetInt() override;
  void SetInt(std::int32_t value) override;
  float GetFloat() override;
  void SetFloat(float value) override;
  bool GetBool() override;
  void SetBool(bool value) override;
  std::shared_ptr<JsonArray> AsArrayNode() override;
  std::shared_ptr<JsonObject> AsObjectNode() override;

  bool pending() const { return parent_ != nullptr; }

 private:
  // Stores `node` in the parent (under the key, or appended) and clears the parent.
  void Attach(JsonNodePtr node);
  void ThrowIfSpent() const;

  JsonNodePtr parent_;
  std::optional<std::string> key_;
};

}  // namespace moon::res
