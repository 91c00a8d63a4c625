/*
 * Pairs each signature command with the signature that answers it, and finds an entry either from
 * raw report data or from a signature value. Both lookups walk the same table in order and return
 * a pointer into it, or null when nothing matches, so callers must test the result.
 */
#include "sim/marker_commands.h"

namespace kvq::sim {

// Built on the first call, which the language makes safe when several link threads arrive
// together. The table is const and never rebuilt, so pointers to its entries stay valid after a
// lookup returns.
const std::vector<SignatureCommandInfo>& SignatureCommands() {
  // The camera commands are answered with the status answer unless they start
  // a channel's frames or fetch the recorded video.
  static const std::vector<SignatureCommandInfo> kCommands = {
      {sig::kDirectCommand, sig::kDirectCommand, false, "direct command"},
      {sig::kCameraStatusQuery, sig::kCameraStatusAnswer, false, "camera status query"},
      {sig::kCameraStartChannel0, sig::kCameraChannel0Answer, false, "camera start channel 0"},
      {sig::kCameraStartChannel1, sig::kCameraChannel1Answer, false, "camera start channel 1"},
      {sig::kCameraStopChannel0, sig::kCameraStatusAnswer, false, "camera stop channel 0"},
      {sig::kCameraStopChannel1, sig::kCameraStatusAnswer, false, "camera stop channel 1"},
      {sig::kCameraStartRecord, sig::kCameraStatusAnswer, false, "camera start recording"},
      {sig::kCameraStopRecord, sig::kCameraVideoAnswer, false, "camera stop recording"},
      {sig::kCameraForceStopRecord, sig::kCameraStatusAnswer, false, "camera force stop recording"},
      {sig::kTemplateVersion, sig::kTemplateVersionAnswer, false, "template version"},
      {sig::kTemplateUpdate, sig::kTemplateUpdateAnswer, true, "template update"},
  };
  return kCommands;
}

// The first matching entry wins, so a command whose signature began with another's would have to
// stand before it in the table.
const SignatureCommandInfo* FindSignatureCommand(const std::uint8_t* data) {
  for (const SignatureCommandInfo& c : SignatureCommands()) {
    if (HasSignature(data, c.command)) return &c;
  }
  return nullptr;
}

const SignatureCommandInfo* FindSignatureCommand(const ReportSignature& command) {
  for (const SignatureCommandInfo& c : SignatureCommands()) {
    if (c.command == command) return &c;
  }
  return nullptr;
}

}  // namespace kvq::sim
