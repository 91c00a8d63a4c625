// The automation interface of the control as data: every method of the
// dispatch interface and every event of the event interface, with dispatch
// IDs, names, parameter names and types, results and the event each method
// leads to. Hosts bind by these names and IDs, so they are fixed letter for
// letter. Invocation, the interface description and the event firing are all
// driven by this table.
#pragma once
#include <span>
#include <string_view>

#include "control/interface_types.h"

namespace kvq {

inline constexpr int kDispIdAboutBox = -552;

std::span<const MethodInfo> Methods();
std::span<const EventInfo> Events();

// Exact, case-sensitive names. nullptr when unknown.
const MethodInfo* FindMethod(int dispid);
const MethodInfo* FindMethod(std::string_view name);
const EventInfo* FindEvent(int dispid);
const EventInfo* FindEvent(std::string_view name);
// The event delivered by window message WM_USER + n.
const EventInfo* FindEventByMessage(int message_n);

}  // namespace kvq
