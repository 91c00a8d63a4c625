// How a family's file in this folder gives the terminal its built-in answers:
// it registers an installer from its own file, and InstallDefaultHandlers
// (install.cpp) runs every installer registered, so adding a family changes
// no other file of the simulator's:
//
//   // sim/defaults/info_boards_defaults.cpp
//   namespace {
//   void Install(HandlerRegistry& r) {
//     r.SetHandler(tag::kShowTip, ShowTip);
//   }
//   KVQ_SIM_DEFAULTS(info_boards, Install);
//   }  // namespace
//
// The name is the file's without "_defaults.cpp" (the simulator's tests check
// that every such file registered). Installers run in the order of their
// names, so which handler a tag gets never depends on the order the linker
// saw the files in; no two families install a handler for the same tag.
//
// Nothing refers to these files, so they are built as an object library that
// goes whole into every program linking kvq_sim (sim/CMakeLists.txt): from an
// archive the linker would drop them with their registrations.
#pragma once
#include <string_view>

#include "sim/handler_registry.h"

namespace kvq::sim {

using DefaultsInstaller = void (*)(HandlerRegistry& registry);

// Adds a family's installer; returns true so that a static can hold the call.
bool RegisterDefaults(std::string_view family, DefaultsInstaller install);

}  // namespace kvq::sim

#define KVQ_SIM_DEFAULTS(family, install)                                  \
  [[maybe_unused]] static const bool kvq_sim_defaults_registered_##family = \
      ::kvq::sim::RegisterDefaults(#family, install)
