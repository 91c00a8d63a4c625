/*
 * Guards the settings that several threads share. Getters copy under settings_mu_, so a caller can
 * run a handler or read a profile without holding the lock while another thread replaces it.
 * registry_ is what is in force; defaults_ keeps the built-in handlers for ResetHandler. State
 * objects of handlers have a separate lock, state_mu_.
 */
#include "core.h"

namespace kvq::sim::detail {

Core::Core(TerminalSimulator& owner, SimulatorOptions options)
    : owner_(owner),
      options_(std::move(options)),
      journal_(options_.record, options_.log_sink),
      bad_crc_(options_.bad_crc),
      customer_delay_ms_(options_.customer_delay_ms),
      flow_ack_interval_(options_.flow_ack_interval),
      flow_ack_timeout_ms_(options_.flow_ack_timeout_ms),
      info_(options_.info) {
  // defaults_ must be filled before the copy. Without install_defaults both registries start with
  // profiles but no handlers.
  if (options_.install_defaults) InstallDefaultHandlers(defaults_);
  registry_ = defaults_;
}

Handler Core::FindHandler(std::uint8_t tag) const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  const Handler* h = registry_.FindHandler(tag);
  // The pointer leads into the registry and is good only under the lock, so the handler is copied
  // out; an empty Handler means none is set.
  return h ? *h : Handler();
}

Handler Core::FindSignatureHandler(const ReportSignature& command) const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  const Handler* h = registry_.FindSignatureHandler(command);
  return h ? *h : Handler();
}

TagProfile Core::Profile(std::uint8_t tag) const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return registry_.profile(tag);
}

void Core::SetHandler(std::uint8_t tag, Handler h) {
  std::lock_guard<std::mutex> lock(settings_mu_);
  registry_.SetHandler(tag, std::move(h));
}

void Core::ResetHandler(std::uint8_t tag) {
  std::lock_guard<std::mutex> lock(settings_mu_);
  const Handler* h = defaults_.FindHandler(tag);
  registry_.SetHandler(tag, h ? *h : Handler());
  // SetHandler clears the at-once mark, so it is restored afterwards. The tag's profile is left as
  // it is.
  if (defaults_.AnswersAtOnce(tag)) registry_.MarkAnswersAtOnce(tag);
}

bool Core::AnswersAtOnce(std::uint8_t tag) const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return registry_.AnswersAtOnce(tag);
}

void Core::SetProfile(std::uint8_t tag, TagProfile p) {
  std::lock_guard<std::mutex> lock(settings_mu_);
  registry_.SetProfile(tag, std::move(p));
}

void Core::EditProfile(std::uint8_t tag, const std::function<void(TagProfile&)>& edit) {
  std::lock_guard<std::mutex> lock(settings_mu_);
  // The callback runs with settings_mu_ held and must not call a settings method of this Core: the
  // mutex is not recursive.
  edit(registry_.mutable_profile(tag));
}

void Core::SetSignatureHandler(const ReportSignature& command, Handler h) {
  std::lock_guard<std::mutex> lock(settings_mu_);
  registry_.SetSignatureHandler(command, std::move(h));
}

BadCrcPolicy Core::bad_crc() const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return bad_crc_;
}

void Core::set_bad_crc(BadCrcPolicy p) {
  std::lock_guard<std::mutex> lock(settings_mu_);
  bad_crc_ = p;
}

int Core::customer_delay_ms() const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return customer_delay_ms_;
}

void Core::set_customer_delay_ms(int ms) {
  std::lock_guard<std::mutex> lock(settings_mu_);
  customer_delay_ms_ = ms;
}

int Core::flow_ack_interval() const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return flow_ack_interval_;
}

int Core::flow_ack_timeout_ms() const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return flow_ack_timeout_ms_;
}

TerminalInfo Core::info() const {
  std::lock_guard<std::mutex> lock(settings_mu_);
  return info_;
}

void Core::UpdateInfo(const std::function<void(TerminalInfo&)>& change) {
  std::lock_guard<std::mutex> lock(settings_mu_);
  // As in EditProfile, the callback holds the lock and must not call back into the settings.
  change(info_);
}

std::shared_ptr<void> Core::StateSlot(std::type_index type,
                                      const std::function<std::shared_ptr<void>()>& make) {
  std::lock_guard<std::mutex> lock(state_mu_);
  auto& slot = states_[type];
  // Creating under the lock gives threads that ask for the same type at once one shared object.
  // make must not call StateSlot itself. If it returns null, the next call tries again.
  if (!slot) slot = make();
  return slot;
}

}  // namespace kvq::sim::detail
