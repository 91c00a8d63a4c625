// The hidapi calls the hidapi backend makes, gathered in a table so that a
// test can put a fake device layer under the backend (no terminal needed).
#pragma once
#include <hidapi.h>

#include <cstddef>
#include <memory>

#include "platform/hid.h"

namespace kvq::plat {

struct HidapiCalls {
  int (*init)();
  hid_device_info* (*enumerate)(unsigned short vendor_id, unsigned short product_id);
  void (*free_enumeration)(hid_device_info* list);
  hid_device* (*open_path)(const char* path);
  void (*close)(hid_device* device);
  int (*write)(hid_device* device, const unsigned char* data, std::size_t length);
  int (*read_timeout)(hid_device* device, unsigned char* data, std::size_t length, int milliseconds);
  // The errno of opening the device node for reading and writing, 0 when it
  // opens (it is closed again): why hidapi could not open it.
  int (*node_open_error)(const char* path);
};

// hidapi itself and open(2).
const HidapiCalls& SystemHidapiCalls();

// The backend over `calls`, which must outlive it.
std::unique_ptr<HidBus> MakeHidapiBus(const HidapiCalls& calls);

}  // namespace kvq::plat
