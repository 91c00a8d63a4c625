/*
 * Appends a set of changed objects to a PDF whose own bytes are copied untouched. Begin has to run
 * before any edit, because the object ids it records are how Reach later tells new objects from
 * the document's own. Changed follows an object's references at the moment of the call, so it
 * belongs after the edit, while the text of each object is produced only in Finish. Finish notes
 * the offset of each object as it appends it and builds the cross-reference section from those
 * offsets.
 */
#include "defaults/pdf_update.h"

#include <qpdf/Buffer.hh>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace kvq::sim::signing {

namespace {

bool IsPdfSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The offset after the document's last "startxref", if it is a number
// inside the document.
std::optional<std::size_t> LastXrefOffset(std::string_view pdf) {
  // Each incremental update ends with its own startxref, so the last one describes the document's
  // current state.
  const std::size_t key = pdf.rfind("startxref");
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t at = key + 9;
  while (at < pdf.size() && IsPdfSpace(pdf[at])) ++at;
  std::uint64_t offset = 0;
  const std::size_t digits = at;
  // Eighteen digits stay below 10^18, so the 64-bit sum cannot wrap.
  while (at < pdf.size() && pdf[at] >= '0' && pdf[at] <= '9' && at - digits < 18) {
    offset = offset * 10 + static_cast<std::uint64_t>(pdf[at] - '0');
    ++at;
  }
  if (at == digits || offset >= pdf.size()) return std::nullopt;
  return static_cast<std::size_t>(offset);
}

// Consecutive object numbers as (first, count), the shape both kinds of
// cross-reference section list their entries in.
std::vector<std::pair<int, int>> Runs(const std::map<int, std::pair<std::size_t, int>>& entries) {
  // The map is sorted by object number, so one pass is enough: 3, 4 and 7 give (3,2) and (7,1).
  std::vector<std::pair<int, int>> runs;
  for (const auto& [id, entry] : entries) {
    if (!runs.empty() && runs.back().first + runs.back().second == id) {
      ++runs.back().second;
    } else {
      runs.emplace_back(id, 1);
    }
  }
  return runs;
}

// Most significant byte first, as cross-reference streams want it: 258 in two bytes is 01 02.
void PutBigEndian(std::string* out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::optional<PdfUpdate> PdfUpdate::Begin(QPDF& doc, std::string_view pdf) {
  if (doc.isEncrypted() || doc.anyWarnings() || pdf.rfind("%PDF-", 0) != 0) return std::nullopt;
  const std::optional<std::size_t> xref = LastXrefOffset(pdf);
  QPDFObjectHandle size = doc.getTrailer().getKey("/Size");
  if (!xref || !size.isInteger() || size.getIntValue() < 1) return std::nullopt;
  PdfUpdate u(doc, pdf);
  u.previous_xref_ = *xref;
  // A classic table opens with the word "xref"; anything else is taken for a stream object such as
  // "12 0 obj". LastXrefOffset only returns offsets inside the document, so compare does not
  // throw.
  u.previous_is_stream_ = pdf.compare(*xref, 4, "xref") != 0;
  u.size_ = size.getIntValue();
  for (const auto& [og, entry] : doc.getXRefTable()) u.original_.insert(og);
  return u;
}

void PdfUpdate::Changed(QPDFObjectHandle object) {
  if (!object.isIndirect()) return;
  Add(object);
}

void PdfUpdate::Add(QPDFObjectHandle object) {
  // An object already collected ends the walk here, which also stops two new objects that refer to
  // each other from recursing forever.
  if (!written_.emplace(object.getObjGen(), object).second) return;
  // Only a stream's dictionary can hold references; its bytes are copied as they are in Finish.
  Reach(object.isStream() ? object.getDict() : object);
}

// Follows what `object` holds: direct parts, and indirect objects that the
// document did not have (its own are written only when they changed).
void PdfUpdate::Reach(QPDFObjectHandle object) {
  auto visit = [this](QPDFObjectHandle item) {
    if (!item.isIndirect()) return Reach(item);
    // Stopping at the document's own objects keeps the update small: a page's /Parent would
    // otherwise pull in the whole page tree.
    if (original_.count(item.getObjGen()) == 0) Add(item);
  };
  if (object.isDictionary()) {
    for (auto& [key, item] : object.ditems()) visit(item);
  } else if (object.isArray()) {
    for (auto& item : object.aitems()) visit(item);
  }
}

std::optional<std::string> PdfUpdate::Finish() {
  std::string out;
  out.reserve(pdf_.size() + 64 * 1024);
  out.append(pdf_);
  if (out.back() != '\n' && out.back() != '\r') out.push_back('\n');

  // Object number -> (offset, generation).
  std::map<int, std::pair<std::size_t, int>> entries;
  long long size = size_;
  for (auto& [og, object] : written_) {
    // Taken before the object's header is appended, since a cross-reference entry must point at
    // the object number itself.
    entries[og.getObj()] = {out.size(), og.getGen()};
    size = std::max<long long>(size, og.getObj() + 1LL);
    out += std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n";
    if (object.isStream()) {
      // The stream's bytes as they are held, filters and all: copied, never
      // decoded or compressed again.
      std::shared_ptr<Buffer> raw = object.getRawStreamData();
      // The copy lets /Length change in the output without editing the dictionary that the
      // document still holds.
      QPDFObjectHandle dict = object.getDict().shallowCopy();
      dict.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(raw->getSize())));
      out += dict.unparse();
      out += "\nstream\n";
      out.append(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
      out += "\nendstream";
    } else {
      out += object.unparseResolved();
    }
    out += "\nendobj\n";
  }
  // qpdf reads objects when they are first needed, so the loop above can raise warnings that Begin
  // could not see.
  if (doc_->anyWarnings()) return std::nullopt;

  // The new trailer: the document's, less what described its own last
  // section, pointing back at that section.
  QPDFObjectHandle trailer = doc_->getTrailer().shallowCopy();
  // When the last section is a stream, its dictionary serves as the trailer. A /Filter left over
  // from it would make readers try to decode the plain rows written below.
  for (const char* key : {"/Prev", "/XRefStm", "/Type", "/W", "/Index", "/Filter", "/DecodeParms",
                          "/Length"}) {
    trailer.removeKey(key);
  }
  trailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(static_cast<long long>(previous_xref_)));

