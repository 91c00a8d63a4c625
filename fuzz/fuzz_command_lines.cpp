// The programs' command lines (kvqctl, kvq-testcon, the simulator, the
// service and the replay viewer), the typed arguments kvqctl and kvq-testcon
// turn into a method's values, and kvqctl's output lines, which carry
// whatever texts a method or an event returns. The arguments are the fuzzer's bytes cut at each NUL (as
// argv can hold no NUL); a selector byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "fuzz_input.h"
#include "host_args/call_args.h"
#include "kvq-testcon/options.h"
#include "kvqctl/json_lines.h"
#include "kvqctl/options.h"
#include "service/host_arguments.h"
#include "sim_cli/command_line.h"
#include "viewer_arguments.h"
#include "websocket/message_reader.h"

using namespace kvq;

namespace {

std::vector<std::string> Arguments(std::string_view bytes) {
  std::vector<std::string> args;
  for (;;) {
    const std::size_t cut = bytes.find('\0');
    args.emplace_back(bytes.substr(0, cut));
    if (cut == std::string_view::npos) return args;
    bytes.remove_prefix(cut + 1);
  }
}

// Methods of every shape of parameter list the interface has.
const std::vector<MethodInfo>& Methods() {
  static const std::vector<MethodInfo> methods = [] {
    std::vector<MethodInfo> m(4);
    m[0].name = "KVQ_None";
    m[1].name = "KVQ_Long";
    m[1].params = {{ValueType::kLong, "Value"}};
    m[2].name = "KVQ_Text";
    m[2].params = {{ValueType::kText, "Text"}};
    m[3].name = "KVQ_Mixed";
    m[3].params = {{ValueType::kText, "Path"}, {ValueType::kLong, "Timeout"}, {ValueType::kText, "Data"}};
    m[3].result = ValueType::kText;
    return m;
  }();
  return methods;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t choice = in.Byte();
  std::vector<std::string> args = Arguments(in.Rest());
  std::string error;
  switch (choice % 6) {
    case 0: {
      const std::optional<kvqctl::Options> o = kvqctl::ParseOptions(args, &error);
      if (o && (o->events < 0 || !(o->timeout_seconds >= 0 && o->timeout_seconds <= 1e6))) std::abort();
      if (!o && error.empty()) std::abort();
      break;
    }
    case 1: {
      const std::optional<testcon::Options> o = testcon::ParseOptions(args, &error);
      if (!o && error.empty()) std::abort();
      break;
    }
    case 2: {
      sim::ProgramOptions o;
      if (!sim::ParseCommandLine(args, &o, &error) && error.empty()) std::abort();
      break;
    }
    case 3: {
      const std::vector<std::string_view> views(args.begin(), args.end());
      (void)service::ParseHostArguments(views);
      const replay::ViewerArguments viewer = replay::ParseViewerArguments(views);
      const bool renders = viewer.mode == replay::ViewerArguments::Mode::kRender ||
                           viewer.mode == replay::ViewerArguments::Mode::kFrames;
      if (renders && (viewer.out != args[1] || viewer.xml != args[2])) std::abort();
      break;
    }
    case 4: {
      // "@PATH" reads a file: every such argument names a scratch file holding
      // the rest of the argument, so the run reads nothing else.
      const char* dir = std::getenv("TMPDIR");
      const std::string scratch = std::string(dir && *dir ? dir : "/tmp") + "/argument";
      for (std::string& a : args) {
        if (a.size() >= 1 && a[0] == '@' && (a.size() < 2 || a[1] != '@')) {
          if (!util::WriteWholeFile(scratch, a.data() + 1, a.size() - 1)) std::abort();
          a = "@" + scratch;
        }
      }
      const MethodInfo& method = Methods()[choice / 6 % Methods().size()];
      std::vector<Variant> values;
      if (host::ConvertArguments(method, args, &values, &error)) {
        if (values.size() != method.params.size()) std::abort();
      } else if (error.empty()) {
        std::abort();
      }
      (void)host::Signature(method);
      break;
    }
    default: {
      // Texts a method or an event hands kvqctl: the lines are UTF-8 whatever they hold.
      std::vector<Variant> values;
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (i % 2 == 0) values.emplace_back(args[i]);
        else values.emplace_back(static_cast<std::int32_t>(args[i].size()));
      }
      const std::string& first = args.front();
      for (const std::string& line :
           {kvqctl::ReturnLine(values.front()), kvqctl::EventLine(first, 1, values),
            kvqctl::MessageBoxLine(first), kvqctl::ErrorLine(first)}) {
        if (!ws::IsValidUtf8(line)) std::abort();
      }
      break;
    }
  }
  return 0;
}
