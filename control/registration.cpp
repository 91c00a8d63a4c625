// Self-registration of the control library: type library, interfaces, the
// control and property page classes, and the component categories that mark
// the control safe for scripting and initialisation.
#include <cstdint>
#include <string>

#include "control/kvq_identity.h"
#include "control/registration.h"
#include "platform/fs.h"
#include "platform/registry.h"

namespace kvq {
namespace {

using namespace identity;

// Already ends in a separator, so Key puts one only between its parts.
constexpr std::string_view kRoot = "HKEY_CLASSES_ROOT\\";
// The standard marshaller of dispatch interfaces.
constexpr std::string_view kDispatchProxyStub = "{00020420-0000-0000-C000-000000000046}";
// Appended directly to the directory from plat::ModuleDirOf, so that directory has to end in a
// separator.
constexpr std::string_view kLibraryFile = "libKVQ.so";

// Joins the parts with backslashes below the root: {"CLSID", "x"} becomes
// HKEY_CLASSES_ROOT\CLSID\x. An empty part would still get its separator.
std::string Key(std::initializer_list<std::string_view> parts) {
  std::string key(kRoot);
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) key += '\\';
    key += p;
    first = false;
  }
  return key;
}

std::string ModuleFile() {
  // Only the address matters: it lies inside this library, so the platform layer can tell which
  // module is meant. A variable on the stack would belong to no module.
  static const int anchor = 0;
  return plat::ModuleDirOf(&anchor) + std::string(kLibraryFile);
}

std::string ModuleDir() {
  static const int anchor = 0;
  return plat::ModuleDirOf(&anchor);
}

void RegisterTypeLib(plat::RegistryFile& reg) {
  const std::string lib = Key({"TypeLib", kTypeLibId, kTypeLibVersion});
  reg.SetValue(lib, "", kTypeLibHelp);
  // The 0 is the language-neutral locale and win32 the platform under which COM looks up the
  // library file.
  reg.SetValue(lib + "\\0\\win32", "", ModuleFile());
  reg.SetValue(lib + "\\FLAGS", "", "2");  // control
  reg.SetValue(lib + "\\HELPDIR", "", ModuleDir());
  // Both interfaces get the same entries: the standard marshaller carries their calls, and the
  // TypeLib key says where they are described.
  for (auto [iid, name] : {std::pair{kDispatchIid, kDispatchName}, std::pair{kEventsIid, kEventsName}}) {
    const std::string itf = Key({"Interface", iid});
    reg.SetValue(itf, "", name);
    reg.SetValue(itf + "\\ProxyStubClsid", "", kDispatchProxyStub);
    reg.SetValue(itf + "\\ProxyStubClsid32", "", kDispatchProxyStub);
    reg.SetValue(itf + "\\TypeLib", "", kTypeLibId);
    // Has to match the version key written above, since COM finds a type library by id and version
    // together.
    reg.SetValue(itf + "\\TypeLib", "Version", kTypeLibVersion);
  }
}

