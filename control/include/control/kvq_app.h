// The control module: start-up and shut-down of the library that carries the
// control (nothing beyond the defaults).
#pragma once

namespace kvq {

class CKVQApp {
 public:
  bool InitInstance();
  int ExitInstance();
  bool initialised() const { return initialised_; }

 private:
  bool initialised_ = false;
};

// The one module object of the library.
CKVQApp& TheApp();

}  // namespace kvq
