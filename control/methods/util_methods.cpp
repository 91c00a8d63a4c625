// The control's local utility methods: files, Base64, MD5, HTTP transfers,
// images and Word-to-PDF, adapted from kvq_util.
#include <cstdint>
#include <string>

#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "devicelink/hid_endpoint.h"
#include "util/file_utils.h"
#include "util/http_utils.h"
#include "util/image_utils.h"
#include "util/word_pdf.h"
#include "kvqdll/kvqdll.h"

namespace {

using kvq::CKVQCtrl;

// Hands the host's arguments to the helpers in kvq::util and returns their results directly. The
// control is needed only by UpLoadImageEx3, which fires an event with it, and by the two Word
// conversions, which take its session for logging; the other methods leave the parameter unnamed.
// PrintImage and the conversions also read the bound terminal's index at the time of the call.
// Files are named by paths and binary data travels as text, so the strings pass through unchanged.
std::string GetFileBase64(CKVQCtrl&, const std::string& FileFullName) {
  return kvq::util::GetFileBase64(FileFullName);
}

std::int32_t Base64ToFile(CKVQCtrl&, const std::string& Base64, const std::string& FileName) {
  return kvq::util::Base64ToFile(Base64, FileName);
}

std::int32_t WriteFile(CKVQCtrl&, const std::string& Content, const std::string& FileName) {
  return kvq::util::WriteFile(Content, FileName);
}

std::int32_t DeleteLocalFile(CKVQCtrl&, const std::string& FileName) {
  return kvq::util::DeleteLocalFile(FileName);
}

std::string GetFileMd5(CKVQCtrl&, const std::string& FileName) {
  return kvq::util::GetFileMd5(FileName);
}

// The source comes first in both transfers: URL then file here, file then URL in HttpFileUpload.
// Both are strings, so a swap would compile.
std::int32_t HttpDownloadFile(CKVQCtrl&, const std::string& URL, const std::string& FileName) {
  return kvq::util::HttpDownloadFile(URL, FileName);
}

std::int32_t HttpFileUpload(CKVQCtrl&, const std::string& FileName, const std::string& URL) {
  return kvq::util::HttpFileUpload(FileName, URL);
}

std::string UpLoadImageEx3(CKVQCtrl& ctrl, const std::string& FileName, const std::string& serverName,
                           std::int32_t usPort, const std::string& objectName,
                           const std::string& upLoadData, std::int32_t bWaitUI, std::int32_t bRetUI) {
  // The reply can reach the host in two ways: as this method's return value and through the
  // callback, which fires the event. The callback holds the control by reference, so it must not
  // be called after the control is gone.
  return kvq::util::sUpLoadImageEx3(
      FileName, serverName, usPort, objectName, upLoadData, bWaitUI, bRetUI,
      [&ctrl](const std::string& respond) {
        // The event's ID is looked up by name in the interface table and not fixed here; if the
        // table has no such event, the reply is not fired.
        if (const kvq::EventInfo* event = kvq::FindEvent("OnAftersUpLoadImageEx3")) {
          ctrl.FireEvent(event->dispid, {respond});
        }
      });
}

std::string CombineImage(CKVQCtrl&, const std::string& Image1, const std::string& Image2,
                         std::int32_t Mode) {
  return kvq::util::CombineImage(Image1, Image2, Mode);
}

std::string MixImage(CKVQCtrl&, const std::string& SignName, const std::string& FingerPrint) {
  return kvq::util::MixImage(SignName, FingerPrint);
}

std::int32_t CompressImage(CKVQCtrl&, const std::string& SrcFileName, std::int32_t Rate,
                           const std::string& DestFileName) {
  return kvq::util::CompressImage(SrcFileName, Rate, DestFileName);
}

// The index is read afresh for each print, so a changed binding takes effect on the next call.
std::int32_t PrintImage(CKVQCtrl&, const std::string& FileName) {
  return kvq::util::PrintImage(FileName, kvq::BoundTerminalIndex());
}

std::string PNGToBMP(CKVQCtrl&, const std::string& PNG) { return kvq::util::PNGToBMP(PNG); }

// Gathers what the converter needs from the control, so that the util code does not have to know
// the control: a device number, a log function and the conversion itself.
kvq::util::WordContext WordContextOf(CKVQCtrl& ctrl) {
  kvq::util::WordContext context;
  context.device_number = kvq::BoundTerminalIndex();
  // The log function captures this shared pointer by value, so the session stays alive as long as
  // the context or a copy of its log function does, even if the control lets go of it.
  std::shared_ptr<kvq::DeviceSession> session = ctrl.session();
  context.log = [session](std::string_view line) { session->LogText(line); };
  // The device library's converter (export 45), the same one its hosts get.
  context.convert = [](const std::string& word, const std::string& pdf) {
    // The paths are passed as C strings that are valid only during this call, and a path is cut at
    // an embedded null character.
    return KVQDll_45(word.c_str(), pdf.c_str());
  };
  return context;
}

// Builds a new context for each conversion, as WordToPDFBase64 does, so the index and session are
// those current at the call.
std::int32_t WordToPDF(CKVQCtrl& ctrl, const std::string& WordPath, const std::string& PDFPath) {
  return kvq::util::WordToPDF(WordPath, PDFPath, WordContextOf(ctrl));
}

std::string WordToPDFBase64(CKVQCtrl& ctrl, const std::string& WordPath) {
  return kvq::util::WordToPDFBase64(WordPath, WordContextOf(ctrl));
}

KVQ_REGISTER_METHOD(GetFileBase64, GetFileBase64);
KVQ_REGISTER_METHOD(Base64ToFile, Base64ToFile);
KVQ_REGISTER_METHOD(WriteFile, WriteFile);
KVQ_REGISTER_METHOD(DeleteLocalFile, DeleteLocalFile);
KVQ_REGISTER_METHOD(GetFileMd5, GetFileMd5);
KVQ_REGISTER_METHOD(HttpDownloadFile, HttpDownloadFile);
KVQ_REGISTER_METHOD(HttpFileUpload, HttpFileUpload);
// The public name starts with a lowercase s that the function's name lacks; the host must use it
// as registered.
KVQ_REGISTER_METHOD(sUpLoadImageEx3, UpLoadImageEx3);
KVQ_REGISTER_METHOD(CombineImage, CombineImage);
KVQ_REGISTER_METHOD(MixImage, MixImage);
KVQ_REGISTER_METHOD(CompressImage, CompressImage);
KVQ_REGISTER_METHOD(PrintImage, PrintImage);
KVQ_REGISTER_METHOD(PNGToBMP, PNGToBMP);
KVQ_REGISTER_METHOD(WordToPDF, WordToPDF);
KVQ_REGISTER_METHOD(WordToPDFBase64, WordToPDFBase64);

}  // namespace
