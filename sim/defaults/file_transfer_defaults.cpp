// The terminal's files, software update and template: uploads (13) land in a
// file store that the list (15) shows and the delete (14) empties; updates
// (10, 66) are taken, and after new software (".apk", ".sys": types 0 and 2)
// the terminal restarts, dropping its TCP connection; the template's version
// (0x3E) and its replacement (0x3F) travel on the signature-command channel.
//
// Chunk answers come from the tag profiles (one answer per report for the
// upload and the delete, per 1 MiB piece or per 50 reports for the updates);
// a request the terminal cannot take turns its last answer into a failure.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "defaults/defaults.h"
#include "defaults/id_card_defaults.h"
#include "devicelink/report_markers.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "platform/text.h"
#include "sim/handler_registry.h"
#include "sim/request.h"
#include "sim/responder.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim {
namespace {

// The terminal's answer to the last piece of an update over TCP.
constexpr std::uint8_t kUpdateDone = 0x0A;
// Update types after which the terminal restarts with its new software.
constexpr int kTypeApk = 0;
constexpr int kTypeSys = 2;
// Names in the list text are separated by this.
constexpr char kListSeparator = ';';

struct FileStore {
  std::mutex mutex;
  std::map<std::string, std::size_t> files;  // name -> size, listed in name order
  std::string template_version = "V1.0.0";
  std::string template_json;                 // the template last taken (UTF-8)
  int updates = 0;
};

// The JSON and the file of a transfer request, or nullopt when the payload
// is not one.
struct Transfer {
  JsonMessage json;
  std::size_t file_size = 0;
};
std::optional<Transfer> ParseTransfer(const Request& q) {
  SignRequestView items;
  Transfer t;
  if (!ParseSignRequest(q.text(), &items) || items.trailing != 0 || !t.json.Parse(items.json))
    return std::nullopt;
  t.file_size = items.document.size();
  return t;
}

void Refuse(Responder& a, std::string_view what, std::string_view message) {
  a.Log(std::string(what) + " refused: " + std::string(message));
  if (a.chunk_answer_pending()) a.SetChunkAnswer(ChunkAnswer::Failure(std::string(message)));
}

void TakeUpload(const Request& q, Responder& a) {
  std::optional<Transfer> t = ParseTransfer(q);
  if (!t) return Refuse(a, "upload", "bad request");
  const std::string name = t->json.GetString("pFilename");
  const int format = t->json.GetInt("format");
  if (name.empty() || (format != 0 && format != 2)) return Refuse(a, "upload", "bad file");
  if (t->file_size == 0) return Refuse(a, "upload", "empty file");
  auto store = a.simulator().State<FileStore>();
  std::lock_guard<std::mutex> lock(store->mutex);
  store->files[name] = t->file_size;
  a.Log("stored " + plat::GbkToUtf8(name) + " (" + (format == 2 ? "video" : "picture") + ", " +
        std::to_string(t->file_size) + " bytes)");
}

void DeleteFile(const Request& q, Responder& a) {
  const std::string name = q.JsonString("FileName");
  auto store = a.simulator().State<FileStore>();
  std::size_t erased = 0;
  {
    std::lock_guard<std::mutex> lock(store->mutex);
    erased = store->files.erase(name);
  }
  if (erased == 0) {
    Refuse(a, "delete of " + plat::GbkToUtf8(name), "no such file");
    if (a.transport() == Transport::kTcp) a.SendError();
    return;
  }
  a.Log("deleted " + plat::GbkToUtf8(name));
  if (a.transport() == Transport::kTcp) a.SendTag(q.tag);
}

void ListFiles(const Request& q, Responder& a) {
  // Over HID the bare request is acknowledged by a report of its own first.
  if (a.transport() == Transport::kHid) a.SendTag(q.tag);
  std::string list;
  {
    auto store = a.simulator().State<FileStore>();
    std::lock_guard<std::mutex> lock(store->mutex);
    for (const auto& [name, size] : store->files) {
      if (!list.empty()) list += kListSeparator;
      list += name;
    }
  }
  // No file, no list: a reply cannot be empty, so the terminal says so instead.
  if (list.empty()) {
    a.SendError("no file");
    return;
  }
  a.SendChecked(q.tag, list);
}

void TakeUpdate(const Request& q, Responder& a) {
  std::optional<Transfer> t = ParseTransfer(q);
  if (!t) return Refuse(a, "update", "bad request");
  const int type = t->json.GetInt("type");
  if (type < 0 || type > 3) return Refuse(a, "update", "bad type");
  const bool interactive = t->json.Has("pFilename");
  {
    auto store = a.simulator().State<FileStore>();
    std::lock_guard<std::mutex> lock(store->mutex);
    ++store->updates;
  }
  a.Log("update of type " + std::to_string(type) + " taken, " + std::to_string(t->file_size) +
        " bytes");
  // Only the interactive sender reads the closing answer over TCP.
  if (a.transport() == Transport::kTcp && interactive) a.SendTag(kUpdateDone);
  if (type == kTypeApk || type == kTypeSys) {
    a.Log("restarting with the new software");
    a.simulator().RefuseConnectionsFor(a.simulator().restart_ms());
    a.CloseConnection();
  }
}

void TemplateVersion(const Request& q, Responder& a) {
  std::string version;
  {
    auto store = a.simulator().State<FileStore>();
    std::lock_guard<std::mutex> lock(store->mutex);
    version = store->template_version;
  }
  a.SendSignatureMessage(sig::kTemplateVersionAnswer, q.tag, version);
}

// The ID pictures travel with the same signatures. The template arrives as
// Base64 of its JSON text; its "version" member, when
// it has one, becomes the version the terminal reports.
void TemplateUpdate(const Request& q, Responder& a) {
  if (q.tag == sigcmd::kIdPictureUpload) return TakeIdPictures(q, a);
  std::optional<std::vector<std::uint8_t>> bytes = util::Base64DecodeStrict(q.text());
  JsonMessage json;
  if (!bytes || !json.Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                             bytes->size()))) {
    a.Log("template refused: not Base64 of a JSON object");
    return;
  }
  auto store = a.simulator().State<FileStore>();
  std::lock_guard<std::mutex> lock(store->mutex);
  store->template_json.assign(bytes->begin(), bytes->end());
  const std::string version = json.GetString("version");
  if (!version.empty()) store->template_version = version;
  a.Log("template replaced, version " + store->template_version);
}

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kFileUpload, TakeUpload);
  r.SetHandler(tag::kFileDelete, DeleteFile);
  r.SetHandler(tag::kFileList, ListFiles);
  r.SetHandler(tag::kUpdate, TakeUpdate);
  r.SetHandler(tag::kUpdateEx, TakeUpdate);
  r.SetSignatureHandler(sig::kTemplateVersion, TemplateVersion);
  r.SetSignatureHandler(sig::kTemplateUpdate, TemplateUpdate);
}
KVQ_SIM_DEFAULTS(file_transfer, Install);

}  // namespace

}  // namespace kvq::sim
