// What the command handler gets from the service host.
#pragma once
#include <memory>
#include <string>

#include "service/service_log.h"

namespace kvq::service {

struct ServiceContext {
  // Directory of the executable (or KVQ_MODULE_DIR), GBK, ending in '/'.
  // "config.ini", the service log and the replay viewer live here.
  std::string module_dir;
  // The service log; shared so that late callbacks never outlive it.
  std::shared_ptr<ServiceLog> log;
};

}  // namespace kvq::service