  const std::size_t xref_at = out.size();
  char line[32];
  if (!previous_is_stream_) {
    trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(size));
    out += "xref\n";
    for (const auto& [first, count] : Runs(entries)) {
      out += std::to_string(first) + " " + std::to_string(count) + "\n";
      for (int id = first; id < first + count; ++id) {
        const auto& [offset, gen] = entries[id];
        // The format demands entries of exactly 20 bytes, hence the zero padding and the space
        // before the newline.
        std::snprintf(line, sizeof line, "%010zu %05d n \n", offset, gen);
        out += line;
      }
    }
    out += "trailer\n" + trailer.unparse() + "\n";
  } else {
    // A document whose last section is a cross-reference stream gets one
    // too: the section lists itself.
    const int self = static_cast<int>(size);
    entries[self] = {xref_at, 0};
    size += 1;
    std::string rows;
    QPDFObjectHandle index = QPDFObjectHandle::newArray();
    for (const auto& [first, count] : Runs(entries)) {
      index.appendItem(QPDFObjectHandle::newInteger(first));
      index.appendItem(QPDFObjectHandle::newInteger(count));
      for (int id = first; id < first + count; ++id) {
        const auto& [offset, gen] = entries[id];
        // One row is 11 bytes: type 1 (in use), the offset and the generation. The widths must
        // match /W below.
        PutBigEndian(&rows, 1, 1);
        PutBigEndian(&rows, offset, 8);
        PutBigEndian(&rows, static_cast<std::uint64_t>(gen), 2);
      }
    }
    trailer.replaceKey("/Type", QPDFObjectHandle::newName("/XRef"));
    trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(size));
    trailer.replaceKey("/Index", index);
    trailer.replaceKey("/W", QPDFObjectHandle::parse("[1 8 2]"));
    trailer.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(rows.size())));
    out += std::to_string(self) + " 0 obj\n" + trailer.unparse() + "\nstream\n";
    out += rows;
    out += "\nendstream\nendobj\n";
  }
  out += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

}  // namespace kvq::sim::signing
