// What the ID card and face check tests share: the fingerprint tests'
// simulated link and completion collector, and the record's members in the
// order they were written.
#pragma once
#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fp_test_support.h"

namespace kvq::idtest {

using fptest::Answers;
using fptest::TransportName;

// The members of a JSON object text in their order, each as its text (an
// integer as its decimal digits); nullopt when it is no JSON object.
inline std::optional<std::vector<std::pair<std::string, std::string>>> Members(
    const std::string& json) {
  rapidjson::Document d;
  d.Parse(json.c_str(), json.size());
  if (d.HasParseError() || !d.IsObject()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : d.GetObject()) {
    std::string value = m.value.IsString()
                            ? std::string(m.value.GetString(), m.value.GetStringLength())
                            : m.value.IsInt() ? std::to_string(m.value.GetInt()) : "<other>";
    out.emplace_back(m.name.GetString(), std::move(value));
  }
  return out;
}

inline std::vector<std::string> Keys(const std::vector<std::pair<std::string, std::string>>& m) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  return keys;
}

inline std::string Value(const std::vector<std::pair<std::string, std::string>>& m,
                         const std::string& key) {
  for (const auto& [k, v] : m)
    if (k == key) return v;
  return "<missing>";
}

// The card's eleven keys, and the two pictures that follow them (both or
// neither).
inline const std::vector<std::string> kCardKeys = {
    "name", "sex", "nation", "birth", "addr", "id_num", "depart", "fpdata", "base64_ID",
    "validityTime", "cardUID"};
inline const std::vector<std::string> kPictureKeys = {"BackImgBase64", "FrontImgBase64"};

// The keys of a record: `head` followed by both pictures or neither.
inline ::testing::AssertionResult HasKeysThenPictures(const std::vector<std::string>& keys,
                                                      const std::vector<std::string>& head) {
  std::vector<std::string> with = head;
  with.insert(with.end(), kPictureKeys.begin(), kPictureKeys.end());
  if (keys == head || keys == with) return ::testing::AssertionSuccess();
  std::string got;
  for (const std::string& k : keys) got += k + " ";
  return ::testing::AssertionFailure() << "keys: " << got;
}

}  // namespace kvq::idtest
