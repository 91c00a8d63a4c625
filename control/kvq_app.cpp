#include "control/kvq_app.h"

namespace kvq {

bool CKVQApp::InitInstance() {
  initialised_ = true;
  return true;
}

int CKVQApp::ExitInstance() {
  initialised_ = false;
  return 0;
}

CKVQApp& TheApp() {
  static CKVQApp app;
  return app;
}

namespace {
// Module start-up when the library is loaded.
[[maybe_unused]] const bool kStarted = TheApp().InitInstance();
}  // namespace

}  // namespace kvq
