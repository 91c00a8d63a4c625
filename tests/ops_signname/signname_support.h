// Shared by the name, template and customer-edition signing tests: the
// signing tests' link and outcomes, plus what these operations add.
#pragma once
#include <string>
#include <vector>

#include "common/base64.h"
#include "ops/sign_name.h"
#include "test_support/sign_link.h"
#include "test_support/wait.h"

namespace kvq::signtest {

// A name-signing completion into the same collector (picture -> sign_name).
inline ops::NameSignCompletion NameDone(Outcomes& out) {
  return [done = out.SignDone()](int code, ops::NameSignResult r) {
    ops::SignResult s;
    s.sign_name = std::move(r.sign_name_base64);
    s.xml = std::move(r.xml);
    done(code, std::move(s));
  };
}

inline std::string Decode(const std::string& b64) {
  auto bytes = util::Base64DecodeStrict(b64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The payloads of the checked requests with `tag` the terminal received.
inline std::vector<std::string> Payloads(sim::TerminalSimulator& sim, std::uint8_t tag) {
  std::vector<std::string> out;
  for (const sim::Request& q : sim.Requests())
    if (q.tag == tag && q.form != sim::RequestForm::kSignature) out.emplace_back(q.text());
  return out;
}

// Waits until the session's workers have ended; then nothing more can come.
inline bool WorkersEnded(const SignLink& link) {
  return testsupport::WaitUntil([&] { return link.session()->running_workers() == 0; });
}

inline auto TransportName = [](const auto& info) { return sim::TransportName(info.param); };

}  // namespace kvq::signtest
