// Self-registration exports of the control library (the registry is
// plat::RegistryFile). 0 on success; kSelfRegTypeLibError or
// kSelfRegClassError (kvq_identity.h) on failure.
#pragma once
#include <cstdint>

#include "control/kvq_api.h"

extern "C" {
KVQ_API std::int32_t DllRegisterServer(void);
KVQ_API std::int32_t DllUnregisterServer(void);
}