void RegisterClasses(plat::RegistryFile& reg) {
  const std::string module = ModuleFile();

  const std::string ctl = Key({"CLSID", kControlClsid});
  reg.SetValue(ctl, "", kControlTypeName);
  reg.SetValue(ctl + "\\InprocServer32", "", module);
  reg.SetValue(ctl + "\\InprocServer32", "ThreadingModel", kThreadingModel);
  reg.SetValue(ctl + "\\ProgID", "", kControlProgId);
  // The key has no value; its presence alone marks the class as a control.
  reg.CreateKey(ctl + "\\Control");
  reg.SetValue(ctl + "\\MiscStatus", "", "0");
  // Subkey 1 is the content aspect; its flags take precedence over the 0 above, which covers the
  // other aspects.
  reg.SetValue(ctl + "\\MiscStatus\\1", "", std::to_string(kOleMiscStatus));
  reg.SetValue(ctl + "\\TypeLib", "", kTypeLibId);
  reg.SetValue(ctl + "\\Version", "",
               std::to_string(kControlVersionMajor) + "." + std::to_string(kControlVersionMinor));
  // The number after the comma is the bitmap's resource id within the module.
  reg.SetValue(ctl + "\\ToolboxBitmap32", "", module + ", 1");
  reg.SetValue(Key({kControlProgId}), "", kControlTypeName);
  // Scripts create the control by ProgID, which leads to the class through this key; the ProgID
  // key under the class leads back. The two have to agree.
  reg.SetValue(Key({kControlProgId, "CLSID"}), "", kControlClsid);

  const std::string page = Key({"CLSID", kPropPageClsid});
  reg.SetValue(page, "", kPropPageName);
  reg.SetValue(page + "\\InprocServer32", "", module);
  reg.SetValue(page + "\\InprocServer32", "ThreadingModel", kThreadingModel);
  reg.SetValue(page + "\\ProgID", "", kPropPageProgId);
  reg.SetValue(Key({kPropPageProgId}), "", kPropPageName);
  reg.SetValue(Key({kPropPageProgId, "CLSID"}), "", kPropPageClsid);

  // The categories themselves (shared with other controls), then the mark on
  // our class.
  reg.SetValue(Key({"Component Categories", kCatidSafeForScripting}), kCategoryLocale,
               kSafeForScriptingName);
  reg.SetValue(Key({"Component Categories", kCatidSafeForInitializing}), kCategoryLocale,
               kSafeForInitializingName);
  // As with Control, the empty key is the whole statement: a host looks for the category id below
  // the class.
  reg.CreateKey(ctl + "\\Implemented Categories\\" + std::string(kCatidSafeForScripting));
  reg.CreateKey(ctl + "\\Implemented Categories\\" + std::string(kCatidSafeForInitializing));
}

void UnregisterTypeLib(plat::RegistryFile& reg) {
  reg.DeleteKey(Key({"TypeLib", kTypeLibId, kTypeLibVersion}));
  // The version key goes first. The id key above it follows only when no other version is left
  // below it, so another registered version keeps its entries.
  if (reg.SubKeys(Key({"TypeLib", kTypeLibId})).empty()) reg.DeleteKey(Key({"TypeLib", kTypeLibId}));
  reg.DeleteKey(Key({"Interface", kDispatchIid}));
  reg.DeleteKey(Key({"Interface", kEventsIid}));
}

// Removes the keys of our two classes and their ProgIDs. The entries under Component Categories
// stay, because other controls use them too.
void UnregisterClasses(plat::RegistryFile& reg) {
  const std::string ctl = Key({"CLSID", kControlClsid});
  reg.DeleteKey(ctl + "\\Implemented Categories\\" + std::string(kCatidSafeForScripting));
  reg.DeleteKey(ctl + "\\Implemented Categories\\" + std::string(kCatidSafeForInitializing));
  reg.DeleteKey(ctl);
  reg.DeleteKey(Key({kControlProgId}));
  reg.DeleteKey(Key({"CLSID", kPropPageClsid}));
  reg.DeleteKey(Key({kPropPageProgId}));
}

}  // namespace
}  // namespace kvq

extern "C" {

// Saves after each half so that the result tells which one failed. When the class half fails, the
// type library entries are already stored and are not rolled back. A failed load is reported with
// the type library code.
std::int32_t DllRegisterServer(void) {
  kvq::plat::RegistryFile reg;
  if (!reg.Load()) return kvq::identity::kSelfRegTypeLibError;
  kvq::RegisterTypeLib(reg);
  if (!reg.Save()) return kvq::identity::kSelfRegTypeLibError;
  kvq::RegisterClasses(reg);
  if (!reg.Save()) return kvq::identity::kSelfRegClassError;
  return 0;
}

std::int32_t DllUnregisterServer(void) {
  kvq::plat::RegistryFile reg;
  if (!reg.Load()) return kvq::identity::kSelfRegTypeLibError;
  kvq::UnregisterTypeLib(reg);
  if (!reg.Save()) return kvq::identity::kSelfRegTypeLibError;
  kvq::UnregisterClasses(reg);
  if (!reg.Save()) return kvq::identity::kSelfRegClassError;
  return 0;
}

}  // extern "C"
