// The interface table, invocation by name and dispatch ID, the method
// registry and the interface description.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "control_test_support.h"

namespace kvq::test {
namespace {

// Checks the control's static interface tables against expected rows, then drives calls through
// Invoke by name and by dispatch ID. The tables say which arguments a call must bring and which
// type it returns; the method registry supplies the code that runs. The invocation tests swap
// registry entries with MethodOverride, so a call can be followed from the argument check through
// text conversion to the returned status and value. The registry is shared by the whole process,
// which is why problem counts are compared with a baseline. The last tests look at the library's
// own registrations and at the generated interface text.
std::string U8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// Inserting into sets finds duplicates, because insert().second is false for a value already
// present. For events, 48 distinct IDs with lowest 1 and highest 48 also leave no room for a gap.
TEST(ControlInterfaceTable, HasEveryMethodAndEventOnce) {
  EXPECT_EQ(Methods().size(), 133u);
  EXPECT_EQ(Events().size(), 48u);
  std::set<int> method_ids, event_ids, messages;
  std::set<std::string> method_names, event_names;
  for (const MethodInfo& m : Methods()) {
    EXPECT_TRUE(method_ids.insert(m.dispid).second) << m.dispid;
    EXPECT_TRUE(method_names.insert(m.name).second) << m.name;
    // Compares addresses, not contents: a lookup has to return the very element that Methods()
    // exposes, so both must work on one table that stays in place.
    EXPECT_EQ(FindMethod(m.dispid), &m);
    EXPECT_EQ(FindMethod(m.name), &m);
    // Every named event exists; asynchronous names always lead to one.
    if (!m.event.empty()) {
      EXPECT_NE(FindEvent(m.event), nullptr) << m.name;
    }
    // A method whose name starts with "Do" reports through an event and must name one.
    // DoKVQ_ImageCompare is the exception, and OnAfterKVQ_ImageCompare is correspondingly marked
    // kNotFired in the table.
    if (m.name.starts_with("Do") && m.name != "DoKVQ_ImageCompare") {
      EXPECT_FALSE(m.event.empty()) << m.name;
    }
  }
  for (const EventInfo& e : Events()) {
    EXPECT_TRUE(event_ids.insert(e.dispid).second) << e.dispid;
    EXPECT_TRUE(event_names.insert(e.name).second) << e.name;
    // Zero means that the event has no message number. Several events share it, for example 19 and
    // 23, so they must stay out of the uniqueness check and the lookup by message.
    if (e.message_n != 0) {
      EXPECT_TRUE(messages.insert(e.message_n).second) << e.name;
      EXPECT_EQ(FindEventByMessage(e.message_n), &e);
    }
  }
  // Dispatch IDs 1..132 and the about box; events 1..48.
  EXPECT_EQ(*method_ids.begin(), -552);
  EXPECT_EQ(*method_ids.rbegin(), 132);
  EXPECT_EQ(*event_ids.begin(), 1);
  EXPECT_EQ(*event_ids.rbegin(), 48);
  // Message number 6 belongs to no event; giving it to one fails here.
  EXPECT_EQ(messages.count(6), 0u);
}

// Compares whole rows with hand-written copies, which catches a swapped parameter or a wrong type
// that the uniqueness checks cannot see.
TEST(ControlInterfaceTable, SpotChecks) {
  struct MethodCase {
    int dispid;
    const char* name;
    std::vector<std::pair<ValueType, const char*>> params;
    ValueType result;
    const char* event;
    Family family;
  };
  using V = ValueType;
  // Includes rows that do not follow from their neighbours: method 86 shares its event with the
  // plain face comparison instead of having one with "WithFinger" in the name, and 54 and 57
  // differ in name but take the same parameter.
  const MethodCase methods[] = {
      {-552, "AboutBox", {}, V::kNone, "", Family::kHost},
      {1, "KVQ_Bind", {{V::kLong, "DeviceNum"}}, V::kLong, "", Family::kHost},
      {13, "DoKVQ_StartSign",
       {{V::kText, "PDFPath"}, {V::kText, "XmlPath"}, {V::kText, "Location"},
        {V::kText, "VoiceStr"}, {V::kLong, "TimeOut"}},
       V::kLong, "OnAfterKVQ_StartSign", Family::kSignature},
      {37, "sUpLoadImageEx3",
       {{V::kText, "FileName"}, {V::kText, "serverName"}, {V::kLong, "usPort"},
        {V::kText, "objectName"}, {V::kText, "upLoadData"}, {V::kLong, "bWaitUI"},
        {V::kLong, "bRetUI"}},
       V::kText, "OnAftersUpLoadImageEx3", Family::kHttpDocument},
      {54, "SetSignImgType", {{V::kLong, "type"}}, V::kNone, "", Family::kSignature},
      {57, "KVQ_SetSignImgType", {{V::kLong, "type"}}, V::kNone, "", Family::kSignature},
      {86, "DoKVQ_StartFaceCompareWithFinger",
       {{V::kText, "photo"}, {V::kLong, "type"}, {V::kLong, "Finger"}}, V::kLong,
       "OnAfterKVQ_StartFaceCompare", Family::kFace},
      {94, "DoKVQ_StartSignEx4",
       {{V::kText, "PDFPath"}, {V::kLong, "SignType"}, {V::kText, "Location"},
        {V::kLong, "showSignAndFingerType"}, {V::kLong, "TimeOut"}, {V::kText, "promptMessage"},
        {V::kLong, "PMmode"}, {V::kText, "SignDeclaration"}, {V::kLong, "FPWidth"},
        {V::kLong, "SignWidth"}, {V::kLong, "LineWidth"}},
       V::kLong, "OnAfterKVQ_StartSignEx4", Family::kSignature},
      {122, "DoVBLO_StartEvaluate",
       {{V::kText, "Head"}, {V::kLong, "TimeOut"}, {V::kText, "Number"}, {V::kText, "Name"},
        {V::kText, "PoliceNo"}, {V::kText, "WindowNo"}, {V::kText, "BusinessScope"},
        {V::kLong, "ServiceScore"}, {V::kText, "Motto"}},
       V::kLong, "OnAfterVBLO_StartEvaluate", Family::kInteractive},
      {132, "KVQ_SetSignOption", {{V::kLong, "SignOption"}}, V::kLong, "", Family::kSignature},
  };
  for (const MethodCase& c : methods) {
    SCOPED_TRACE(c.name);
    const MethodInfo* m = FindMethod(c.dispid);
    // ASSERT rather than EXPECT, since the lines below dereference the pointer. The size check
    // before the parameter loop is fatal for the same reason: it keeps the index inside both
    // vectors.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, c.name);
    ASSERT_EQ(m->params.size(), c.params.size());
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(m->params[i].type, c.params[i].first);
      EXPECT_EQ(m->params[i].name, c.params[i].second);
    }
    EXPECT_EQ(m->result, c.result);
    EXPECT_EQ(m->event, c.event);
    EXPECT_EQ(m->family, c.family);
  }

