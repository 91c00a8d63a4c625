// Identity of the control as hosts and the registry know it.
#pragma once
#include <cstdint>
#include <string_view>

namespace kvq::identity {

inline constexpr std::string_view kControlClsid = "{96BB8ADA-D348-4414-8892-DC79C8818841}";
inline constexpr std::string_view kControlProgId = "KVQ.KVQCtrl.1";
inline constexpr std::string_view kControlTypeName = "KVQ Control";  // string resource 1
inline constexpr std::string_view kCoclassName = "KVQ";

inline constexpr std::string_view kTypeLibName = "KVQLib";
inline constexpr std::string_view kTypeLibId = "{B58437AA-3288-4182-864F-3253FB738DB4}";
inline constexpr int kTypeLibMajor = 1;
inline constexpr int kTypeLibMinor = 0;
inline constexpr std::string_view kTypeLibVersion = "1.0";
inline constexpr std::string_view kTypeLibHelp = "KVQ ActiveX Control module";

inline constexpr std::string_view kDispatchName = "_DKVQ";
inline constexpr std::string_view kDispatchIid = "{32C2760D-712C-43D2-A16C-E71C3F361377}";
inline constexpr std::string_view kEventsName = "_DKVQEvents";
inline constexpr std::string_view kEventsIid = "{2EFF2BFA-7278-4DBC-AFB0-78ACE1A368D3}";

inline constexpr std::string_view kPropPageClsid = "{F6BD3111-1A38-4E59-ACEC-F71A83C7C7B3}";
inline constexpr std::string_view kPropPageProgId = "KVQ.KVQPropPage.1";
inline constexpr std::string_view kPropPageName = "KVQ Property Page";  // string resource 2
inline constexpr int kPropPageCaptionId = 200;

// Activate when visible, set client site first, inside-out, can't link
// inside, recompose on resize.
inline constexpr std::uint32_t kOleMiscStatus = 0x20191;
inline constexpr std::string_view kThreadingModel = "Apartment";
// The stock version exchange: the control has no other persistent properties.
inline constexpr int kControlVersionMajor = 1;
inline constexpr int kControlVersionMinor = 0;

// Component categories the control implements.
inline constexpr std::string_view kCatidSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr std::string_view kCatidSafeForInitializing =
    "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr std::string_view kCategoryLocale = "409";
inline constexpr std::string_view kSafeForScriptingName = "Controls that are safely scripting";
inline constexpr std::string_view kSafeForInitializingName =
    "Controls safely initializing form persistent data";

// Self-registration failures.
inline constexpr std::int32_t kSelfRegTypeLibError = static_cast<std::int32_t>(0x80040200u);
inline constexpr std::int32_t kSelfRegClassError = static_cast<std::int32_t>(0x80040201u);

// The about dialog (template 1).
inline constexpr std::string_view kAboutTitle = "关于 KVQ Control";
inline constexpr std::string_view kAboutText = "KVQ Control 1.0 版";

inline constexpr std::uint32_t kBackColor = 0xC0C0C0;  // RGB(192,192,192) as COLORREF

}  // namespace kvq::identity
