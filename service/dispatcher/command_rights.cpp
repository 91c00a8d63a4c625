#include "dispatcher/command_rights.h"

#include <algorithm>
#include <array>

namespace kvq::service::dispatch {
namespace {

// Types not listed are open to every client: they act on the sender's own
// files or on the operation the sender starts and end with it. Among the
// setters left open, 58's cut flag is set afresh by every 58 for its own
// request, so it reaches nobody else.
constexpr std::array kRights = {
    // The terminal's firmware and resources, and its template set: every
    // later operation of every user runs on them.
    CommandRights{-10, Who::kAdministrators},
    CommandRights{44, Who::kAdministrators},
    // Cancel: ends whatever operation holds the terminal, whoever started it.
    CommandRights{2, Who::kAdministratorsOrStarter, kTerminalOperation},
    // Volume and brightness are kept by the terminal itself, for everyone's
    // later prompts and screens.
    CommandRights{19, Who::kAdministrators},
    CommandRights{20, Who::kAdministrators},
    // Stopping a preview ends the preview of whoever started it.
    CommandRights{28, Who::kAdministratorsOrStarter, 27},
    // Ending a recording ends (and copies) the recording of whoever started it.
    CommandRights{30, Who::kAdministratorsOrStarter, 29},
    CommandRights{36, Who::kAdministratorsOrStarter, 29},
    // The library's mirror flag holds for every later preview, the document
    // camera's resolution is kept by the terminal.
    CommandRights{45, Who::kAdministrators},
    CommandRights{53, Who::kAdministrators},
    // The library's process-wide signing settings: the customer-edition edit
    // mode, the signature width, the snapshot flag, where the signature
    // picture goes, the signing option. They hold for every later signing.
    CommandRights{57, Who::kAdministrators},
    CommandRights{60, Who::kAdministrators},
    CommandRights{62, Who::kAdministrators},
    CommandRights{63, Who::kAdministrators},
    CommandRights{65, Who::kAdministrators},
    // The link mode, written to config.ini: it outlives restarts.
    CommandRights{59, Who::kAdministrators},
};

}  // namespace

CommandRights RightsOf(int type) {
  const auto it = std::find_if(kRights.begin(), kRights.end(),
                               [type](const CommandRights& r) { return r.type == type; });
  return it != kRights.end() ? *it : CommandRights{type, Who::kAnyone};
}

bool RunsBesideOperations(int type) { return type == 27 || type == 29; }

bool StartsSomethingRunning(int type) { return type == 29; }

}  // namespace kvq::service::dispatch
