// The C interface's listing and texts against the control's own tables: the
// listing is what language bindings generate their wrappers from, so a method
// of the interface table missing here, or listed with another type, name or
// event, would be a method those bindings cannot call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/result_texts.h"
#include "control/interface_table.h"
#include "kvq/kvq.h"

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// ValueType grows.
int32_t CType(kvq::ValueType type) {
  switch (type) {
    case kvq::ValueType::kLong: return KVQ_TYPE_LONG;
    case kvq::ValueType::kText: return KVQ_TYPE_TEXT;
    case kvq::ValueType::kNone: return KVQ_TYPE_NONE;
  }
  return -1;
}

// Building a std::string from a null pointer is undefined; this way a missing text shows up as a
// failed comparison.
std::string Or(const char* text) { return text != nullptr ? text : "(null)"; }

TEST(CapiListing, MethodsAreTheInterfaceTable) {
  const auto methods = kvq::Methods();
  // Fatal on a mismatch, because the loop uses the table's indexes on the C listing.
  ASSERT_EQ(kvq_method_count(), methods.size());
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const kvq::MethodInfo& m = methods[i];
    SCOPED_TRACE(m.name);
    EXPECT_EQ(kvq_method_dispid(i), m.dispid);
    EXPECT_EQ(Or(kvq_method_name(i)), m.name);
    EXPECT_EQ(kvq_method_result_type(i), CType(m.result));
    // A method without an event must give an empty text here, not NULL, which would compare as
    // "(null)".
    EXPECT_EQ(Or(kvq_method_event(i)), m.event);
    ASSERT_EQ(kvq_method_param_count(i), m.params.size());
    for (std::size_t p = 0; p < m.params.size(); ++p) {
      EXPECT_EQ(Or(kvq_method_param_name(i, p)), m.params[p].name);
      EXPECT_EQ(kvq_method_param_type(i, p), CType(m.params[p].type));
    }
    // Both lookups must lead back to the same index. This also catches two methods sharing a name
    // or id, since a lookup can return only one of them.
    EXPECT_EQ(kvq_method_find(m.name.c_str()), i);
    EXPECT_EQ(kvq_method_find_id(m.dispid), i);
    if (!m.event.empty()) {
      EXPECT_NE(kvq_event_find(m.event.c_str()), static_cast<size_t>(-1));
    }
  }
}

TEST(CapiListing, EventsAreTheInterfaceTable) {
  const auto events = kvq::Events();
  ASSERT_EQ(kvq_event_count(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const kvq::EventInfo& e = events[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(kvq_event_dispid(i), e.dispid);
    EXPECT_EQ(Or(kvq_event_name(i)), e.name);
    ASSERT_EQ(kvq_event_arg_count(i), e.args.size());
    for (std::size_t a = 0; a < e.args.size(); ++a) {
      EXPECT_EQ(Or(kvq_event_arg_name(i, a)), e.args[a].name);
      EXPECT_EQ(kvq_event_arg_type(i, a), CType(e.args[a].type));
    }
    // As with methods, a name or id used by two events would fail here for one of them.
    EXPECT_EQ(kvq_event_find(e.name.c_str()), i);
    EXPECT_EQ(kvq_event_find_id(e.dispid), i);
  }
}

TEST(CapiTexts, EveryCodeHasItsTextInBothLanguages) {
  for (const kvq::CodeText& t : kvq::CodeTexts()) {
    SCOPED_TRACE(t.code);
    EXPECT_STREQ(kvq_error_text(t.code, "zh"), t.zh);
    // No language means Chinese, and a regional tag such as "en-US" gives the same text as "en".
    EXPECT_STREQ(kvq_error_text(t.code, nullptr), t.zh);
    EXPECT_STREQ(kvq_error_text(t.code, "en"), t.en);
    EXPECT_STREQ(kvq_error_text(t.code, "en-US"), t.en);
  }
  // Every status the header defines is among them.
  for (int32_t status : {KVQ_E_MEMBER_NOT_FOUND, KVQ_E_TYPE_MISMATCH, KVQ_E_UNKNOWN_NAME,
                         KVQ_E_EXCEPTION, KVQ_E_BAD_PARAM_COUNT, KVQ_E_INVALID_CONTROL}) {
    // The loop above visits only codes already in the table, so a status absent from it would go
    // unnoticed without this check.
    EXPECT_NE(kvq::FindCodeText(status), nullptr) << status;
  }
  // An unknown code still gets a text, and one that cannot be mistaken for that of code 0.
  const char* unknown = kvq_error_text(424242, "en");
  ASSERT_NE(unknown, nullptr);
  EXPECT_STRNE(unknown, kvq_error_text(0, "en"));
}

TEST(CapiTexts, VersionIsTheProjectVersion) { EXPECT_STREQ(kvq_version(), KVQ_TEST_VERSION); }

}  // namespace
