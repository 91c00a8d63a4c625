/*
 * Implements the method list, the single call and the session of JSON lines over the control's
 * method and event tables. RunCall and RunSession both look up the method and convert its
 * arguments before they hand the call to a Run, which owns the output and the hosted control. Run
 * brackets each call with BeginCall and an EndCall form, while events come in through the host's
 * callback and can be waited for afterwards. Results go out as JSON lines, complaints in plain
 * words to standard error.
 */
#include "commands.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "control/interface_table.h"
#include "platform/console.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "host_args/call_args.h"
#include "call_output.h"
#include "control_host/control_host.h"
#include "json_lines.h"

namespace kvqctl {
namespace {

using kvq::host::ConvertArguments;
using kvq::host::Signature;

void Complain(const std::string& message) {
  std::fprintf(stderr, "kvqctl: %s\n", message.c_str());
}

// Rounds to the nearest millisecond: 2.5 s gives 2500, and 0.0004 s gives 0, a wait that only
// checks what has already arrived.
std::int64_t ToMs(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000)); }

// Environment and output of one control's life: the directories are set
// before the control is created (it reads them when it starts).
class Run {
 public:
  explicit Run(const Options& options) : output_(writer_) {
    if (options.module_dir) kvq::plat::SetEnv("KVQ_MODULE_DIR", *options.module_dir);
    if (options.public_dir) kvq::plat::SetEnv("KVQ_PUBLIC_DIR", *options.public_dir);
    if (options.choose_file) {
      // Command-line paths are UTF-8; the control's texts are GBK.
      kvq::plat::SetFileDialogChooser(
          [path = kvq::plat::Utf8ToGbk(*options.choose_file)](const kvq::plat::OpenFileDialogOptions&) {
            return path;
          });
    }
    kvq::plat::SetMessageBoxObserver([this](const std::string& gbk_text) {
      output_.MessageBox(MessageBoxLine(kvq::plat::GbkToUtf8(gbk_text)));
    });
    host_ = std::make_unique<kvq::host::ControlHost>(
        [this](int dispid, const std::vector<kvq::Variant>& args) {
          // An ID that the event table does not have is still printed, under the name unknown, and
          // still counts for WaitForEvents.
          const kvq::EventInfo* event = kvq::FindEvent(dispid);
          output_.Event(EventLine(event ? event->name : "unknown", dispid, args));
        },
        kvq::plat::IsTerminal(stderr), stderr);
  }

  ~Run() {
    // Closed first, so events or message boxes raised during teardown are not printed. The host
    // goes next, while the output, the observer and the chooser are still in place.
    output_.Close();
    host_.reset();
    kvq::plat::SetMessageBoxObserver(nullptr);
    kvq::plat::SetFileDialogChooser(nullptr);
  }

  bool ready() const { return host_->ready(); }
  CallOutput& output() { return output_; }

  // Invokes and prints the "return" line. Exit status of the call.
  int Call(const kvq::MethodInfo& method, const std::vector<kvq::Variant>& args) {
    output_.BeginCall();
    kvq::InvokeResult r = host_->Invoke(method.name, args);
    if (r.status == kvq::disp::kOk) {
      // A plain text needs no escaping and is written straight from r.value; ReturnLine builds the
      // line for escaped texts, integers and empty results.
      const std::string* text = std::get_if<std::string>(&r.value);
      if (text != nullptr && IsPlainJsonText(*text)) {
        output_.EndCallWithPlainText(*text);
      } else {
        output_.EndCall(ReturnLine(r.value));
      }
      return kExitOk;
    }
    std::string why;
    int status = kExitFailure;
    switch (r.status) {
      case kvq::disp::kMemberNotFound:
        why = method.name + " is not implemented in this build";
        break;
      case kvq::disp::kTypeMismatch:
      case kvq::disp::kBadParamCount:
        why = "the control refused the arguments of " + method.name;
        status = kExitUsage;
        break;
      default:
        why = method.name + " failed inside the control";
        break;
    }
    // Ends the hold on the failure path too: the error line takes the place of the return line,
    // and events queued meanwhile follow it.
    output_.EndCall(ErrorLine(why));
    Complain(why);
    return status;
  }

 private:
  // The order of these members matters: output_ keeps a reference to writer_, and both must exist
  // before host_, whose callback uses output_, and outlive it.
  LineWriter writer_;
  CallOutput output_;
  std::unique_ptr<kvq::host::ControlHost> host_;
};

// Session arguments: JSON integers for long parameters (a text holding a
// decimal integer is taken too), JSON texts for text parameters; texts follow
// the same "@" rules as on the command line.
bool SessionArguments(const kvq::MethodInfo& method, const rapidjson::Value* args,
                      std::vector<kvq::Variant>* values, std::string* error) {
  // The two lists run in parallel: ConvertArguments gets texts only, so the flags remember which
  // of them came in as JSON numbers.
  std::vector<std::string> raw;
  std::vector<bool> is_number;
  if (args != nullptr) {
    if (!args->IsArray()) {
      *error = "\"args\" must be an array";
      return false;
    }
    for (const rapidjson::Value& a : args->GetArray()) {
      if (a.IsString()) {
        raw.emplace_back(a.GetString(), a.GetStringLength());
        is_number.push_back(false);
      } else if (a.IsInt()) {
        // IsInt accepts 32-bit integers only, so 3000000000 and 1.5 end in the refusal below.
        raw.push_back(std::to_string(a.GetInt()));
        is_number.push_back(true);
      } else {
        *error = "arguments must be integers or texts";
        return false;
      }
    }
  }
  // Keeps a JSON 5 from passing as the text "5". The loop ends with the shorter list; a wrong
  // number of arguments is not judged here.
  for (std::size_t i = 0; i < raw.size() && i < method.params.size(); ++i) {
    if (is_number[i] && method.params[i].type == kvq::ValueType::kText) {
      *error = "argument " + std::to_string(i + 1) + " (" + method.params[i].name + ") of " +
               method.name + " is a text; give it as a JSON string";
      return false;
    }
  }
  return ConvertArguments(method, raw, values, error);
}

}  // namespace

