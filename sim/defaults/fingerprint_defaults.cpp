// The terminal's fingerprint scanner: reading (30), comparing (49), the named
// operation (42: type 0 registers the pressed finger under a name and a
// number, type 1 identifies the pressed finger among those registered) and the
// search of a feature among the registered ones (48 with "type" 2, reached
// through the comparison defaults, which own tag 48).
//
// The simulated customer presses a finger after WaitForCustomer: the right
// index finger (1) unless the text given to ReleaseCustomer names another of
// the ten (a digit), so a registration is found again without scripting.
// Everything derives from the finger and the capture (the request's sequence
// number), so a run is the same every time: the picture is the finger's, the
// feature names the finger (two captures of one finger compare as a match,
// with a slightly different score), and the quality varies per capture.
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "defaults/defaults.h"
#include "defaults/fingerprint_defaults.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "platform/text.h"
#include "sim/handler_registry.h"
#include "sim/signed_pdf.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim {
namespace {

constexpr int kFingers = 10;
constexpr int kDefaultFinger = 1;
constexpr int kPictureSize = 256;
constexpr char kFeatureMagic[] = "KVQF";
constexpr std::size_t kFeatureBytes = 64;
constexpr int kPassScore = 60;

struct Capture {
  int finger = 0;
  std::uint32_t capture = 0;  // varies the feature's tail and the quality
};

Capture PressFinger(const Request& q, const Customer& c) {
  Capture k;
  k.capture = static_cast<std::uint32_t>(q.sequence);
  const bool digit = c.input.size() == 1 && c.input[0] >= '0' && c.input[0] <= '9';
  k.finger = digit ? c.input[0] - '0' : kDefaultFinger;
  return k;
}

// "KVQF", the finger, bytes that belong to the finger, then bytes of this
// capture; Base64.
std::string Feature(const Capture& k) {
  std::string bytes(kFeatureMagic);
  bytes.push_back(static_cast<char>(k.finger));
  std::mt19937 finger(static_cast<std::uint32_t>(k.finger) * 7919u + 17u);
  while (bytes.size() < kFeatureBytes - 8) bytes.push_back(static_cast<char>(finger() & 0xFF));
  std::mt19937 capture(k.capture);
  while (bytes.size() < kFeatureBytes) bytes.push_back(static_cast<char>(capture() & 0xFF));
  return util::Base64Encode(bytes);
}

// The finger a feature names; nullopt for anything that is not a feature.
std::optional<int> FingerOf(std::string_view feature) {
  std::optional<std::vector<std::uint8_t>> bytes = util::Base64DecodeStrict(feature);
  const std::string_view magic(kFeatureMagic);
  if (!bytes || bytes->size() != kFeatureBytes ||
      std::string_view(reinterpret_cast<const char*>(bytes->data()), magic.size()) != magic)
    return std::nullopt;
  const int finger = (*bytes)[magic.size()];
  if (finger >= kFingers) return std::nullopt;
  return finger;
}

std::string Picture(int finger) {
  return util::Base64Encode(signing::FingerprintPng(static_cast<std::uint32_t>(finger) + 1,
                                                    kPictureSize));
}

int Quality(const Capture& k) { return 55 + static_cast<int>(k.capture * 37u % 45u); }

// Two features of one finger score 80 to 99, of two fingers below 30; texts
// that are no features match only when they are the same text.
int Score(std::string_view fp1, std::string_view fp2) {
  std::uint32_t mix = 2166136261u;  // FNV-1a over both texts
  for (std::string_view text : {fp1, std::string_view("|"), fp2})
    for (char ch : text) mix = (mix ^ static_cast<std::uint8_t>(ch)) * 16777619u;
  const std::optional<int> a = FingerOf(fp1), b = FingerOf(fp2);
  if (a && b) return *a == *b ? 80 + static_cast<int>(mix % 20) : static_cast<int>(mix % 30);
  return fp1 == fp2 ? 100 : 0;
}

struct Registered {
  std::string name;    // GBK, as the PC sent it
  std::string number;
  int finger = 0;
  std::string feature;
};

// The fingers registered on the terminal (tag 42 with type 0).
struct FingerStore {
  std::mutex mutex;
  std::vector<Registered> entries;

  void Add(Registered r) {
    std::lock_guard<std::mutex> lock(mutex);
    for (Registered& e : entries) {
      if (e.number == r.number) {
        e = std::move(r);
        return;
      }
    }
    entries.push_back(std::move(r));
  }
  std::optional<Registered> Find(int finger) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Registered& e : entries)
      if (e.finger == finger) return e;
    return std::nullopt;
  }
};

void ReadFingerprint(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  const Customer c = a.WaitForCustomer();
  if (!c.proceeded()) return;
  const Capture k = PressFinger(q, c);
  JsonMessage j;
  j.AddString("Fingerprint_Base64", Picture(k.finger));
  // The plain read (type 0) asks for the picture only.
  if (q.JsonInt("type") == 1) {
    j.AddString("FingerFeature", Feature(k));
    j.AddInt("FingerQuality", Quality(k));
  }
  j.AddString("OperationStr", "end");
  a.Log("fingerprint: finger " + std::to_string(k.finger) + " read");
  a.SendChecked(q.tag, j.ToText());
}

void CompareFingerprints(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  const int score = Score(q.JsonString("FP1"), q.JsonString("FP2"));
  JsonMessage j;
  j.AddInt("passFlag", score >= kPassScore ? 0 : 1);
  j.AddInt("score", score);
  a.SendChecked(q.tag, j.ToText());
}

// Type 0 answers in the PC's code page (GBK), type 1 in UTF-8.
void FingerprintOperation(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  const int type = q.JsonInt("Type");
  if (type != 0 && type != 1) {
    a.SendChecked(q.tag, "unknown operation");
    return;
  }
  const Customer c = a.WaitForCustomer();
  if (!c.proceeded()) return;
  const Capture k = PressFinger(q, c);
  auto store = a.simulator().State<FingerStore>();
  if (type == 0) {
    const std::string name = q.JsonString("Name"), number = q.JsonString("Number");
    store->Add({name, number, k.finger, Feature(k)});
    a.Log("fingerprint: finger " + std::to_string(k.finger) + " registered as " +
          plat::GbkToUtf8(number));
    a.SendChecked(q.tag, "登记成功:" + name + "," + number);
    return;
  }
  const std::optional<Registered> found = store->Find(k.finger);
  a.SendChecked(q.tag, found ? plat::GbkToUtf8("比对成功:" + found->name + "," + found->number)
                             : plat::GbkToUtf8("未找到匹配指纹"));
}

}  // namespace

void SearchFingerFeature(const Request& q, Responder& a) {
  const std::optional<int> finger = FingerOf(q.JsonString("FingerFeature"));
  std::optional<Registered> found;
  if (finger) found = a.simulator().State<FingerStore>()->Find(*finger);
  JsonMessage j;
  j.AddInt("passFlag", found ? 0 : 1);
  if (found) {
    j.AddString("base64Finger", Picture(found->finger));
    j.AddString("base64_FingerFeature", found->feature);
    j.AddString("ID", found->number);
  }
  a.SendChecked(q.tag, j.ToText());
}

namespace {

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kFingerprint, ReadFingerprint);
  r.SetHandler(tag::kFpCompare, CompareFingerprints);
  r.SetHandler(tag::kFpOperation, FingerprintOperation);
}
KVQ_SIM_DEFAULTS(fingerprint, Install);

}  // namespace

}  // namespace kvq::sim
