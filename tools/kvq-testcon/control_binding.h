// Binds the console's model to one control: the methods as the interface
// table describes them, invocation with the typed texts, the link settings,
// the control's painting and the pumping of its messages. Everything runs on
// the thread that created the control.
#pragma once
#include <string>
#include <vector>

#include "control/interface_types.h"
#include "control/kvq_ctrl.h"
#include "method_console/method_console.h"

namespace kvq::testcon {

// How a person enters the argument: a path for file names and paths, data
// that may come from a file for pictures, documents and Base64 texts.
console::ArgKind ArgKindFor(const Param& param);

std::vector<console::MethodDesc> DescribeMethods();

// Converts the texts ("@PATH" reads a file) and invokes. The outcome's text
// is the result: a number (with the meaning of a negative result code), a
// text in quotes, or "(none)"; or why nothing was invoked.
console::InvokeOutcome InvokeMethod(CKVQCtrl& ctrl, const std::string& method,
                                    const std::vector<std::string>& raw_args);

// Mode and IP through the control's own methods; the port, which the control
// only reads, from and to config.ini.
console::LinkSettings ReadLinkSettings(CKVQCtrl& ctrl);
std::string ApplyLinkSettings(CKVQCtrl& ctrl, const console::LinkSettings& settings);

// An event as a log entry, arguments named as the event interface names them.
console::LogEntry EventEntry(int dispid, const std::vector<Variant>& args);

// The whole model for `ctrl`, which must outlive it.
console::ConsoleModel BindControl(CKVQCtrl& ctrl);

}  // namespace kvq::testcon
