#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "defaults/defaults.h"

namespace kvq::sim {
namespace {

struct Family {
  std::string name;
  DefaultsInstaller install;
};

// Filled by the families' static initialisers, before main, in no given
// order; a function-local static so it exists before the first of them.
std::vector<Family>& Families() {
  static std::vector<Family> families;
  return families;
}

// By name, so the installation order is the same in every program.
std::vector<Family> SortedFamilies() {
  std::vector<Family> sorted = Families();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Family& a, const Family& b) { return a.name < b.name; });
  return sorted;
}

}  // namespace

bool RegisterDefaults(std::string_view family, DefaultsInstaller install) {
  Families().push_back({std::string(family), install});
  return true;
}

void InstallDefaultHandlers(HandlerRegistry& registry) {
  for (const Family& f : SortedFamilies()) f.install(registry);
}

std::vector<std::string> DefaultFamilies() {
  std::vector<std::string> names;
  for (const Family& f : SortedFamilies()) names.push_back(f.name);
  return names;
}

bool InstallDefaultFamily(std::string_view family, HandlerRegistry& registry) {
  bool found = false;
  for (const Family& f : Families()) {
    if (f.name != family) continue;
    f.install(registry);
    found = true;
  }
  return found;
}

}  // namespace kvq::sim
