// The type library of the control written out as ODL text, from the table.
#include <sstream>
#include <string>

#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "control/kvq_identity.h"

namespace kvq {
namespace {

// Builds the control's ODL source as one string by walking the method and event tables in their
// own order, so a new table row appears in the text without any edit here. InterfaceDescription
// writes a library block that holds the method dispinterface, the event dispinterface and the
// coclass that ties both together. WriteMember renders one row and OdlType turns its types into
// ODL keywords. The stream is local, so nothing carries over between calls.
std::string_view OdlType(ValueType type) {
  switch (type) {
    case ValueType::kNone: return "void";
    case ValueType::kLong: return "LONG";
    case ValueType::kText: return "BSTR";
  }
  return "void";
}

// "{XXXXXXXX-...}" -> "XXXXXXXX-..."
std::string_view Bare(std::string_view guid) {
  // The length test runs first because front() and back() are undefined on an empty view. Text
  // without both braces comes back unchanged.
  if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') {
    guid.remove_prefix(1);
    guid.remove_suffix(1);
  }
  return guid;
}

// A non-empty id_text takes the place of the number. The KVQ_Bind row, with dispid 1 and "long
// DeviceNum", becomes "[id(1)] LONG KVQ_Bind(LONG DeviceNum);".
void WriteMember(std::ostringstream& out, int dispid, std::string_view id_text, ValueType result,
                 std::string_view name, const std::vector<Param>& params) {
  out << "\t\t\t[id(";
  if (id_text.empty()) {
    out << dispid;
  } else {
    out << id_text;
  }
  out << ")] " << OdlType(result) << ' ' << name << '(';
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i != 0) out << ", ";
    out << OdlType(params[i].type) << ' ' << params[i].name;
  }
  out << ");\n";
}

}  // namespace

std::string CKVQCtrl::InterfaceDescription() {
  using namespace identity;
  std::ostringstream out;
  out << "// KVQ.odl : type library source for the KVQ control\n\n"
      << "#include <olectl.h>\n#include <idispids.h>\n\n"
      << "[ uuid(" << Bare(kTypeLibId) << "), version(" << kTypeLibVersion << "),\n"
      << "  helpstring(\"" << kTypeLibHelp << "\"),\n  control ]\n"
      << "library " << kTypeLibName << "\n{\n"
      << "\timportlib(STDOLE_TLB);\n\n";

  out << "\t//  Primary dispatch interface for CKVQCtrl\n"
      << "\t[ uuid(" << Bare(kDispatchIid) << "),\n"
      << "\t  helpstring(\"Dispatch interface for " << kControlTypeName << "\")]\n"
      << "\tdispinterface " << kDispatchName << "\n\t{\n"
      << "\t\tproperties:\n\t\tmethods:\n";
  for (const MethodInfo& m : Methods()) {
    // The About box is written by its symbol, which the olectl.h include in the output defines;
    // other methods get their plain number.
    WriteMember(out, m.dispid, m.dispid == kDispIdAboutBox ? "DISPID_ABOUTBOX" : "", m.result,
                m.name, m.params);
  }
  out << "\t};\n\n";

  out << "\t//  Event dispatch interface for CKVQCtrl\n"
      << "\t[ uuid(" << Bare(kEventsIid) << "),\n"
      << "\t  helpstring(\"Event interface for " << kControlTypeName << "\") ]\n"
      << "\tdispinterface " << kEventsName << "\n\t{\n"
      << "\t\tproperties:\n\t\tmethods:\n";
  for (const EventInfo& e : Events()) {
    // Event rows carry no result type, so kNone is passed to make each one void.
    WriteMember(out, e.dispid, "", ValueType::kNone, e.name, e.args);
  }
  out << "\t};\n\n";

  out << "\t//  Class information for CKVQCtrl\n"
      << "\t[ uuid(" << Bare(kControlClsid) << "),\n"
      << "\t  helpstring(\"" << kControlTypeName << "\"), control ]\n"
      << "\tcoclass " << kCoclassName << "\n\t{\n"
      << "\t\t[default] dispinterface " << kDispatchName << ";\n"
      << "\t\t[default, source] dispinterface " << kEventsName << ";\n"
      << "\t};\n\n"
      << "};\n";
  return out.str();
}

}  // namespace kvq
