/*
 * Keeps a tree of named keys with text values in memory and stores it as a text file of "[path]"
 * headers and quoted "name"="data" lines. Load replaces the tree with the file's content and Save
 * writes the tree back; the methods in between work on memory alone, so a change lasts only once
 * Save has succeeded. Key paths are split at backslashes and walked from a nameless root, and
 * names match without regard to ASCII case.
 */
#include "platform/registry.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/fs.h"

namespace kvq::plat {

// A value with an empty name is the key's default value, written as '@'. Children are held by
// pointer, so a Node* stays valid while its parent's vector grows.
struct RegistryFile::Node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::unique_ptr<Node>> children;
};

namespace {

using Node = RegistryFile::Node;

// Folds only A-Z; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "A\B\\C\" -> {"A", "B", "C"}; empty parts are ignored.
std::vector<std::string_view> SplitKey(std::string_view key) {
  // The parts are views into the caller's text and must not outlive it.
  std::vector<std::string_view> parts;
  while (!key.empty()) {
    std::size_t sep = key.find('\\');
    std::string_view part = key.substr(0, sep);
    if (!part.empty()) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    key.remove_prefix(sep + 1);
  }
  return parts;
}

// Key names are written one per line: no line breaks inside.
bool UsableKey(std::string_view key) {
  return !SplitKey(key).empty() && key.find_first_of("\r\n") == std::string_view::npos;
}

Node* Child(Node* node, std::string_view name) {
  for (auto& c : node->children) {
    if (SameName(c->name, name)) return c.get();
  }
  return nullptr;
}

// A key without parts, such as "" or "\", yields the root itself; callers that must not touch the
// root check for that first.
Node* Find(Node* root, std::string_view key) {
  Node* node = root;
  for (std::string_view part : SplitKey(key)) {
    node = Child(node, part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Parts that exist keep their stored spelling: creating "soft\New" under an existing "Soft" adds
// only "New".
Node* Create(Node* root, std::string_view key) {
  Node* node = root;
  for (std::string_view part : SplitKey(key)) {
    Node* child = Child(node, part);
    if (child == nullptr) {
      node->children.push_back(std::make_unique<Node>());
      child = node->children.back().get();
      child->name = std::string(part);
    }
    node = child;
  }
  return node;
}

// Escaping line breaks keeps each value on one line, which Load depends on as it reads line by
// line.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text at the start of `in`, advancing past it.
bool Unquote(std::string_view& in, std::string* out) {
  // On failure `in` and `out` may be left half processed, so the caller has to give up on the
  // line.
  if (in.empty() || in.front() != '"') return false;
  in.remove_prefix(1);
  out->clear();
  while (!in.empty()) {
    char c = in.front();
    in.remove_prefix(1);
    if (c == '"') return true;
    if (c == '\\') {
      if (in.empty()) return false;
      char e = in.front();
      in.remove_prefix(1);
      switch (e) {
        case '\\': *out += '\\'; break;
        case '"': *out += '"'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        default: return false;
      }
    } else {
      *out += c;
    }
  }
  return false;
}

// Every key below the root gets a header, even one without values, so empty keys survive a save
// and load. The root has an empty path and writes no header.
void Write(std::ostream& out, const Node& node, const std::string& path) {
  if (!path.empty()) {
    out << '[' << path << "]\n";
    for (const auto& [name, data] : node.values) {
      out << (name.empty() ? std::string("@") : Quote(name)) << '=' << Quote(data) << '\n';
    }
  }
  for (const auto& c : node.children) {
    Write(out, *c, path.empty() ? c->name : path + "\\" + c->name);
  }
}

}  // namespace

// The file is not read here; the tree stays empty until Load is called.
RegistryFile::RegistryFile(std::string native_path)
    : path_(native_path.empty() ? DefaultPath() : std::move(native_path)),
      root_(std::make_unique<Node>()) {}

RegistryFile::~RegistryFile() = default;
RegistryFile::RegistryFile(RegistryFile&&) noexcept = default;
RegistryFile& RegistryFile::operator=(RegistryFile&&) noexcept = default;

// A variable that is set but empty counts as unset, and the next choice is tried. The last resort
// carries the user id, so users do not share one file.
std::string RegistryFile::DefaultPath() {
  if (auto p = GetEnv("KVQ_REGISTRY_FILE"); p && !p->empty()) return *p;
  if (auto x = GetEnv("XDG_CONFIG_HOME"); x && !x->empty()) return *x + "/kvq/registry.reg";
  if (auto h = GetEnv("HOME"); h && !h->empty()) return *h + "/.config/kvq/registry.reg";
  return "/tmp/kvq-registry-" + std::to_string(static_cast<unsigned long>(::getuid())) + ".reg";
}

// Changes not yet saved are lost, since the old tree goes first. A missing file is a success with
// an empty registry.
bool RegistryFile::Load() {
  root_ = std::make_unique<Node>();
  std::error_code ec;
  // `ec` separates a file that is absent from one whose state cannot be determined, which is a
  // failure.
  if (!std::filesystem::exists(path_, ec)) return !ec;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  Node* current = nullptr;
  bool malformed = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view rest(line);
    if (rest.empty() || rest.front() == ';') continue;
    if (rest.front() == '[') {
      // The shortest header is "[x]", three characters; "[]" names no key.
      if (rest.back() != ']' || rest.size() < 3) {
        malformed = true;
        break;
      }
      // A header that repeats an earlier key returns to the same node, so its values are merged.
      current = Create(root_.get(), rest.substr(1, rest.size() - 2));
      continue;
    }
    if (current == nullptr) {
      malformed = true;
      break;
    }
    std::string name;
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (!Unquote(rest, &name)) {
      malformed = true;
      break;
    }
    std::string data;
    if (rest.empty() || rest.front() != '=') {
      malformed = true;
      break;
    }
    rest.remove_prefix(1);
    // Text after the closing quote makes the line malformed.
    if (!Unquote(rest, &data) || !rest.empty()) {
      malformed = true;
      break;
    }
    bool replaced = false;
    for (auto& v : current->values) {
      // When a name occurs twice, the later data wins under the first spelling.
      if (SameName(v.first, name)) {
        v.second = data;
        replaced = true;
      }
    }
    if (!replaced) current->values.emplace_back(std::move(name), std::move(data));
  }
  // A bad file leaves an empty tree rather than the part read before the error.
  if (malformed || in.bad()) {
    root_ = std::make_unique<Node>();
    return false;
  }
  return true;
}

bool RegistryFile::Save() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path_);
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return false;
  }
  std::ostringstream text;
  text << "; KVQ registry\n";
  Write(text, *root_, std::string());
  // The temporary file lies beside the target because a rename cannot cross file systems. The
  // process id keeps two processes from writing to the same one.
  fs::path temp = target;
  temp += ".tmp" + std::to_string(static_cast<long>(::getpid()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text.str();
    // Flushing brings out write errors, such as a full disk, before the check and thus before the
    // old file is replaced.
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// Also true when the key already exists.
bool RegistryFile::CreateKey(std::string_view key) {
  if (!UsableKey(key)) return false;
  Create(root_.get(), key);
  return true;
}

bool RegistryFile::SetValue(std::string_view key, std::string_view name, std::string_view data) {
  if (!UsableKey(key)) return false;
  Node* node = Create(root_.get(), key);
  for (auto& v : node->values) {
    if (SameName(v.first, name)) {
      v.second = std::string(data);
      return true;
    }
  }
  node->values.emplace_back(std::string(name), std::string(data));
  return true;
}

// nullopt means that the key or value is absent; a value that holds empty text comes back as an
// empty string.
std::optional<std::string> RegistryFile::GetValue(std::string_view key,
                                                  std::string_view name) const {
  Node* node = Find(root_.get(), key);
  if (node == nullptr) return std::nullopt;
  for (const auto& v : node->values) {
    if (SameName(v.first, name)) return v.second;
  }
  return std::nullopt;
}

bool RegistryFile::KeyExists(std::string_view key) const {
  return !SplitKey(key).empty() && Find(root_.get(), key) != nullptr;
}

// Stops at the parent, whose vector owns the key; erasing it there frees all its subkeys and
// values too.
bool RegistryFile::DeleteKey(std::string_view key) {
  std::vector<std::string_view> parts = SplitKey(key);
  if (parts.empty()) return false;
  Node* parent = root_.get();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = Child(parent, parts[i]);
    if (parent == nullptr) return false;
  }
  for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
    if (SameName((*it)->name, parts.back())) {
      parent->children.erase(it);
      return true;
    }
  }
  return false;
}

// The key itself stays, even when its last value goes.
bool RegistryFile::DeleteValue(std::string_view key, std::string_view name) {
  Node* node = Find(root_.get(), key);
  if (node == nullptr) return false;
  for (auto it = node->values.begin(); it != node->values.end(); ++it) {
    if (SameName(it->first, name)) {
      node->values.erase(it);
      return true;
    }
  }
  return false;
}

// An unknown key gives the same empty list as one without subkeys. An empty key lists the top
// level.
std::vector<std::string> RegistryFile::SubKeys(std::string_view key) const {
  std::vector<std::string> names;
  Node* node = Find(root_.get(), key);
  if (node != nullptr) {
    for (const auto& c : node->children) names.push_back(c->name);
  }
  return names;
}

}  // namespace kvq::plat
