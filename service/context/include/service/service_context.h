// What the command handler gets from the service host.
#pragma once
#include <memory>
#include <string>

#include "service/service_log.h"
#include "websocket/result_target.h"

namespace kvq::service {

struct ServiceContext {
  // Directory of the executable (or KVQ_MODULE_DIR), GBK, ending in '/'.
  // "config.ini", the service log and the replay viewer live here.
  std::string module_dir;
  // The service log; shared so that late callbacks never outlive it.
  std::shared_ptr<ServiceLog> log;
  // Where results of asynchronous commands go. Set it to a client's
  // connection when that client starts an asynchronous command.
  std::shared_ptr<ws::ResultTarget> results;
};

}  // namespace kvq::service
