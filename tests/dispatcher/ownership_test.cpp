// Whose results a client receives and which commands it may run, among
// clients of different users and sites on one service. Acting as another
// user needs root, as the service has when it serves several users.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch_support.h"
#include "fake_library.h"
#include "platform/identity.h"
#include "platform/text.h"

namespace kvq::dispatchtest {
namespace {

using service::dispatch::Client;
using service::dispatch::ClientRules;

constexpr unsigned kNobody = 65534;
constexpr const char* kPage = "http://localhost:8080";
constexpr const char* kElsewhere = "https://elsewhere.example";
constexpr const char* kSigned = R"({"type":3,"ret":0,"SignPdfBase64":"UERG","SignNameBase64":"TkFN",)"
                                R"("FingerPrintBase64":"RlA=","XML":"x"})";

Client Nobody(std::string origin = "") {
  plat::Identity id;
  id.uid = kNobody;
  id.gid = kNobody;
  return Client{id, std::move(origin)};
}

// The test process's own user (root in CI), as its loopback sockets show it.
Client Own(const Peer& peer, std::string origin = "") {
  const auto& c = *peer.connection();
  std::optional<plat::Identity> id = plat::LoopbackPeerIdentity(c.LocalAddress(), c.PeerAddress());
  EXPECT_TRUE(id.has_value());
  return Client{id.value_or(plat::Identity{}), std::move(origin)};
}

bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (plat::ProcessUid() != 0) GTEST_SKIP() << "acting as another user needs root";
    Fake::Reset();
  }

  // `peer` is identified as `client`, its handshake answered.
  void Connect(Peer& peer, Client client) {
    harness_.Identify(peer, std::move(client));
    harness_.Open(peer);
  }
  // Starts `command` for `peer`; the fake library accepts it.
  void Start(Peer& peer, const std::string& command) {
    Fake::ret = 0;
    harness_.Send(peer, command);
    ExpectNothingBefore(peer, "while starting " + command);
  }
  // Result messages are sent on the callback's thread before it returns, so
  // an immediate reply asked for afterwards comes first unless something
  // else reached `peer` meanwhile.
  void ExpectNothingBefore(Peer& peer, const std::string& what) {
    harness_.Send(peer, R"({"type":999})");
    EXPECT_EQ(peer.Next(), R"({"type":999,"ret":-1000})") << what;
  }
  void Leave(std::unique_ptr<Peer>& peer) {
    ASSERT_TRUE(peer->ClientLeaves());
    harness_.Close(*peer);
    peer.reset();
  }
  void Sign() { Fake::s(0, "UERG", "TkFN", "RlA=", "x"); }

  Harness harness_{Fake::Library(), TestEnv::ModuleDir().string() + "/", "",
                   ClientRules{std::chrono::milliseconds(2000), ""}};
};

