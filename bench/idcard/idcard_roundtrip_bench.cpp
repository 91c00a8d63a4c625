// The whole DoKVQ_ReadID round trip against the terminal simulator over
// loopback TCP (link check, request, the terminal's two answers, the records
// with both card faces), its time split into the link, the terminal's wait
// and the composition of the card faces, measured in one run:
//   link         - a bare link check round trip (the baseline, measured here),
//   composition  - ComposeCardFaces of the same card, timed on its own, once
//                  per answer,
//   terminal     - the rest: request, the simulated terminal's work and the
//                  transfer of its answers.
//
//   idcard_roundtrip_bench [reads]   prints the figures; exits 1 when the
//                                    composition takes more than 10% of the
//                                    round trip.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

#include "common/result_codes.h"
#include "devicelink/device_session.h"
#include "devicelink/json_message.h"
#include "ops/card_faces.h"
#include "ops/id_card.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "sim/terminal_simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  int answers = 0;
  int failures = 0;
  std::string last;
};

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  kvq::sim::SimulatorOptions so;
  so.customer_delay_ms = 0;
  so.record = false;
  kvq::sim::TerminalSimulator sim(so);
  if (!sim.Start()) return 2;
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("idcard_bench_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string ini = dir + "/config.ini";
  kvq::plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
  kvq::plat::WriteProfileString("网络版", "port", std::to_string(sim.tcp_port()), ini);
  auto session = std::make_shared<kvq::DeviceSession>();
  session->set_mode(kvq::kModeTcp);
  session->set_config_path(ini);

  // Baseline: the link check alone.
  Clock::duration link{};
  for (int i = 0; i < reads; ++i) {
    const auto t0 = Clock::now();
    if (session->CheckLink().result != kvq::kOk) return 2;
    link += Clock::now() - t0;
  }

  auto waiter = std::make_shared<Waiter>();
  Clock::duration total{};
  for (int i = 0; i < reads; ++i) {
    const int expected = (i + 1) * 2;  // the texts, then the whole card
    const auto t0 = Clock::now();
    const int rc = kvq::RunAsyncOp(*session, kvq::ops::MakeReadId(session, kvq::ops::IdRead::kIdCard),
                                   [waiter](int code, kvq::ResultTexts r) {
                                     std::lock_guard<std::mutex> lock(waiter->m);
                                     ++waiter->answers;
                                     if (code != kvq::kOk) ++waiter->failures;
                                     if (!r.texts.empty()) waiter->last = std::move(r.texts[0]);
                                     waiter->cv.notify_all();
                                   });
    if (rc != kvq::kOk) return 2;
    std::unique_lock<std::mutex> lock(waiter->m);
    if (!waiter->cv.wait_for(lock, std::chrono::seconds(30),
                             [&] { return waiter->answers >= expected; }))
      return 2;
    total += Clock::now() - t0;
    lock.unlock();
    session->WaitIdle(5000);
  }
  if (waiter->failures != 0) return 2;

  // The composition of the last card, as often as the reads composed it.
  kvq::JsonMessage card;
  card.Parse(waiter->last);
  kvq::ops::CardTexts texts{card.GetString("name"),   card.GetString("sex"),
                            card.GetString("nation"), card.GetString("birth"),
                            card.GetString("addr"),   card.GetString("id_num"),
                            card.GetString("depart"), card.GetString("validityTime")};
  const std::string photo = card.GetString("base64_ID");
  Clock::duration compose{};
  for (int i = 0; i < reads * 2; ++i) {
    const auto t0 = Clock::now();
    const kvq::ops::CardFaces faces = kvq::ops::ComposeCardFaces(texts, i % 2 ? photo : "", "");
    compose += Clock::now() - t0;
    if (faces.status == kvq::ops::CardFacesStatus::kNoFrontTemplate) return 2;
  }

  const double per_read = Ms(total) / reads;
  const double per_link = Ms(link) / reads;
  const double per_compose = Ms(compose) / reads;
  const double terminal = per_read - per_link - per_compose;
  const double share = per_compose / per_read;
  std::printf("DoKVQ_ReadID over TCP, %d reads (two answers each)\n", reads);
  std::printf("  round trip   %8.3f ms\n", per_read);
  std::printf("  link         %8.3f ms  (bare link check; round trip / link = %.2f)\n", per_link,
              per_read / per_link);
  std::printf("  terminal     %8.3f ms\n", terminal);
  std::printf("  composition  %8.3f ms  (%.1f%% of the round trip; target <= 10%%)\n",
              per_compose, share * 100);
  session->Abort();
  std::filesystem::remove_all(dir);
  return share <= 0.10 ? 0 : 1;
}
