// Local utilities of the library: Base64 to file, Word to PDF and the HTTP
// form upload. None of them touches the terminal.
#include <string>

#include "common/result_codes.h"
#include "library.h"
#include "platform/fs.h"
#include "platform/ui.h"
#include "util/busy_window.h"
#include "util/file_utils.h"
#include "util/http.h"
#include "util/http_utils.h"
#include "word_to_pdf/word_to_pdf.h"

using kvq::dll::Arg;

extern "C" {

// Base64ToFile
KVQDLL_API int KVQDll_33(const char* base64, const char* file_name) {
  return kvq::util::Base64ToFile(Arg(base64), Arg(file_name));
}

// Word to PDF: the converter the control uses as well.
KVQDLL_API int KVQDll_45(const char* word_path, const char* pdf_path) {
  return KvqWordToPdf(word_path, pdf_path);
}

// sUpLoadImageEx3: every "|"-joined file goes to server:port/object with the
// form text, stopping at the first failure; the answers, joined by "|", fill
// the caller's 4096 bytes. 0 when every file was uploaded; -1 without a file
// or server name; -6 when a file does not exist; -4 when an upload failed.
KVQDLL_API int KVQDll_65(const char* file_name, const char* server_name, int port,
                         const char* object_name, const char* upload_data, int wait_ui,
                         int result_ui, char* respond_4096) {
  kvq::dll::CopyToBuffer("", respond_4096, KVQDLL_RESPOND_BUFFER);
  if (Arg(file_name).empty() || Arg(server_name).empty()) return kvq::kErrInvalidArg;
  std::string answers;
  int rc = kvq::kOk;
  {
    kvq::util::BusyWindow busy(wait_ui != 0);
    bool first = true;
    for (std::string_view path : kvq::util::SplitFileList(Arg(file_name))) {
      if (!kvq::plat::FileExists(path)) {
        rc = kvq::kErrLocalFile;
        break;
      }
      kvq::util::UploadRequest request;
      request.gbk_file_path = path;
      request.server = Arg(server_name);
      request.port = port;
      request.object = Arg(object_name);
      request.gbk_data = Arg(upload_data);
      kvq::util::UploadResult result = kvq::util::UploadFile(request);
      if (!first) answers += '|';
      answers += result.answer;
      first = false;
      if (!result.ok) {
        rc = kvq::kErrSend;
        break;
      }
    }
    if (result_ui != 0) {
      const bool ok = rc == kvq::kOk;
      kvq::plat::MessageBox(ok ? "上传成功" : "上传失败", "错误信息",
                            ok ? kvq::plat::kMbIconInformation : kvq::plat::kMbIconError);
    }
  }
  kvq::dll::CopyToBuffer(answers, respond_4096, KVQDLL_RESPOND_BUFFER);
  return rc;
}

}  // extern "C"
