// The file, encoding and digest methods of the control, as plain functions.
// Paths and texts are GBK; results are the control's codes (0, -1, -6) or
// texts that are empty on failure.
#pragma once
#include <string>
#include <string_view>

namespace kvq::util {

// Base64 of the whole file; empty when it cannot be opened, is not a regular
// file (plat::OpenRegularFile), is larger than kMaxFileBytes, or is empty.
std::string GetFileBase64(std::string_view gbk_file_full_name);

// Decodes with the lenient text decoder and makes the bytes the file's whole
// content in one step (WriteWholeFile). -1: Base64 empty (nothing created);
// -6: the file cannot be created or written, and an old file keeps its content.
int Base64ToFile(std::string_view base64, std::string_view gbk_file_name);

// Writes the bytes of Content exactly (no terminator, no conversion).
// -1: Content or FileName empty; -6: the file cannot be created or written.
int WriteFile(std::string_view content, std::string_view gbk_file_name);

// 0 when the file was deleted, -6 otherwise.
int DeleteLocalFile(std::string_view gbk_file_name);

// The temporary file the control and its operations make for terminal
// `device_number` in the public folder: "C:\Users\Public\TestTemp<n>" and
// the extension, given with its dot (".jpg"). One name per terminal and kind,
// so two terminals' files never meet and a kind's next file replaces its last.
std::string TempFilePath(int device_number, std::string_view extension);

// The file's MD5 as 32 lower-case hexadecimal digits; empty when the file
// cannot be opened or is empty.
std::string GetFileMd5(std::string_view gbk_file_name);

}  // namespace kvq::util
