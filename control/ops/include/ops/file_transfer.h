// Files on the terminal (upload, delete, list), the terminal's software
// update (interactive, and asynchronous with a completion), and the template
// the terminal keeps for its camera functions.
//
// The functions know nothing of their host: the control and the device
// library both call them with their session. Everything but the asynchronous
// update runs on the caller's thread and returns its result; long transfers
// show the progress window (ops/progress_window.h) as the rules below say.
// Texts are GBK.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/device_session.h"
#include "devicelink/packet.h"

namespace kvq::ops {

// An upload over USB HID whose payload is larger than this shows the progress window.
inline constexpr std::size_t kUploadWindowPayload = 0x200000;
// An interactive update whose payload is larger than this shows the progress window.
inline constexpr std::size_t kUpdateWindowPayload = 102400;
// The interactive update's TCP sender answers after every piece of this size.
inline constexpr std::size_t kUpdatePieceSize = 0x100000;
// The asynchronous update reads one answer report after this many reports.
inline constexpr int kUpdateReportsPerAnswer = 50;
// A list reply this long or longer cannot be the terminal's list (-10).
inline constexpr std::size_t kFileListLimit = 1024;
// The template version text is accepted up to this size.
inline constexpr std::size_t kTemplateVersionLimit = 0x500000;

// ---- names and payloads

// Upload format by the text the name contains: ".jpg"/".png" 0, ".mp4"/".MP4" 2;
// nullopt for anything else.
std::optional<int> UploadFormat(std::string_view file_name);
// Update type by the extension the path contains (".apk" 0, ".zip" 1,
// ".sys" 2, ".bin" 3; when several occur the later row of that list wins);
// nullopt for none.
std::optional<int> UpdateType(std::string_view path);
// The file name with its extension and without its directory.
std::string BaseName(std::string_view path);
// Does an update of this type restart the terminal (".apk", ".sys")?
bool UpdateRestartsTerminal(int type);

// A transfer request (upload, update) built once: the JSON item, then the
// file item, read straight from the file into the frame. 0, or -6 when the
// file cannot be read whole or the request would not fit its length fields.
[[nodiscard]] int BuildTransferFrame(std::string_view json, const std::string& gbk_file_path,
                                     std::uint64_t file_size, FrameBuffer* frame);
// Opens the file and takes its size: 0, or -6 ("文件为空" logged for an empty file).
[[nodiscard]] int MeasureTransferFile(DeviceSession& session, const std::string& gbk_path,
                                      std::uint64_t* size);

// util::TempFilePath(bound index, ".jpg"): the name the terminal is
// given for an upload that came as Base64 or URL.
std::string UploadTempPath();

// An upload's FileName and the file made of it: Base64 data decoded, a URL
// downloaded, a file read, all in memory, with the name and format the
// terminal is told. It loads once and keeps its result, as a signing's
// document does (DocumentArg): the device library loads it before it takes
// its turn with the terminal, the upload itself after its link check. Copies
// share the one file; the text is the caller's and must outlive the call.
class UploadArg {
 public:
  UploadArg(std::string_view text);  // NOLINT: every upload argument is a text
  UploadArg(const std::string& text) : UploadArg(std::string_view(text)) {}  // NOLINT
  UploadArg(const char* text) : UploadArg(std::string_view(text)) {}  // NOLINT

  std::string_view text() const { return state_->text; }
  // 0; -1 for a short path without a known format; -6 when the file cannot be had
  // ("文件为空" logged for an empty one). Later calls give the first result.
  [[nodiscard]] int Load(DeviceSession& session);
  const std::vector<std::uint8_t>& bytes() const { return state_->bytes; }
  const std::string& name() const { return state_->name; }  // the terminal's pFilename
  int format() const { return state_->format; }

 private:
  struct State {
    std::string_view text;
    std::optional<int> result;
    std::vector<std::uint8_t> bytes;
    std::string name;
    int format = 0;
  };
  std::shared_ptr<State> state_;
};

// ---- synchronous operations

// FileName, by its length: shorter than 1024 characters, a path whose name
// carries the format (".jpg", ".png" 0; ".mp4", ".MP4" 2; else -1); exactly
// 1024, a URL with a server name (downloaded) or else a path, both sent with
// format 0; longer, Base64 data (format 0). 0 or an error code.
int FileUpload(DeviceSession& session, UploadArg file_name);
// FileName exactly as the terminal lists it.
int FileDelete(DeviceSession& session, std::string_view file_name);

struct FileListResult {
  int code = 0;
  std::string text;  // the list as the terminal wrote it; empty on failure
};
FileListResult GetFileList(DeviceSession& session);

// The interactive update: asks for the file with the file-open dialog, sends
// it (tag 10) and shows progress. 0 or an error code; -1 when the dialog was
// cancelled.
int Update(DeviceSession& session);

// The template on the signature-command channel (USB HID).
// 0 and the version text (GBK), or the error code and an empty text.
int GetTemplateVer(DeviceSession& session, std::string* version);
int UpdateTemplate(DeviceSession& session, std::string_view template_json);

// ---- asynchronous update

using UpdateCompletion = std::function<void(int code)>;
// FileName: a local path (type by its extension) or a URL (downloaded, type 0).
// IsShowProgress != 0 shows the progress window. Returns 0 once the worker
// runs (the completion then follows once); -7 while an update of this
// session runs, -3 when the terminal is not attached over USB, -1 when no
// thread starts. DoUpdateFile sends tag 10, DoUpdateFileEx tag 66.
int DoUpdateFile(const std::shared_ptr<DeviceSession>& session, std::string_view file_name,
                 int show_progress, UpdateCompletion done);
int DoUpdateFileEx(const std::shared_ptr<DeviceSession>& session, std::string_view file_name,
                   int show_progress, UpdateCompletion done);

}  // namespace kvq::ops
