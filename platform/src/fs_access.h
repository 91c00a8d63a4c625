// Inside the platform layer: file system calls made while an FsAccess lives
// use the acting identity's rights. On Linux the file system identity
// (fsuid, fsgid, supplementary groups) belongs to the thread, so switching
// it here touches no other thread's work.
#pragma once
#include <sys/types.h>

#include <optional>
#include <vector>

#include "platform/identity.h"

namespace kvq::plat {

class FsAccess {
 public:
  FsAccess();
  ~FsAccess();
  FsAccess(const FsAccess&) = delete;
  FsAccess& operator=(const FsAccess&) = delete;
  // False when the switch could not be made: the operation must not run
  // with the process's rights instead.
  bool ok() const { return ok_; }
  // The uid files are created with.
  uid_t uid() const;

 private:
  bool switched_ = false;
  bool ok_ = true;
  std::optional<Identity> identity_;
  std::vector<gid_t> saved_groups_;
};

}  // namespace kvq::plat
