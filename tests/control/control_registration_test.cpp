// Self-registration into the file-backed registry, and the registry file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "control/kvq_identity.h"
#include "control/registration.h"
#include "control_test_support.h"
#include "platform/registry.h"

namespace kvq::test {
namespace {

// Runs the control's self-registration against a registry kept in a scratch file, then tests that
// file format directly. KVQ_REGISTRY_FILE tells DllRegisterServer and DllUnregisterServer which
// file to use, so it has to be set before either is called. After each step the file is loaded
// into a new object, so the checks see what reached the disk. Entries of other programs and
// damaged files must come through unchanged.
constexpr const char* kRoot = "HKEY_CLASSES_ROOT\\";

std::string K(const std::string& rest) { return kRoot + rest; }

class ControlRegistrationTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  // Each member is initialised from the one above, so their order matters. The "sub" directory
  // does not exist yet, which means that saving has to create it.
  std::string file_ = (dir_.path() / "sub" / "registry.reg").string();
  ScopedEnv env_{"KVQ_REGISTRY_FILE", file_};

  // Reads the file afresh, because an object loaded earlier does not see what the server functions
  // have written since.
  plat::RegistryFile Reload() {
    plat::RegistryFile reg(file_);
    EXPECT_TRUE(reg.Load());
    return reg;
  }
};

TEST_F(ControlRegistrationTest, RegisterThenUnregister) {
  {
    // Something of another program that must survive both steps.
    plat::RegistryFile reg(file_);
    ASSERT_TRUE(reg.SetValue(K("CLSID\\{00000000-1111-2222-3333-444444444444}"), "", "Other"));
    ASSERT_TRUE(reg.Save());
  }
  ASSERT_EQ(DllRegisterServer(), 0);
  {
    plat::RegistryFile reg = Reload();
    const std::string ctl = "CLSID\\{96BB8ADA-D348-4414-8892-DC79C8818841}";
    const std::string page = "CLSID\\{F6BD3111-1A38-4E59-ACEC-F71A83C7C7B3}";
    struct Expect {
      std::string key;
      std::string name;
      std::string value;
    };
    // An empty name stands for the default value of the key. The rows sample the control, its
    // property page, the type library, both interfaces and the component categories.
    const Expect expected[] = {
        {ctl, "", "KVQ Control"},
        {ctl + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {ctl + "\\ProgID", "", "KVQ.KVQCtrl.1"},
        {ctl + "\\MiscStatus\\1", "", "131473"},
        {ctl + "\\TypeLib", "", "{B58437AA-3288-4182-864F-3253FB738DB4}"},
        {ctl + "\\Version", "", "1.0"},
        {"KVQ.KVQCtrl.1\\CLSID", "", "{96BB8ADA-D348-4414-8892-DC79C8818841}"},
        {page, "", "KVQ Property Page"},
        {page + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {"KVQ.KVQPropPage.1\\CLSID", "", "{F6BD3111-1A38-4E59-ACEC-F71A83C7C7B3}"},
        {"TypeLib\\{B58437AA-3288-4182-864F-3253FB738DB4}\\1.0", "", "KVQ ActiveX Control module"},
        {"Interface\\{32C2760D-712C-43D2-A16C-E71C3F361377}", "", "_DKVQ"},
        {"Interface\\{2EFF2BFA-7278-4DBC-AFB0-78ACE1A368D3}", "", "_DKVQEvents"},
        {"Interface\\{2EFF2BFA-7278-4DBC-AFB0-78ACE1A368D3}\\TypeLib", "Version", "1.0"},
        {"Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "409",
         "Controls that are safely scripting"},
        {"Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}", "409",
         "Controls safely initializing form persistent data"},
    };
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.key + " " + e.name);
      // value_or makes an absent value fail with a readable text, since no row expects
      // "<missing>".
      EXPECT_EQ(reg.GetValue(K(e.key), e.name).value_or("<missing>"), e.value);
    }
    EXPECT_TRUE(reg.KeyExists(K(ctl + "\\Control")));
    EXPECT_TRUE(reg.KeyExists(K(ctl + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}")));
    EXPECT_TRUE(reg.KeyExists(K(ctl + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}")));
    const std::string server = reg.GetValue(K(ctl + "\\InprocServer32"), "").value_or("");
    // Only the file name is fixed; the directory depends on where the library was loaded from.
    EXPECT_TRUE(server.ends_with("libKVQ.so")) << server;
  }

  // Registering twice changes nothing.
  const std::string once = ReadFile(file_);
  ASSERT_EQ(DllRegisterServer(), 0);
  // Compares the raw file, so a second run must neither add entries nor change their order.
  EXPECT_EQ(ReadFile(file_), once);

  ASSERT_EQ(DllUnregisterServer(), 0);
  {
    plat::RegistryFile reg = Reload();
    // Checks the top key of each registered branch: the branch itself has to go, not just the
    // values in it.
    for (const char* gone : {"CLSID\\{96BB8ADA-D348-4414-8892-DC79C8818841}",
                             "CLSID\\{F6BD3111-1A38-4E59-ACEC-F71A83C7C7B3}", "KVQ.KVQCtrl.1",
                             "KVQ.KVQPropPage.1", "TypeLib\\{B58437AA-3288-4182-864F-3253FB738DB4}",
                             "Interface\\{32C2760D-712C-43D2-A16C-E71C3F361377}",
                             "Interface\\{2EFF2BFA-7278-4DBC-AFB0-78ACE1A368D3}"}) {
      EXPECT_FALSE(reg.KeyExists(K(gone))) << gone;
    }
    // The categories are shared; only our mark on them went away.
    EXPECT_TRUE(reg.KeyExists(K("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}")));
    EXPECT_EQ(reg.GetValue(K("CLSID\\{00000000-1111-2222-3333-444444444444}"), ""), "Other");
  }
  // Unregistering what is not there is no failure.
  EXPECT_EQ(DllUnregisterServer(), 0);
}

TEST_F(ControlRegistrationTest, UnwritableRegistryIsReported) {
  // A plain file where the registry's directory should be.
  std::ofstream(dir_.path() / "blocker") << "x";
  // Replaces the fixture's setting for this test. With a plain file in the directory's place the
  // path cannot be created even by a user whom file permissions would not stop.
  ScopedEnv blocked("KVQ_REGISTRY_FILE", (dir_.path() / "blocker" / "registry.reg").string());
  EXPECT_EQ(DllRegisterServer(), identity::kSelfRegTypeLibError);
  EXPECT_EQ(DllUnregisterServer(), identity::kSelfRegTypeLibError);
}

TEST_F(ControlRegistrationTest, DamagedRegistryFileIsNotOverwritten) {
  // An output stream creates no directories, so the folder is made by hand here.
  std::filesystem::create_directories(dir_.path() / "sub");
  std::ofstream(file_) << "[HKEY_CLASSES_ROOT\\X]\nthis is not a value line\n";
  const std::string before = ReadFile(file_);
  // Registration has to stop when the file cannot be parsed; saving after a failed load would
  // replace the user's data with the control's entries alone.
  EXPECT_EQ(DllRegisterServer(), identity::kSelfRegTypeLibError);
  EXPECT_EQ(ReadFile(file_), before);
}

TEST(RegistryFile, KeysAndValuesRoundTripThroughTheFile) {
  ScratchDir dir;
  const std::string file = (dir.path() / "r.reg").string();
  {
    plat::RegistryFile reg(file);
    ASSERT_TRUE(reg.Load());  // missing file: empty
    ASSERT_TRUE(reg.SetValue("A\\B", "", "default"));
    // Quotes, backslashes and a line break all need escaping in a line-based file, in the name as
    // well as in the value.
    ASSERT_TRUE(reg.SetValue("A\\B", "Quote\"d", "back\\slash \"q\"\r\nnext"));
    ASSERT_TRUE(reg.CreateKey("A\\Empty"));
    EXPECT_FALSE(reg.SetValue("", "x", "y"));
    // A line break is refused in a key name, although values may contain one.
    EXPECT_FALSE(reg.CreateKey("A\\bad\nname"));
    ASSERT_TRUE(reg.Save());
  }
  plat::RegistryFile reg(file);
  ASSERT_TRUE(reg.Load());
  EXPECT_EQ(reg.GetValue("a\\b", ""), "default");  // names match without regard to case
  EXPECT_EQ(reg.GetValue("A\\B", "quote\"D"), "back\\slash \"q\"\r\nnext");
  EXPECT_TRUE(reg.KeyExists("A\\Empty"));
  EXPECT_EQ(reg.SubKeys("A"), (std::vector<std::string>{"B", "Empty"}));
  EXPECT_TRUE(reg.DeleteValue("A\\B", ""));
  // A deleted value reads as nullopt, which differs from a stored empty text.
  EXPECT_EQ(reg.GetValue("A\\B", ""), std::nullopt);
  EXPECT_TRUE(reg.DeleteKey("A"));
  // Deleting "A" took its subkeys along. Deleting it again returns false, whereas unregistering an
  // absent control counts as success.
  EXPECT_FALSE(reg.KeyExists("A\\B"));
  EXPECT_FALSE(reg.DeleteKey("A"));
}

}  // namespace
}  // namespace kvq::test