int RunList(std::FILE* out) {
  for (const kvq::MethodInfo& m : kvq::Methods()) {
    std::string line = "method " + std::to_string(m.dispid) + " " + Signature(m);
    if (!m.event.empty()) line += " => " + m.event;
    std::fprintf(out, "%s\n", line.c_str());
  }
  for (const kvq::EventInfo& e : kvq::Events()) {
    std::fprintf(out, "event %d %s\n", e.dispid, Signature(e).c_str());
  }
  return std::fflush(out) == 0 ? kExitOk : kExitFailure;
}

int RunCall(const Options& options) {
  // rest must hold at least the method name; what follows it are the arguments.
  const std::string& name = options.rest.front();
  const kvq::MethodInfo* method = kvq::FindMethod(name);
  if (method == nullptr) {
    Complain("unknown method " + name + " (kvqctl list shows them all)");
    return kExitUsage;
  }
  std::vector<std::string> raw(options.rest.begin() + 1, options.rest.end());
  std::vector<kvq::Variant> args;
  std::string error;
  if (!ConvertArguments(*method, raw, &args, &error)) {
    Complain(error);
    return kExitUsage;
  }

  // Created only after the arguments have been converted, so a usage error does not start the
  // control. It stays alive through the wait below, since the events come from its host.
  Run run(options);
  if (!run.ready()) return kExitFailure;
  int status = run.Call(*method, args);
  if (status != kExitOk) return status;
  if (options.events > 0 &&
      !run.output().WaitForEvents(options.events, ToMs(options.timeout_seconds))) {
    Complain("fewer than " + std::to_string(options.events) + " events arrived in time");
    return kExitTooFewEvents;
  }
  return kExitOk;
}

int RunSession(const Options& options, std::istream& in) {
  Run run(options);
  if (!run.ready()) return kExitFailure;

  bool usage_error = false;
  bool call_failed = false;
  bool too_few_events = false;
  // Refuses one line without ending the session: later lines still run, and the flag shows up in
  // the exit status.
  auto refuse = [&](const std::string& message) {
    usage_error = true;
    run.output().Line(ErrorLine(message));
    Complain(message);
  };

  std::string text;
  while (std::getline(in, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;

    rapidjson::Document line;
    line.Parse(text.data(), text.size());
    if (line.HasParseError() || !line.IsObject()) {
      refuse("not a JSON object: " + SanitizeUtf8(text));
      continue;
    }

    // A line with both members runs as a call, and its "wait" is ignored.
    if (line.HasMember("call")) {
      const rapidjson::Value& name = line["call"];
      if (!name.IsString()) {
        refuse("\"call\" must name a method");
        continue;
      }
      const kvq::MethodInfo* method =
          kvq::FindMethod(std::string_view(name.GetString(), name.GetStringLength()));
      if (method == nullptr) {
        refuse("unknown method " + SanitizeUtf8(name.GetString()));
        continue;
      }
      std::vector<kvq::Variant> args;
      std::string error;
      const rapidjson::Value* raw_args = line.HasMember("args") ? &line["args"] : nullptr;
      if (!SessionArguments(*method, raw_args, &args, &error)) {
        refuse(error);
        continue;
      }
      int status = run.Call(*method, args);
      if (status == kExitUsage) usage_error = true;
      if (status == kExitFailure) call_failed = true;
    } else if (line.HasMember("wait")) {
      const rapidjson::Value& count = line["wait"];
      if (!count.IsInt() || count.GetInt() < 0) {
        refuse("\"wait\" needs a count (0 or more)");
        continue;
      }
      double seconds = options.timeout_seconds;
      if (line.HasMember("timeout")) {
        const rapidjson::Value& t = line["timeout"];
        // The range is checked before ToMs, whose rounding needs a value that fits its integer
        // type; the cap of 1e6 s becomes 1e9 ms.
        if (!t.IsNumber() || !std::isfinite(t.GetDouble()) || t.GetDouble() < 0 ||
            t.GetDouble() > 1e6) {
          refuse("\"timeout\" needs seconds");
          continue;
        }
        seconds = t.GetDouble();
      }
      if (!run.output().WaitForEvents(count.GetInt(), ToMs(seconds))) {
        too_few_events = true;
        Complain("fewer than " + std::to_string(count.GetInt()) + " events arrived in time");
      }
    } else {
      refuse("a line needs \"call\" or \"wait\"");
    }
  }

  // One status stands for the whole session: a usage error outranks missing events, and those
  // outrank a failed call. One failed call and one short wait together give kExitTooFewEvents.
  if (usage_error) return kExitUsage;
  if (too_few_events) return kExitTooFewEvents;
  if (call_failed) return kExitFailure;
  return kExitOk;
}

}  // namespace kvqctl
