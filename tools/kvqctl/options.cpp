/*
 * Turns the argument list into an Options value, or into an error message that main prints above
 * the usage text. ParseOptions reads left to right: leading options fill the fields, the first
 * word that is not an option becomes the command, and the words after it are stored unread. A
 * second stage then checks those words by command. The two number helpers report bad text as
 * nullopt, and ParseOptions words the message, naming the option.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace kvqctl {
namespace {

// The whole text must be a decimal number that fits an int. from_chars skips no spaces and takes
// no plus sign, and it reports empty or overflowing text through ec. For "12x" it stops at the x,
// so the end check rejects it.
std::optional<int> ParseCount(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<double> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    // stod throws both when no number starts the text and when the number is out of range for a
    // double; either counts as bad input.
    return std::nullopt;
  }
  // Far beyond any wait a person means, and beyond what milliseconds hold.
  if (used != text.size() || !std::isfinite(value) || value < 0 || value > 1e6) {
    // used catches trailing text: "5s" parses as 5 with used at 1 of 2. The finite check is needed
    // because stod accepts "inf" and "nan".
    return std::nullopt;
  }
  return value;
}

}  // namespace

const char* UsageText() {
  return "usage:\n"
         "  kvqctl list\n"
         "  kvqctl [options] call METHOD [ARG...]\n"
         "  kvqctl [options] session\n"
         "  kvqctl [--timeout SEC] devices [--link] [--bind N]\n"
         "options:\n"
         "  --module-dir DIR   where config.ini and the transaction log live\n"
         "  --public-dir DIR   the directory that stands for C:\\Users\\Public\\\n"
         "  --choose-file PATH the file-open dialog chooses PATH (KVQ_Update)\n"
         "  --events N         after the call, wait for N events (default 0)\n"
         "  --timeout SEC      how long to wait for them (default 30)\n"
         "arguments: long = decimal integer, text = as given (UTF-8);\n"
         "  @PATH reads the argument from the file PATH, @@TEXT passes @TEXT\n"
         "devices: the terminals on the HID bus in bound-index order, whether this user\n"
         "  can open each; --bind N: the bound index (default 0, as KVQ_Bind sets it);\n"
         "  --link: the link check on the bound one (waits --timeout at most);\n"
         "  exit status 0 when the bound terminal is usable, 1 otherwise\n"
         "session: JSON lines on stdin, {\"call\": \"METHOD\", \"args\": [...]} or\n"
         "  {\"wait\": N, \"timeout\": SEC}\n"
         "exit status: 0 ok, 1 call failed, 2 usage error, 3 fewer events than asked\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  std::size_t i = 0;
  // Call only after is() matched the same name at args[i]. "--events=3" yields "3" and leaves i
  // alone; "--events 3" moves i onto the "3", so the loop's own increment then steps past it. The
  // following word is taken even if it looks like an option.
  auto value_of = [&](const std::string& name, std::string* value) -> bool {
    std::string_view arg = args[i];
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
        arg[name.size()] == '=') {
      *value = std::string(arg.substr(name.size() + 1));
      return true;
    }
    if (i + 1 >= args.size()) {
      *error = name + " needs a value";
      return false;
    }
    *value = args[++i];
    return true;
  };
  // The character after the name must be '=', so "--eventsX" does not pass for "--events".
  auto is = [&](const std::string& name) {
    std::string_view arg = args[i];
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
  };

  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      // Returns before the command checks, so help works with no command, though a bad option
      // earlier in the line still fails first.
      return o;
    } else if (is("--module-dir")) {
      if (!value_of("--module-dir", &value)) return std::nullopt;
      o.module_dir = value;
    } else if (is("--public-dir")) {
      if (!value_of("--public-dir", &value)) return std::nullopt;
      o.public_dir = value;
    } else if (is("--choose-file")) {
      if (!value_of("--choose-file", &value)) return std::nullopt;
      o.choose_file = value;
    } else if (is("--events")) {
      if (!value_of("--events", &value)) return std::nullopt;
      std::optional<int> n = ParseCount(value);
      if (!n) {
        *error = "--events needs a count (0 or more), not \"" + value + "\"";
        return std::nullopt;
      }
      o.events = *n;
    } else if (is("--timeout")) {
      if (!value_of("--timeout", &value)) return std::nullopt;
      std::optional<double> s = ParseSeconds(value);
      if (!s) {
        *error = "--timeout needs seconds, not \"" + value + "\"";
        return std::nullopt;
      }
      o.timeout_seconds = *s;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      *error = "unknown option " + arg;
      return std::nullopt;
    } else {
      o.command = arg;
      // Later words are not read as options here, so a call argument such as -5 reaches the method
      // intact. It also means general options must come before the command.
      o.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
  }

  if (o.command.empty()) {
    *error = "no command given";
    return std::nullopt;
  }
  if (o.command == "list" || o.command == "session") {
    if (!o.rest.empty()) {
      *error = o.command + " takes no arguments";
      return std::nullopt;
    }
  } else if (o.command == "devices") {
    // devices reads its own options from rest; a repeated --bind overrides the earlier one.
    for (std::size_t k = 0; k < o.rest.size(); ++k) {
      const std::string& arg = o.rest[k];
      if (arg == "--link") {
        o.link = true;
      } else if (arg == "--bind" || arg.rfind("--bind=", 0) == 0) {
        std::string value;
        if (arg == "--bind") {
          if (k + 1 >= o.rest.size()) {
            *error = "--bind needs a value";
            return std::nullopt;
          }
          value = o.rest[++k];
        } else {
          // 7 is the length of "--bind="; an empty remainder is then refused by ParseCount.
          value = arg.substr(7);
        }
        std::optional<int> n = ParseCount(value);
        if (!n) {
          *error = "--bind needs an index (0 or more), not \"" + value + "\"";
          return std::nullopt;
        }
        o.bind = *n;
      } else {
        *error = "devices takes --link and --bind N, not " + arg;
        return std::nullopt;
      }
    }
  } else if (o.command == "call") {
    // Only the presence of a METHOD is checked at this point, not its name or its arguments.
    if (o.rest.empty()) {
      *error = "call needs a METHOD";
      return std::nullopt;
    }
  } else {
    *error = "unknown command " + o.command;
    return std::nullopt;
  }
  return o;
}

}  // namespace kvqctl
