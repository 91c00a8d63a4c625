/*
 * Builds the device information JSON in one of two forms, the longer one adding the video and
 * camera members.
 */
#include "sim/terminal_info.h"

#include "devicelink/json_message.h"

namespace kvq::sim {

std::string DeviceInfoJson(const TerminalInfo& info, bool with_camera_state) {
  JsonMessage m;
  if (with_camera_state) {
    m.AddString("versionNbr", info.versionNbr);
    m.AddBool("IsBusiness", info.IsBusiness);
    m.AddString("deviceSerial", info.deviceSerial);
    m.AddInt("isSaveVideo", info.isSaveVideo);
    m.AddInt("CameraStatus", info.CameraStatus);
    m.AddInt("isOpenCamera", info.isOpenCamera);
    m.AddString("model", info.model);
    m.AddString("produce", info.produce);
  } else {
    // Here deviceSerial is added before versionNbr, the reverse of the other branch, so sharing
    // the common calls would change their order.
    m.AddString("deviceSerial", info.deviceSerial);
    m.AddString("versionNbr", info.versionNbr);
    m.AddBool("IsBusiness", info.IsBusiness);
    m.AddString("model", info.model);
    m.AddString("produce", info.produce);
  }
  return m.ToText();
}

}  // namespace kvq::sim
