// What the command handler gets from the service host.
#pragma once
#include <memory>
#include <string>

#include "service/service_log.h"

namespace kvq::service {

struct ServiceContext {
  // Where "config.ini" is (the executable's directory, KVQ_MODULE_DIR, or the
  // system's configuration folder once installed), GBK, ending in '/'.
  std::string module_dir;
  // Where the replay viewer is: the executable's directory, or KVQ_MODULE_DIR.
  // Empty: module_dir.
  std::string program_dir;
  // The service log; shared so that late callbacks never outlive it.
  std::shared_ptr<ServiceLog> log;
};

}  // namespace kvq::service
