/*
 * Turns the origin setting into a lower-case list plus an any-origin flag, and checks a request's
 * Origin against them. Both sides go through Lower, so the exact list comparison ignores ASCII
 * case. A missing header, the flag and local pages are each accepted before the list is searched.
 */
#include "websocket/origin_policy.h"

#include <algorithm>

namespace kvq::ws {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t'; }

}  // namespace

OriginPolicy OriginPolicy::FromSetting(std::string_view setting) {
  OriginPolicy policy;
  std::size_t i = 0;
  while (i < setting.size()) {
    while (i < setting.size() && IsSeparator(setting[i])) ++i;
    std::size_t start = i;
    while (i < setting.size() && !IsSeparator(setting[i])) ++i;
    // Reached after trailing separators: i is already at the end, so the loop stops without an
    // empty entry.
    if (i == start) continue;
    std::string entry = Lower(setting.substr(start, i - start));
    while (!entry.empty() && entry.back() == '/') entry.pop_back();  // "https://x/" names "https://x"
    if (entry == "*") {
      policy.allow_any_ = true;
    } else if (!entry.empty()) {
      policy.listed_.push_back(std::move(entry));
    }
  }
  return policy;
}

bool OriginPolicy::Allows(const std::optional<std::string>& origin) const {
  if (!origin) return true;
  if (allow_any_) return true;
  if (IsLocalOrigin(*origin)) return true;
  const std::string lowered = Lower(*origin);
  return std::find(listed_.begin(), listed_.end(), lowered) != listed_.end();
}

bool IsLocalOrigin(std::string_view origin) {
  const std::string o = Lower(origin);
  // A view into o, which must stay alive until the return.
  std::string_view rest = o;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return false;
  }
  for (std::string_view host : {std::string_view("localhost"), std::string_view("127.0.0.1")}) {
    if (!rest.starts_with(host)) continue;
    std::string_view port = rest.substr(host.size());
    if (port.empty()) return true;
    // The size counts the colon, so one to five digits pass: ":8443" is 5. For
    // "localhost.example.com" the remainder starts with a dot and is refused, so a host that
    // merely begins with "localhost" is not local.
    if (port.front() != ':' || port.size() < 2 || port.size() > 6) return false;
    port.remove_prefix(1);
    return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

}  // namespace kvq::ws
