// Reading the card: the request of each read, the record and its key order,
// one completion per answer ("success" ends silently), the choice of the
// front picture in the log, what bad answers give, and cancel.
#include <functional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "idcard_test_support.h"
#include "ops/id_card.h"

namespace kvq::idtest {
namespace {

using ReadTest = fptest::FingerprintTest;

struct ReadCase {
  ops::IdRead which;
  const char* request;
  const char* front_log;  // which front the record uses
};

// Against the simulator's card: the request; the texts first ("doing"),
// then the whole card: each a record with every card key in order (and both
// pictures or neither); a valid ID number; the log line of the front.
TEST_P(ReadTest, EachReadSendsItsRequestAndReportsEveryAnswer) {
  const std::vector<ReadCase> cases = {
      {ops::IdRead::kIdCard, R"({"type":0,"CardType":0})", "PC合成"},
      {ops::IdRead::kIdCardEx, R"({"type":1,"CardType":0})", "安卓合成"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.request);
    const std::size_t sent_before = Sent(tag::kReadId).size();
    ASSERT_EQ(Start(ops::MakeReadId(link_.session(), c.which)), kOk);
    auto texts = answers_.Wait();
    auto got = answers_.Wait();
    ASSERT_TRUE(texts && got);
    ASSERT_EQ(texts->code, kOk);
    ASSERT_EQ(got->code, kOk);
    ASSERT_TRUE(WorkersEnded());
    EXPECT_EQ(Sent(tag::kReadId).back(), c.request);
    EXPECT_EQ(Sent(tag::kReadId).size(), sent_before + 1);
    auto first = Members(texts->Text(0));
    auto record = Members(got->Text(0));
    ASSERT_TRUE(first && record);
    EXPECT_TRUE(HasKeysThenPictures(Keys(*first), kCardKeys));
    EXPECT_TRUE(HasKeysThenPictures(Keys(*record), kCardKeys));
    EXPECT_EQ(Value(*first, "base64_ID"), "");
    EXPECT_EQ(Value(*first, "name"), Value(*record, "name"));
    const std::string id = Value(*record, "id_num");
    ASSERT_EQ(id.size(), 18u);
    int sum = 0;
    const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    for (int i = 0; i < 17; ++i) sum += (id[i] - '0') * weights[i];
    EXPECT_EQ(id[17], "10X98765432"[sum % 11]);
    // GBK texts: the birth date in its year/month/day form, the sex.
    EXPECT_NE(Value(*record, "birth").find("年"), std::string::npos);
    EXPECT_TRUE(Value(*record, "sex") == "男" || Value(*record, "sex") == "女");
    EXPECT_FALSE(Value(*record, "base64_ID").empty());
    EXPECT_EQ(Value(*record, "cardUID").size(), 16u);
    EXPECT_NE(link_.LogText().find(c.front_log), std::string::npos);
  }
}

// An answer "success" ends the read without a completion.
TEST_P(ReadTest, SuccessEndsSilently) {
  link_.sim().SetHandler(tag::kReadId, [](const sim::Request& q, sim::Responder& a) {
    a.SendChecked(q.tag, R"({"OperationStr":"doing","name":"QQ=="})");
    a.SendChecked(q.tag, R"({"OperationStr":"success","name":"Qg=="})");
  });
  ASSERT_EQ(Start(ops::MakeReadId(link_.session(), ops::IdRead::kIdCard)), kOk);
  ASSERT_TRUE(WorkersEnded());
  ASSERT_EQ(answers_.count(), 1u);
  EXPECT_EQ(Value(*Members(answers_.Wait()->Text(0)), "name"), "QQ==");
}

// A card-UID read whose answer holds only the UID still has keys 1 to 11.
TEST_P(ReadTest, CardUidAloneStillGivesEveryCardKey) {
  ASSERT_EQ(Start(ops::MakeReadId(link_.session(), ops::IdRead::kCardUid)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  EXPECT_EQ(Sent(tag::kReadId).back(), R"({"type":0,"CardType":1})");
  auto record = Members(got->Text(0));
  ASSERT_TRUE(record);
  EXPECT_TRUE(HasKeysThenPictures(Keys(*record), kCardKeys));
  for (const std::string& key : kCardKeys)
    EXPECT_EQ(Value(*record, key).empty(), key != "cardUID") << key;
}

// Two "doing" answers and a last one: three completions, each a whole
// record; the link stays with the read until the last.
TEST_P(ReadTest, EveryAnswerIsOneCompletionUntilTheLast) {
  link_.sim().SetHandler(tag::kReadId, [](const sim::Request& q, sim::Responder& a) {
    for (const char* name : {"QQ==", "Qg=="}) {
      a.SendChecked(q.tag, std::string(R"({"OperationStr":"doing","name":")") + name + "\"}");
      if (!a.WaitForCustomer(sim::kWaitForever).proceeded()) return;
    }
    a.SendChecked(q.tag, R"({"OperationStr":"over","name":"Qw=="})");
  });
  ASSERT_EQ(Start(ops::MakeReadId(link_.session(), ops::IdRead::kIdCard)), kOk);
  for (const char* name : {"QQ==", "Qg==", "Qw=="}) {
    SCOPED_TRACE(name);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->code, kOk);
    auto record = Members(got->Text(0));
    ASSERT_TRUE(record);
    EXPECT_TRUE(HasKeysThenPictures(Keys(*record), kCardKeys));
    EXPECT_EQ(Value(*record, "name"), name);
    if (std::string(name) != "Qw==") {
      EXPECT_EQ(ops::StartIdCapture(*link_.session()), kErrProtocol);  // busy
      ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
      link_.sim().ReleaseCustomer();
    }
  }
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(answers_.count(), 3u);
}

struct BadAnswer {
  const char* name;
  std::function<void(const sim::Request&, sim::Responder&)> answer;
  int code;
  bool tcp_only = false;
};

TEST_P(ReadTest, BadAnswersGiveTheirCodeAndNoHalfRecord) {
  const std::vector<BadAnswer> cases = {
      {"not JSON", [](auto& q, auto& a) { a.SendChecked(q.tag, "garbage\x01\x02"); }, kErrProtocol},
      {"JSON array", [](auto& q, auto& a) { a.SendChecked(q.tag, "[1,2]"); }, kErrProtocol},
      {"refusal", [](auto&, auto& a) { a.SendRefusal(); }, kErrRefused},
      {"stop", [](auto&, auto& a) { a.SendStop(); }, kErrStop},
      {"unexpected tag", [](auto&, auto& a) { a.SendChecked(tag::kFace, "{}"); }, kErrProtocol},
      {"record after progress, then stop",
       [](auto& q, auto& a) {
         a.SendChecked(q.tag, R"({"OperationStr":"doing","name":"QQ=="})");
         a.SendStop();
       },
       kErrStop},
      {"dropped mid-reply",
       [](auto& q, auto& a) {
         a.DropConnectionAfter(40);
         a.SendChecked(q.tag, R"({"OperationStr":"end","name":")" + std::string(300, 'A') + "\"}");
       },
       kErrReceive, true},
  };
  for (const BadAnswer& c : cases) {
    if (c.tcp_only && GetParam() != sim::Transport::kTcp) continue;
    SCOPED_TRACE(c.name);
    link_.sim().SetHandler(tag::kReadId, c.answer);
    ASSERT_EQ(Start(ops::MakeReadId(link_.session(), ops::IdRead::kIdCard)), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    if (got->code == kOk) {  // the record before the failure
      ASSERT_TRUE(Members(got->Text(0)));
      got = answers_.Wait();
      ASSERT_TRUE(got);
    }
    EXPECT_EQ(got->code, c.code);
    EXPECT_TRUE(got->result.texts.empty());
    ASSERT_TRUE(WorkersEnded());
  }
}

// Members the record cannot use come out empty; person texts that GBK
// cannot hold or that are no UTF-8 come out with '?', and every text ends at
// a NUL.
TEST_P(ReadTest, UnusableMembersBecomeEmptyOrReplacedTexts) {
  AnswerWith(tag::kReadId,
             "{\"OperationStr\":\"end\",\"name\":\"\xE5\xBC\xA0\xFF\",\"sex\":7,"
             "\"nation\":\"\xF0\x9F\x98\x80\xE6\xB1\x89\",\"addr\":\"A\\u0000B\","
             "\"base64_ID\":\"bm90IGEgSlBFRw==\",\"cardUID\":[1]}");
  ASSERT_EQ(Start(ops::MakeReadId(link_.session(), ops::IdRead::kIdCard)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  auto record = Members(got->Text(0));
  ASSERT_TRUE(record);
  EXPECT_TRUE(HasKeysThenPictures(Keys(*record), kCardKeys));
  EXPECT_EQ(Value(*record, "name"), "张?");
  EXPECT_EQ(Value(*record, "sex"), "");
  EXPECT_EQ(Value(*record, "nation"), "?汉");
  EXPECT_EQ(Value(*record, "addr"), "A");
  EXPECT_EQ(Value(*record, "base64_ID"), "bm90IGEgSlBFRw==");  // passed on as received
  EXPECT_EQ(Value(*record, "cardUID"), "");
}

TEST_P(ReadTest, ARecordLargerThanTheMemoryAllowsIsRefused) {
  link_.session()->set_reply_memory_limit(64 * 1024);
  AnswerWith(tag::kReadId, R"({"OperationStr":"end","base64_ID":")" + std::string(100000, 'A') +
                               "\"}");
  ASSERT_EQ(Start(ops::MakeReadId(link_.session(), ops::IdRead::kIdCard)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrBadData);
  ASSERT_TRUE(WorkersEnded());
}

TEST_P(ReadTest, CancelEndsTheReadWithoutACompletion) {
  link_.sim().SetCustomerDelay(sim::kWaitForever);
  ASSERT_EQ(Start(ops::MakeReadId(link_.session(), ops::IdRead::kIdCard)), kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(answers_.count(), 0u);
  // The link is free again.
  link_.sim().SetCustomerDelay(0);
  ASSERT_EQ(Start(ops::MakeReadId(link_.session(), ops::IdRead::kCardUid)), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
}

INSTANTIATE_TEST_SUITE_P(Links, ReadTest, testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::idtest
