// Changes to a PDF written as an incremental update: the document's own
// bytes stay as they came, none of its streams decoded or compressed again,
// and after them come the changed and the new objects, a cross-reference
// section for just those and a trailer that points back at the document's.
// A signed document of many megabytes then costs one copy of its bytes
// instead of a rewrite of every stream in it.
#pragma once

// qpdf: no PointerHolder compatibility, std::shared_ptr throughout.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kvq::sim::signing {

class PdfUpdate {
 public:
  // Before any change to `doc`, which qpdf read from `pdf` (the bytes stay
  // alive and unchanged until Finish). nullopt when the document cannot take
  // an update that readers will follow: encrypted, repaired while reading,
  // bytes before its header, or no cross-reference offset at its end.
  static std::optional<PdfUpdate> Begin(QPDF& doc, std::string_view pdf);

  // `object` (an indirect object of the document) changed or is new; every
  // new object it reaches goes into the update with it. Direct objects are
  // written with the indirect object that holds them, so they are skipped.
  void Changed(QPDFObjectHandle object);

  // The document followed by the update; nullopt when reading the document
  // for the changes turned up damage (then only a full rewrite is sound).
  std::optional<std::string> Finish();

 private:
  PdfUpdate(QPDF& doc, std::string_view pdf) : doc_(&doc), pdf_(pdf) {}
  void Reach(QPDFObjectHandle object);
  void Add(QPDFObjectHandle object);

  QPDF* doc_;
  std::string_view pdf_;
  std::size_t previous_xref_ = 0;   // offset of the document's last section
  bool previous_is_stream_ = false;  // that section is a cross-reference stream
  long long size_ = 0;              // the document's /Size
  std::set<QPDFObjGen> original_;
  std::map<QPDFObjGen, QPDFObjectHandle> written_;
};

}  // namespace kvq::sim::signing
