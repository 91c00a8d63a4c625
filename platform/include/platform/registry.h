// A small registry kept in a file: a tree of keys, each holding named text
// values (the empty name is the key's default value). Key paths separate
// their names with '\' ("HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32");
// key and value names match case-insensitively (ASCII letters), as the
// Windows registry does. Self-registration of the control writes here.
//
// The file is text, one "[key path]" line per key followed by its values as
// `@="data"` (default value) or `"name"="data"` lines; '\' and '"' inside
// quotes are escaped with '\', line breaks as \n and \r.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::plat {

class RegistryFile {
 public:
  // `native_path`: the file; DefaultPath() when empty.
  explicit RegistryFile(std::string native_path = std::string());
  ~RegistryFile();
  RegistryFile(const RegistryFile&) = delete;
  RegistryFile& operator=(const RegistryFile&) = delete;
  RegistryFile(RegistryFile&&) noexcept;
  RegistryFile& operator=(RegistryFile&&) noexcept;

  // KVQ_REGISTRY_FILE when set, else $XDG_CONFIG_HOME/kvq/registry.reg,
  // else $HOME/.config/kvq/registry.reg, else /tmp/kvq-registry-<uid>.reg.
  static std::string DefaultPath();
  const std::string& path() const { return path_; }

  // Reads the file; a missing file is an empty registry. False (and an empty
  // registry) when the file cannot be read or is not in the format above.
  bool Load();
  // Writes the whole tree to a temporary file beside it and renames it into
  // place, creating the parent directory. False when that fails.
  bool Save() const;

  bool CreateKey(std::string_view key);
  // Creates the key as needed.
  bool SetValue(std::string_view key, std::string_view name, std::string_view data);
  std::optional<std::string> GetValue(std::string_view key, std::string_view name) const;
  bool KeyExists(std::string_view key) const;
  // Removes the key with everything below it. False when it does not exist.
  bool DeleteKey(std::string_view key);
  bool DeleteValue(std::string_view key, std::string_view name);
  std::vector<std::string> SubKeys(std::string_view key) const;

  struct Node;  // one key; defined with the implementation

 private:
  std::string path_;
  std::unique_ptr<Node> root_;
};

}  // namespace kvq::plat