// The owner's page goes away during a signing and someone connects: only the
// same user's page of the same site takes the result over, whether the
// result came before it connected or after.
TEST_F(OwnershipTest, OnlyTheSameUserAndSiteTakeOverAResultWhoseClientLeft) {
  enum Site { kSameSite, kOtherSite, kNoOrigin };
  struct Case {
    const char* who;
    bool same_user;
    Site site;
    bool takes_it;
  };
  const Case cases[] = {
      {"the page reloaded", true, kSameSite, true},
      {"another user's page of the same site", false, kSameSite, false},
      {"the same user's page of another site", true, kOtherSite, false},
      {"the same user's native client", true, kNoOrigin, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    for (const bool result_first : {true, false}) {
      SCOPED_TRACE(std::string(c.who) + (result_first ? ", result before it connects" : ", result after"));
      // A site of its own per round: what one round leaves waiting is no other's.
      const std::string page = "http://localhost:" + std::to_string(8000 + round++);
      auto owner = std::make_unique<Peer>();
      Connect(*owner, Own(*owner, page));
      Start(*owner, R"({"type":3})");
      const devicelib::CallbackS signed_cb = Fake::s;
      Leave(owner);
      if (result_first) Sign();

      Peer next;
      const std::string origin = c.site == kSameSite ? page : c.site == kOtherSite ? kElsewhere : "";
      Connect(next, c.same_user ? Own(next, origin) : Nobody(origin));
      if (!result_first) signed_cb(0, "UERG", "TkFN", "RlA=", "x");
      if (c.takes_it) {
        EXPECT_EQ(next.Next(), kSigned);
      }
      ExpectNothingBefore(next, "");
    }
  }
}

// A second tab of the same page, or any client connected while the owner
// still is, never takes the owner's result; later starts of other commands,
// refused starts and commands that answer at once do not move it either.
TEST_F(OwnershipTest, ResultsStayWithTheirOwnerWhileItIsConnected) {
  Peer owner, tab, stranger;
  Connect(owner, Own(owner, kPage));
  Start(owner, R"({"type":4})");
  const devicelib::CallbackJ read_id = Fake::j;
  Connect(tab, Own(tab, kPage));
  Connect(stranger, Nobody(kPage));

  Fake::ret = -7;
  harness_.Send(stranger, R"({"type":4})");
  EXPECT_EQ(stranger.Next(), R"({"type":4,"ret":-7})");
  Fake::ret = 0;
  harness_.Send(tab, R"({"type":33})");
  EXPECT_EQ(tab.Next(), R"({"type":33,"ret":0})");
  Start(stranger, R"({"type":13})");
  const devicelib::CallbackA confirm = Fake::a;

  read_id(-2, "");
  EXPECT_EQ(owner.Next(), R"({"type":4,"ret":-2})");
  confirm(0);
  EXPECT_EQ(stranger.Next(), R"({"type":13,"ret":0})");
  ExpectNothingBefore(tab, "the second tab");
  ExpectNothingBefore(stranger, "another user");
  ExpectNothingBefore(owner, "the owner");
}

// A result whose client does not come back in time is dropped with a line
// that names its type only; a page that comes back later gets nothing.
TEST_F(OwnershipTest, AnUnclaimedResultIsDroppedAfterTheGracePeriod) {
  auto owner = std::make_unique<Peer>();
  Connect(*owner, Own(*owner, kPage));
  Start(*owner, R"({"type":3})");
  Leave(owner);
  Sign();
  const std::string dropped = plat::GbkToUtf8("结果无人接收, 已丢弃: type 3");
  ASSERT_TRUE(WaitFor([&] { return harness_.LogText().find(dropped) != std::string::npos; }))
      << harness_.LogText();
  const std::string log = harness_.LogText();
  for (const char* data : {"UERG", "TkFN", "RlA="}) EXPECT_EQ(log.find(data), std::string::npos) << log;

  Peer late;
  Connect(late, Own(late, kPage));
  ExpectNothingBefore(late, "a page after the grace period");
}

// The customer edition's intermediate result and its final one both wait for
// the reloaded page, in their order; the preview's frames are not kept.
TEST_F(OwnershipTest, AReloadedPageGetsEveryKeptMessageInOrder) {
  auto owner = std::make_unique<Peer>();
  Connect(*owner, Own(*owner, kPage));
  Start(*owner, R"({"type":56})");
  harness_.Send(*owner, R"({"type":27,"MyType":1})");
  EXPECT_EQ(owner->Next(), R"({"type":27,"ret":0})");
  Leave(owner);
  Fake::s_plus(1, "P", "N", "F", "X", "H");
  const unsigned char frame[] = {'a'};
  Fake::d(frame, 1);
  Fake::s_plus(-2, "", "", "", "", "");

  Peer reloaded;
  Connect(reloaded, Own(reloaded, kPage));
  EXPECT_EQ(reloaded.Next(),
            R"({"type":56,"ret":1,"SignPdfBase64":"P","SignNameBase64":"N","FingerPrintBase64":"F",)"
            R"("XML":"X","PhotoBase64":"H"})");
  EXPECT_EQ(reloaded.Next(), R"({"type":56,"ret":-2})");
  Fake::d(frame, 1);  // the preview still runs: its frames now go to the page
  EXPECT_EQ(reloaded.Next(), R"({"type":270,"data":"YQ=="})");
  ExpectNothingBefore(reloaded, "");
}

// Commands that end another's work or change what every client shares,
// sent by a user who is no administrator: -1, nothing reaches the library,
// and the log names the user and the type.
TEST_F(OwnershipTest, OthersCannotCancelOrChangeSharedSettings) {
  Peer root_page, nobody;
  Connect(root_page, Own(root_page, kPage));
  Connect(nobody, Nobody(kPage));
  Start(root_page, R"({"type":3})");
  harness_.Send(root_page, R"({"type":27,"MyType":0})");
  EXPECT_EQ(root_page.Next(), R"({"type":27,"ret":0})");
  harness_.Send(root_page, R"({"type":29,"FileName":"v.mp4"})");
  EXPECT_EQ(root_page.Next(), R"({"type":29,"ret":0})");

  const std::pair<int, const char*> commands[] = {
      {2, R"({"type":2})"},
      {28, R"({"type":28,"MyType":0})"},
      {30, R"({"type":30})"},
      {36, R"({"type":36})"},
      {59, R"({"type":59,"mode":0})"},
      {57, R"({"type":57,"EditType":1})"},
      {60, R"({"type":60,"SignWidth":3})"},
      {62, R"({"type":62,"IsSnap":1})"},
      {63, R"({"type":63,"SignImgLocation":"1,2,3,4"})"},
      {65, R"({"type":65,"SignOption":1})"},
      {19, R"({"type":19,"Value":5})"},
      {20, R"({"type":20,"Value":5})"},
      {45, R"({"type":45,"flag":1})"},
      {53, R"({"type":53,"ResolutionIndex":1})"},
      {44, R"({"type":44,"Template":"t"})"},
      {-10, R"({"type":-10,"FileName":"f.bin","IsShowProgress":0})"},
  };
  for (const auto& [type_number, command] : commands) {
    const std::string type = std::to_string(type_number);
    Fake::args.clear();
    harness_.Send(nobody, command);
    EXPECT_EQ(nobody.Next(), R"({"type":)" + type + R"(,"ret":-1})") << command;
    EXPECT_EQ(Fake::args, "") << command;
    EXPECT_NE(harness_.LogText().find(plat::GbkToUtf8("无权执行, 已拒绝: uid 65534 type " + type)),
              std::string::npos)
        << command;
  }
  // Root's signing is still his.
  Sign();
  EXPECT_EQ(root_page.Next(), kSigned);
}

// A user may cancel and stop what he started himself, once nobody else's
// operation would end with it; administrators may always.
TEST_F(OwnershipTest, TheStarterMayEndHisOwnWork) {
  Peer root_page, teller;
  Connect(root_page, Own(root_page, kPage));
  Connect(teller, Nobody(kPage));

  struct Case {
    const char* start;
    const char* start_reply;  // nullptr: none
    const char* end;
    const char* end_reply;
    const char* reached;  // the export the end reaches
  };
  const Case cases[] = {
      {R"({"type":3})", nullptr, R"({"type":2})", R"({"type":2,"ret":0})", "18:"},
      {R"({"type":27,"MyType":1})", R"({"type":27,"ret":0})", R"({"type":28,"MyType":1})",
       R"({"type":28,"ret":0})", "59:1|"},
      {R"({"type":29,"FileName":"v.mp4"})", R"({"type":29,"ret":0})", R"({"type":30})",
       R"({"type":30,"ret":0})", "62:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Fake::ret = 0;
    harness_.Send(teller, c.start);
    if (c.start_reply != nullptr) {
      EXPECT_EQ(teller.Next(), c.start_reply);
    }
    Fake::args.clear();
    harness_.Send(teller, c.end);
    EXPECT_EQ(teller.Next(), c.end_reply);
    EXPECT_EQ(Fake::args, c.reached);
    // Once it has ended, a second end is harmless and honoured too.
    harness_.Send(teller, c.end);
    EXPECT_EQ(teller.Next(), c.end_reply);
  }

  // Root's operation running: the teller's cancel would end it.
  Start(root_page, R"({"type":13})");
  harness_.Send(teller, R"({"type":2})");
  EXPECT_EQ(teller.Next(), R"({"type":2,"ret":-1})");
  // Root's own result ends it; from then on the teller's cancel is honoured.
  Fake::a(0);
  EXPECT_EQ(root_page.Next(), R"({"type":13,"ret":0})");
  Fake::args.clear();
  harness_.Send(teller, R"({"type":2})");
  EXPECT_EQ(teller.Next(), R"({"type":2,"ret":0})");
  EXPECT_EQ(Fake::args, "18:");

  // An administrator cancels whatever runs.
  Start(teller, R"({"type":9})");
  harness_.Send(root_page, R"({"type":2})");
  EXPECT_EQ(root_page.Next(), R"({"type":2,"ret":0})");
}

// Members of the group named in the settings are administrators too.
TEST(OwnershipRulesTest, TheAdministratorsGroupMayChangeSharedSettings) {
  if (plat::ProcessUid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::optional<unsigned> nogroup = plat::GroupIdByName("nogroup");
  if (!nogroup) GTEST_SKIP() << "this system has no group \"nogroup\"";
  Fake::Reset();
  struct Case {
    unsigned gid;
    std::vector<unsigned> groups;
    int ret;
  };
  const Case cases[] = {
      {*nogroup, {}, 0},
      {kNobody + 1, {*nogroup}, 0},
      {kNobody + 1, {}, -1},
  };
  Harness harness(Fake::Library(), TestEnv::ModuleDir().string() + "/", "",
                  ClientRules{std::chrono::milliseconds(400), "nogroup"});
  for (const Case& c : cases) {
    Peer peer;
    plat::Identity id;
    id.uid = kNobody;
    id.gid = c.gid;
    id.groups = c.groups;
    harness.Identify(peer, Client{id, ""});
    harness.Send(peer, R"({"type":60,"SignWidth":3})");
    EXPECT_EQ(peer.Next(), R"({"type":60,"ret":)" + std::to_string(c.ret) + "}") << c.gid;
  }
}

}  // namespace
}  // namespace kvq::dispatchtest
