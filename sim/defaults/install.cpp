#include "defaults/defaults.h"

namespace kvq::sim {

void InstallDefaultHandlers(HandlerRegistry& registry) {
  RegisterLinkCheckDefaults(registry);
  RegisterCancelDefaults(registry);
  RegisterSigningDefaults(registry);
  RegisterSignNameDefaults(registry);
  RegisterInfoBoardsDefaults(registry);
  RegisterFingerprintDefaults(registry);
  RegisterFaceCompareDefaults(registry);
  RegisterInteractionDefaults(registry);
  RegisterFileTransferDefaults(registry);
  RegisterIdCardDefaults(registry);
  RegisterDocumentCameraDefaults(registry);
  RegisterCameraFramesDefaults(registry);
}

}  // namespace kvq::sim
