// The terminal's device information, as the link check reports it.
#pragma once
#include <string>

namespace kvq::sim {

// Texts are the bytes the terminal sends (the PC treats them as GBK).
struct TerminalInfo {
  std::string deviceSerial = "KVQSIM0001";
  std::string versionNbr = "1.0.0";
  std::string model = "KVQ-T10";
  std::string produce = "KVQ Simulator";
  bool IsBusiness = false;
  int CameraStatus = 0;  // 1: a camera is in use
  int isSaveVideo = 0;   // 1: the terminal records video
  int isOpenCamera = 0;
};

// The link check reply JSON. Over TCP the PC reads deviceSerial, versionNbr,
// IsBusiness, model and produce; over HID also the three camera members, in
// the order the PC reads them.
std::string DeviceInfoJson(const TerminalInfo& info, bool with_camera_state);

}  // namespace kvq::sim