  struct EventCase {
    int dispid;
    const char* name;
    std::vector<ValueType> args;
    int message_n;
    EventDelivery delivery;
  };
  // The rows cover the four delivery kinds used here. Those with kFiredByMethod and kNotFired
  // carry message number 0, while the posted and sent ones have a number of their own.
  const EventCase events[] = {
      {1, "OnAfterKVQ_PDFConfirm", {V::kLong}, 10, EventDelivery::kPosted},
      {5, "OnAfterKVQ_StartSign", {V::kLong, V::kText, V::kText, V::kText, V::kText}, 1,
       EventDelivery::kPosted},
      {19, "OnAftersUpLoadImageEx3", {V::kText}, 0, EventDelivery::kFiredByMethod},
      {23, "OnAfterKVQ_ImageCompare", {V::kLong, V::kText}, 0, EventDelivery::kNotFired},
      {24, "OnAfterKVQ_ReadFingerprintEx", {V::kLong, V::kText, V::kText, V::kLong}, 21,
       EventDelivery::kPosted},
      {27, "OnAfterKVQ_StartPreview", {V::kText}, 24, EventDelivery::kSent},
      {43, "OnAfterRMTA_StartSign", {V::kLong, V::kText, V::kText, V::kText, V::kText, V::kText},
       40, EventDelivery::kPosted},
      {48, "OnAfterKVQ_KeyWordSignEx1", {V::kLong, V::kText, V::kText, V::kText, V::kText}, 45,
       EventDelivery::kPosted},
  };
  for (const EventCase& c : events) {
    SCOPED_TRACE(c.name);
    const EventInfo* e = FindEvent(c.dispid);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, c.name);
    // Only the argument types are compared, in order; the argument names are left to the interface
    // description test.
    std::vector<ValueType> types;
    for (const Param& p : e->args) types.push_back(p.type);
    EXPECT_EQ(types, c.args);
    EXPECT_EQ(e->message_n, c.message_n);
    EXPECT_EQ(e->delivery, c.delivery);
  }
  EXPECT_TRUE(FindEvent("OnAfterRMTA_StartSign")->values_on_progress);
  EXPECT_FALSE(FindEvent("OnAfterKVQ_StartSign")->values_on_progress);
}

class ControlInvokeTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the directory must stay above the variable that is
  // initialised from its path. Destruction runs the other way round, and the variable goes before
  // the directory.
  ScratchDir module_;
  ScopedEnv module_env_{"KVQ_MODULE_DIR", module_.dir()};
};

// Invoke checks the name, the argument count and the types, and converts nothing: the text "1" is
// refused for a long. arg_error is the zero-based position of the offending argument, or -1 when
// the fault lies in the name or the count. For DoKVQ_PDFConfirm with "a.pdf" and "10" the first
// argument fits and the second does not, which gives 1.
TEST_F(ControlInvokeTest, ChecksArgumentsBeforeTheImplementation) {
  CKVQCtrl ctrl;
  struct Case {
    const char* what;
    std::string name;
    std::vector<Variant> args;
    std::int32_t status;
    int arg_error;
  };
  const Case cases[] = {
      {"text for a long", "KVQ_Bind", {std::string("1")}, disp::kTypeMismatch, 0},
      {"empty for a long", "KVQ_Bind", {std::monostate{}}, disp::kTypeMismatch, 0},
      {"too few", "KVQ_Bind", {}, disp::kBadParamCount, -1},
      {"too many", "KVQ_Bind", {0, 0}, disp::kBadParamCount, -1},
      {"arguments to none", "AboutBox", {0}, disp::kBadParamCount, -1},
      {"long for a text", "DoKVQ_PDFConfirm", {5, 10}, disp::kTypeMismatch, 0},
      {"second argument wrong", "DoKVQ_PDFConfirm", {std::string("a.pdf"), std::string("10")},
       disp::kTypeMismatch, 1},
      {"names are case-sensitive", "kvq_bind", {0}, disp::kUnknownName, -1},
      {"unknown name", "KVQ_Nothing", {}, disp::kUnknownName, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InvokeResult r = ctrl.Invoke(c.name, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.arg_error, c.arg_error);
    // A refused call leaves the result empty, so a caller cannot mistake it for a returned 0 or an
    // empty text.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value));
  }
  // An ID outside the table gets the same status as an unknown name; the highest dispatch ID is
  // 132.
  EXPECT_EQ(ctrl.Invoke(500, {}).status, disp::kUnknownName);
}

TEST_F(ControlInvokeTest, ByNameAndByIdReachTheSameImplementation) {
  CKVQCtrl ctrl;
  // Index -1 is refused by the method itself, so this needs no terminal and leaves the binding
  // alone. The refusal travels in the value while the status stays kOk: the status describes the
  // dispatch, not the outcome of the method.
  InvokeResult by_name = ctrl.Invoke("KVQ_Bind", {-1});
  InvokeResult by_id = ctrl.Invoke(1, {-1});
  EXPECT_EQ(by_name.status, disp::kOk);
  EXPECT_EQ(by_name.value, Variant{-1});
  EXPECT_EQ(by_id.status, disp::kOk);
  EXPECT_EQ(by_id.value, Variant{-1});
}

TEST_F(ControlInvokeTest, MethodWithoutImplementationSaysSo) {
  CKVQCtrl ctrl;
  // An empty handler takes the implementation away but leaves the table row. Name and arguments
  // still pass their checks, so the call ends with kMemberNotFound and not with kUnknownName.
  MethodOverride none("GetFileMd5", MethodHandler());
  InvokeResult r = ctrl.Invoke("GetFileMd5", {std::string("x")});
  EXPECT_EQ(r.status, disp::kMemberNotFound);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value));
  EXPECT_FALSE(IsMethodImplemented("GetFileMd5"));
}

