// The control's file-transfer methods: upload, delete and list fire their
// events before they return; the asynchronous updates fire theirs from the
// worker's completion.
#include <cstdint>
#include <string>
#include <string_view>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/file_transfer.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

// Dispatch IDs of the events the synchronous methods fire themselves.
constexpr int kOnAfterFileUpload = 20;
constexpr int kOnAfterFileDelete = 21;
constexpr int kOnAfterGetFileList = 22;

// The code goes out twice, first in the event and then as the return value. No branch looks at rc,
// so a failed upload fires the event just as a successful one does.
std::int32_t FileUpload(CKVQCtrl& c, std::string_view FileName) {
  const std::int32_t rc = ops::FileUpload(*c.session(), FileName);
  c.FireEvent(kOnAfterFileUpload, {rc});
  return rc;
}

std::int32_t FileDelete(CKVQCtrl& c, std::string_view FileName) {
  const std::int32_t rc = ops::FileDelete(*c.session(), FileName);
  c.FireEvent(kOnAfterFileDelete, {rc});
  return rc;
}

// Unlike upload and delete, the event carries the list text and no result code; the host gets the
// same text again as the return value.
std::string GetFileList(CKVQCtrl& c) {
  ops::FileListResult list = ops::GetFileList(*c.session());
  c.FireEvent(kOnAfterGetFileList, {list.text});
  return list.text;
}

std::int32_t Update(CKVQCtrl& c) { return ops::Update(*c.session()); }

// Fits the control's completion, which takes a code and result texts, to the updates' callback,
// which has only a code; the empty braces stand for no texts. The completion is made here, before
// the update starts, and held by value, so the callback does not refer to c itself.
ops::UpdateCompletion UpdateEvent(const CKVQCtrl& c) {
  return [done = c.MakeCompletion()](int code) { done(code, {}); };
}

std::int32_t UpdateFile(CKVQCtrl& c, std::string_view FileName, std::int32_t IsShowProgress) {
  return ops::DoUpdateFile(c.session(), FileName, IsShowProgress, UpdateEvent(c));
}

std::int32_t UpdateFileEx(CKVQCtrl& c, std::string_view FileName, std::int32_t IsShowProgress) {
  return ops::DoUpdateFileEx(c.session(), FileName, IsShowProgress, UpdateEvent(c));
}

std::string GetTemplateVer(CKVQCtrl& c) {
  std::string version;
  // The code is dropped explicitly because the method can return only text; version starts empty
  // and goes back as the operation left it.
  static_cast<void>(ops::GetTemplateVer(*c.session(), &version));
  return version;
}

std::int32_t UpdateTemplate(CKVQCtrl& c, std::string_view Template) {
  return ops::UpdateTemplate(*c.session(), Template);
}

KVQ_REGISTER_METHOD(KVQ_FileUpload, FileUpload);
KVQ_REGISTER_METHOD(KVQ_FileDelete, FileDelete);
KVQ_REGISTER_METHOD(KVQ_GetFileList, GetFileList);
KVQ_REGISTER_METHOD(KVQ_Update, Update);
KVQ_REGISTER_METHOD(DoKVQ_UpdateFile, UpdateFile);
KVQ_REGISTER_METHOD(DoKVQ_UpdateFileEx, UpdateFileEx);
KVQ_REGISTER_METHOD(KVQ_GetTemplateVer, GetTemplateVer);
KVQ_REGISTER_METHOD(KVQ_UpdateTemplate, UpdateTemplate);

}  // namespace
