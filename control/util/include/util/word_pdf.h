// Word-to-PDF methods of the control, as plain functions. The conversion
// itself is the device library's; the caller hands it in.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace kvq::util {

struct WordContext {
  int device_number = 0;  // the bound terminal index, part of the temporary names
  // Writes one line to the transaction log (may be empty).
  std::function<void(std::string_view gbk_line)> log;
  // The converter: (Word path, PDF path) -> 0 when the PDF was written.
  std::function<int(const std::string& gbk_word_path, const std::string& gbk_pdf_path)> convert;
};

// TempFilePath (util/file_utils.h) with ".doc" and ".pdf".
std::string TempWordPath(int device_number);
std::string TempPdfPath(int device_number);

// -1: an argument is empty, the Word file does not exist, or no converter;
// -6: PDFPath cannot be created, or a URL WordPath could not be downloaded
// (to TempWordPath, which is left in place); else the converter's result.
int WordToPDF(std::string_view word_path, std::string_view pdf_path, const WordContext& context);

// Base64 of the PDF converted into TempPdfPath; empty on any failure.
// WordPath may be a URL (downloaded) or, when longer than 1024 characters,
// the Word document in Base64; both become TempWordPath, and after a
// successful conversion both temporary files are deleted.
std::string WordToPDFBase64(std::string_view word_path, const WordContext& context);

}  // namespace kvq::util