TEST_F(ControlInvokeTest, TextsAreGbkInsideAndUtf8Outside) {
  CKVQCtrl ctrl;
  std::string seen;
  // The handler records what it receives and appends one character, so both directions of the
  // conversion show in one call. It writes to a local by reference, which must therefore be
  // declared before the override.
  MethodOverride echo("GetFileMd5", [&](CKVQCtrl&, const MethodArgs& args) -> Variant {
    seen = args.Text(0);
    return args.Text(0) + "签";
  });
  // The argument goes in as 6 bytes of UTF-8 and reaches the handler as 4 bytes of GBK. The
  // handler's 6 GBK bytes come back as 9 bytes of UTF-8.
  InvokeResult r = ctrl.Invoke("GetFileMd5", {U8(u8"文件")});
  EXPECT_EQ(r.status, disp::kOk);
  EXPECT_EQ(seen, "文件");  // GBK bytes, as this source is compiled
  EXPECT_EQ(r.value, Variant{U8(u8"文件签")});
}

TEST_F(ControlInvokeTest, ImplementationFailuresNeverCrossTheBoundary) {
  CKVQCtrl ctrl;
  {
    MethodOverride thrower("GetFileMd5", [](CKVQCtrl&, const MethodArgs&) -> Variant {
      throw std::runtime_error("boom");
    });
    // The exception ends inside Invoke and becomes a status; if it escaped, this line would abort
    // the test.
    EXPECT_EQ(ctrl.Invoke("GetFileMd5", {std::string("x")}).status, disp::kException);
  }
  {
    // A long where the interface promises a text.
    MethodOverride wrong("GetFileMd5", [](CKVQCtrl&, const MethodArgs&) -> Variant { return 3; });
    EXPECT_EQ(ctrl.Invoke("GetFileMd5", {std::string("x")}).status, disp::kException);
  }
}

// The typed registration as other source files use it.
std::int32_t TwoArgs(CKVQCtrl&, std::int32_t a, std::string_view b) {
  // The result depends on both arguments, but the function is never called here: it only lends its
  // signature to a registration that must fail.
  return a + static_cast<std::int32_t>(b.size());
}
std::string NoArgs(CKVQCtrl&) { return "ver"; }

