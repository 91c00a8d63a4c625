// XMLRestore: the signature replay dialog, opened on a thread of its own so
// that the host goes on while it is shown; the control owns those threads
// and closes its dialogs when it goes away.
#include <cstdint>
#include <utility>
#include <string>

#include "common/result_codes.h"
#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "devicelink/hid_endpoint.h"
#include "platform/fs.h"
#include "platform/ui.h"
#include "replay/dialog_set.h"
#include "replay/trajectory.h"
#include "util/file_utils.h"
#include "util/http.h"
#include "util/url.h"

namespace {

using kvq::CKVQCtrl;

std::int32_t XMLRestore(CKVQCtrl& ctrl, const std::string& XmlPath) {
  if (XmlPath.empty()) return kvq::kErrInvalidArg;
  std::string path = XmlPath;
  if (kvq::util::IsUrl(path)) {
    std::string temp = kvq::util::TempFilePath(kvq::BoundTerminalIndex(), ".xml");
    if (!kvq::util::DownloadToFile(path, temp)) return kvq::kErrLocalFile;
    path = std::move(temp);
  }
  if (!kvq::plat::FileExists(path)) return kvq::kErrLocalFile;
  // Read here, not on the dialog's thread: the next call may download over
  // the same temporary file while this dialog opens.
  std::optional<kvq::replay::Trajectory> trajectory = kvq::replay::ReadTrajectoryFile(path);
  if (!ctrl.Extension<kvq::replay::DialogSet>()->Open(std::move(trajectory))) {
    kvq::plat::MessageBox(kvq::replay::kThreadErrorText);
    return kvq::kErrInvalidArg;
  }
  return 0;
}

KVQ_REGISTER_METHOD(XMLRestore, XMLRestore);

}  // namespace
