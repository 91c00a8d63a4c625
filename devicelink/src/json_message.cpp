/*
 * Builds and reads JSON objects on top of RapidJSON, behind an Impl that owns the document. The
 * document is an object from the start, and a failed parse puts an empty one in its place, so
 * adding and looking up have an object to work on. Names and texts given to the Add methods are
 * copied into the document, and ToText walks it through GbkTextWriter. The getters return a
 * default instead of failing.
 */
#include "devicelink/json_message.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/json_escape.h"

namespace kvq {
namespace {

// The compact writer, with texts escaped by the system's GBK rule instead of
// the library's byte-wise one (which would escape a 0x5C trail byte and so
// break the character in two).
class GbkTextWriter {
 public:
  explicit GbkTextWriter(rapidjson::StringBuffer& buffer) : out_(buffer) {}
  bool Null() { return out_.Null(); }
  bool Bool(bool b) { return out_.Bool(b); }
  bool Int(int i) { return out_.Int(i); }
  bool Uint(unsigned u) { return out_.Uint(u); }
  bool Int64(std::int64_t i) { return out_.Int64(i); }
  bool Uint64(std::uint64_t u) { return out_.Uint64(u); }
  bool Double(double d) { return out_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return out_.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return Text(s, n); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return Text(s, n); }
  bool StartObject() { return out_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { return out_.EndObject(n); }
  bool StartArray() { return out_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return out_.EndArray(n); }

 private:
  // RawValue lets the library's writer still place commas and colons while the quoted text passes
  // through as it is, without being escaped a second time.
  bool Text(const char* s, rapidjson::SizeType n) {
    text_.assign(1, '"');
    AppendJsonEscaped(text_, std::string_view(s, n), nullptr, JsonHexCase::kUpper);
    text_.push_back('"');
    return out_.RawValue(text_.data(), text_.size(), rapidjson::kStringType);
  }
  rapidjson::Writer<rapidjson::StringBuffer> out_;
  std::string text_;
};

}  // namespace

struct JsonMessage::Impl {
  rapidjson::Document doc;
  Impl() { doc.SetObject(); }

  // The key only refers to `name`, without a copy, and the first member of that name is returned.
  const rapidjson::Value* Find(std::string_view name) const {
    if (!doc.IsObject()) return nullptr;
    rapidjson::Value key(rapidjson::StringRef(name.data(), static_cast<rapidjson::SizeType>(name.size())));
    auto it = doc.FindMember(key);
    return it == doc.MemberEnd() ? nullptr : &it->value;
  }

  // A default-constructed string_view has a null data pointer, which the JSON
  // library refuses even with length 0.
  static const char* Chars(std::string_view text) { return text.data() ? text.data() : ""; }

  // AddMember appends without looking for the name, so a name added twice stands twice in ToText
  // while Find sees the first.
  void Add(std::string_view name, rapidjson::Value&& value) {
    rapidjson::Value key(Chars(name), static_cast<rapidjson::SizeType>(name.size()), doc.GetAllocator());
    doc.AddMember(key, value, doc.GetAllocator());
  }
};

JsonMessage::JsonMessage() : impl_(std::make_unique<Impl>()) {}
JsonMessage::~JsonMessage() = default;
// A moved-from message has no Impl left and must be assigned to before any other use.
JsonMessage::JsonMessage(JsonMessage&&) noexcept = default;
JsonMessage& JsonMessage::operator=(JsonMessage&&) noexcept = default;

void JsonMessage::AddInt(std::string_view name, int value) {
  impl_->Add(name, rapidjson::Value(value));
}

void JsonMessage::AddString(std::string_view name, std::string_view text) {
  rapidjson::Value v(Impl::Chars(text), static_cast<rapidjson::SizeType>(text.size()), impl_->doc.GetAllocator());
  impl_->Add(name, std::move(v));
}

void JsonMessage::AddBool(std::string_view name, bool value) {
  impl_->Add(name, rapidjson::Value(value));
}

std::string JsonMessage::ToText() const {
  rapidjson::StringBuffer buffer;
  GbkTextWriter writer(buffer);
  impl_->doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Strings are copied out of `text`, so the message does not depend on it afterwards. A failure
// also discards what the message held before.
bool JsonMessage::Parse(std::string_view text) {
  rapidjson::Document parsed;
  rapidjson::MemoryStream ms(text.data(), text.size());
  // The iterative parser keeps its own heap stack instead of recursing.
  parsed.ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(ms);
  if (parsed.HasParseError() || !parsed.IsObject()) {
    impl_ = std::make_unique<Impl>();
    return false;
  }
  impl_->doc.Swap(parsed);
  return true;
}

// Decodes within `text` and keeps pointers into it: the string must stay alive and unchanged as
// long as the message is read, and its content may be altered even on failure. Parsing ends at the
// first zero byte.
bool JsonMessage::ParseInPlace(std::string& text) {
  rapidjson::Document parsed;
  parsed.ParseInsitu<rapidjson::kParseIterativeFlag>(text.data());
  if (parsed.HasParseError() || !parsed.IsObject()) {
    impl_ = std::make_unique<Impl>();
    return false;
  }
  impl_->doc.Swap(parsed);
  return true;
}

bool JsonMessage::Has(std::string_view name) const { return impl_->Find(name) != nullptr; }

bool JsonMessage::HasInt(std::string_view name) const {
  const rapidjson::Value* v = impl_->Find(name);
  return v != nullptr && v->IsInt();
}

std::string JsonMessage::GetString(std::string_view name) const {
  const rapidjson::Value* v = impl_->Find(name);
  if (v == nullptr || !v->IsString()) return {};
  // Taken by length, so a zero byte inside the text does not cut it.
  return std::string(v->GetString(), v->GetStringLength());
}

int JsonMessage::GetInt(std::string_view name) const {
  const rapidjson::Value* v = impl_->Find(name);
  // -1 also stands for a number that does not fit an int, such as 3000000000, or one written as
  // 2.0; HasInt tells a real -1 apart.
  if (v == nullptr || !v->IsInt()) return -1;
  return v->GetInt();
}

bool JsonMessage::GetBool(std::string_view name) const {
  const rapidjson::Value* v = impl_->Find(name);
  return v != nullptr && v->IsTrue();
}

}  // namespace kvq
