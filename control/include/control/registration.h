// Self-registration of the control (the registry is plat::RegistryFile). 0 on success; kSelfRegTypeLibError or
// kSelfRegClassError (kvq_identity.h) on failure.
#pragma once
#include <cstdint>

extern "C" {
std::int32_t DllRegisterServer(void);
std::int32_t DllUnregisterServer(void);
}
