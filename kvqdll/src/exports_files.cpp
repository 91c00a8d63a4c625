// File transfer, terminal update and the terminal's template: the operations
// of the control's KVQ_FileUpload family, on the library's session.
#include "common/result_codes.h"
#include "library.h"
#include "ops/file_transfer.h"

using kvq::DeviceSession;
using kvq::dll::Arg;
using kvq::dll::Library;

extern "C" {

// KVQ_FileUpload
KVQDLL_API int KVQDll_5(const char* file_name) {
  // The file is read, decoded or downloaded before the library's turn.
  Library& lib = Library::Get();
  kvq::ops::UploadArg upload = Arg(file_name);
  return lib.Exchange([&] { static_cast<void>(upload.Load(*lib.session())); },
                      [&](DeviceSession& s) { return kvq::ops::FileUpload(s, upload); });
}

// KVQ_FileDelete
KVQDLL_API int KVQDll_6(const char* file_name) {
  return Library::Get().Exchange(
      [&](DeviceSession& s) { return kvq::ops::FileDelete(s, Arg(file_name)); });
}

// KVQ_GetFileList: the list in the caller's buffer of `size` bytes.
KVQDLL_API int KVQDll_7(char* list, int size) {
  const std::size_t room = size > 0 ? static_cast<std::size_t>(size) : 0;
  kvq::dll::CopyToBuffer("", list, room);
  return Library::Get().Exchange([&](DeviceSession& s) {
    kvq::ops::FileListResult r = kvq::ops::GetFileList(s);
    kvq::dll::CopyToBuffer(r.text, list, room);
    return r.code;
  });
}

// KVQ_GetTemplateVer: the version text in the caller's large buffer.
KVQDLL_API int KVQDll_115(char* version_large) {
  kvq::dll::CopyToBuffer("", version_large, KVQDLL_LARGE_BUFFER);
  return Library::Get().Exchange([&](DeviceSession& s) {
    std::string version;
    const int rc = kvq::ops::GetTemplateVer(s, &version);
    kvq::dll::CopyToBuffer(version, version_large, KVQDLL_LARGE_BUFFER);
    return rc;
  });
}

// KVQ_UpdateTemplate
KVQDLL_API int KVQDll_116(const char* template_json) {
  return Library::Get().Exchange(
      [&](DeviceSession& s) { return kvq::ops::UpdateTemplate(s, Arg(template_json)); });
}

// DoKVQ_UpdateFile: the callback gets the update's result.
KVQDLL_API int KVQDll_133(const char* file_name, int show_progress, KVQDllCallbackA cb) {
  Library& lib = Library::Get();
  return lib.StartOperation([&] {
    return kvq::ops::DoUpdateFile(lib.session(), Arg(file_name), show_progress, [cb](int code) {
      if (cb != nullptr) cb(code);
    });
  });
}

}  // extern "C"