TEST_F(ControlInvokeTest, TypedRegistrationChecksTheSignature) {
  // The problem list is process-wide and may already hold entries, so only its growth is checked.
  const std::size_t problems_before = MethodRegistrationProblems().size();
  // Taken away first so the registrations below find the names free.
  MethodOverride a("KVQ_ShowPDF", MethodHandler());
  MethodOverride b("KVQ_GetVer", MethodHandler());
  MethodOverride c("KVQ_SetVolume", MethodHandler());

  // KVQ_ShowPDF(text PDFPath, long TimeOut): argument order wrong.
  EXPECT_FALSE(RegisterMethod("KVQ_ShowPDF", &TwoArgs));
  // KVQ_GetVer() -> text: fits.
  EXPECT_TRUE(RegisterMethod("KVQ_GetVer", &NoArgs));
  // A captureless lambda: KVQ_SetVolume(long Value) -> long.
  EXPECT_TRUE(RegisterMethod("KVQ_SetVolume", [](CKVQCtrl&, std::int32_t v) { return v * 2; }));
  EXPECT_FALSE(RegisterMethod("KVQ_SetVolume", [](CKVQCtrl&, std::int32_t v) { return v; }))
      << "second implementation";
  EXPECT_FALSE(RegisterMethod("NoSuchMethod", &NoArgs));
  // Three registrations were refused, each adding one entry: the wrong signature, the second
  // implementation and the unknown name.
  EXPECT_EQ(MethodRegistrationProblems().size(), problems_before + 3);

  CKVQCtrl ctrl;
  // A refused registration must not leave a half-made entry behind, so the method still counts as
  // unimplemented.
  EXPECT_EQ(ctrl.Invoke("KVQ_ShowPDF", {std::string("a"), 1}).status, disp::kMemberNotFound);
  EXPECT_EQ(ctrl.Invoke("KVQ_GetVer", {}).value, Variant{std::string("ver")});
  // Returns 21 * 2 = 42, which shows that the first handler was kept; the refused second one would
  // have returned 21.
  EXPECT_EQ(ctrl.Invoke(16, {21}).value, Variant{42});
}

TEST(ControlMethodRegistry, LibraryRegistrationsMatchTheInterface) {
  // Problems logged while the library loaded mean an implementation file
  // disagrees with the interface.
  for (const std::string& p : RegistrationProblemsAtStart()) ADD_FAILURE() << p;
  // An empty problem list would also result if nothing had registered at all, so two methods are
  // checked to be really there.
  EXPECT_TRUE(IsMethodImplemented("AboutBox"));
  EXPECT_TRUE(IsMethodImplemented("KVQ_Bind"));
}

TEST(ControlInterfaceDescription, ListsTheLibraryInterfacesAndMembers) {
  const std::string odl = CKVQCtrl::InterfaceDescription();
  // Each piece is searched for on its own, so the order of the members is not checked, but spacing
  // and parameter names must match exactly.
  for (const char* piece : {
           "library KVQLib",
           "uuid(B58437AA-3288-4182-864F-3253FB738DB4), version(1.0)",
           "dispinterface _DKVQ",
           "uuid(32C2760D-712C-43D2-A16C-E71C3F361377)",
           "dispinterface _DKVQEvents",
           "uuid(2EFF2BFA-7278-4DBC-AFB0-78ACE1A368D3)",
           "uuid(96BB8ADA-D348-4414-8892-DC79C8818841)",
           "[id(DISPID_ABOUTBOX)] void AboutBox();",
           "[id(1)] LONG KVQ_Bind(LONG DeviceNum);",
           "[id(37)] BSTR sUpLoadImageEx3(BSTR FileName, BSTR serverName, LONG usPort, BSTR "
           "objectName, BSTR upLoadData, LONG bWaitUI, LONG bRetUI);",
           "[id(54)] void SetSignImgType(LONG type);",
           "[id(24)] void OnAfterKVQ_ReadFingerprintEx(LONG ErrorCode, BSTR FingerFeature, BSTR "
           "Fingerprint_Base64, LONG FingerQuality);",
           "[default, source] dispinterface _DKVQEvents;",
       }) {
    EXPECT_NE(odl.find(piece), std::string::npos) << piece;
  }
  // One line per member.
  std::size_t ids = 0;
  // Searching on from at + 1 finds the next member without matching the same one again. The about
  // box counts too, as its symbolic ID follows the same "[id(" opening, which makes 181 in all.
  for (std::size_t at = odl.find("[id("); at != std::string::npos; at = odl.find("[id(", at + 1)) {
    ++ids;
  }
  EXPECT_EQ(ids, 133u + 48u);
}

}  // namespace
}  // namespace kvq::test
