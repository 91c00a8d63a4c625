// The asynchronous pattern: prepare, worker, completion, window message and
// event on the host's thread; the current control; a control that goes away
// while its worker still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/kvq_ctrl.h"
#include "control_test_support.h"
#include "devicelink/hid_endpoint.h"
#include "platform/hid.h"
#include "platform/thread.h"
#include "platform/ui.h"

namespace kvq::test {
namespace {

// A u8 literal has its own character type; the cast keeps its UTF-8 bytes so that they can be
// compared with an event's text.
std::string U8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// One call of the completion: the code, then the texts and the numbers that go with it.
struct Answer {
  int code;
  ResultTexts values;
};

// Counts what a fake operation did.
struct FakeOpTrace {
  // Atomic, because the worker's thread writes these while the test's thread reads them.
  std::atomic<int> prepared{0};
  std::atomic<int> worked{0};
  std::atomic<bool> finished{false};
};

// A fake operation: prepare returns `prepare_rc`; the worker reports `answers`.
AsyncOp FakeOp(int prepare_rc, std::vector<Answer> answers, std::shared_ptr<FakeOpTrace> trace) {
  AsyncOp op;
  // The trace is captured as a shared pointer, by value, so a worker that outlives the test body
  // still has its counters.
  op.prepare = [prepare_rc, trace](ExchangeToken&) {
    ++trace->prepared;
    return prepare_rc;
  };
  op.work = [answers = std::move(answers), trace](ExchangeToken&, const Completion& done) {
    ++trace->worked;
    // Each answer is a separate call of `done`, so one worker can report several times. `finished`
    // is set after the last call, so a test that sees it knows that every answer has been handed
    // over.
    for (const Answer& a : answers) done(a.code, a.values);
    trace->finished = true;
  };
  return op;
}

class ControlAsyncTest : public ::testing::Test {
 protected:
  // Must stand before module_env_, whose initializer takes the directory from it. Members are
  // destroyed in reverse, so the environment entry goes before the directory does.
  ScratchDir module_;
  ScopedEnv module_env_{"KVQ_MODULE_DIR", module_.dir()};
  std::shared_ptr<FakeOpTrace> trace_ = std::make_shared<FakeOpTrace>();
};

TEST_F(ControlAsyncTest, FailedPrepareStartsNothing) {
  CKVQCtrl ctrl;
  EventRecorder events;
  events.Attach(ctrl);
  EXPECT_EQ(ctrl.StartAsync(1, FakeOp(-6, {{0, {{"x"}, {}}}}, trace_)), -6);
  // Pumping for a while gives a wrongly started worker the time to show itself before the counts
  // are checked.
  PumpFor(100);
  EXPECT_EQ(trace_->prepared, 1);
  EXPECT_EQ(trace_->worked, 0);
  EXPECT_EQ(events.count(), 0u);
}

TEST_F(ControlAsyncTest, NoThreadShowsTheMessageAndReturnsMinusOne) {
  CKVQCtrl ctrl;
  EventRecorder events;
  events.Attach(ctrl);
  std::vector<std::string> shown;
  plat::SetMessageBoxObserver([&](const std::string& text) { shown.push_back(text); });
  plat::SetThreadStartFailureForTesting(true);
  const int rc = ctrl.StartAsync(1, FakeOp(0, {{0, {}}}, trace_));
  // The failure switch and the observer are undone before any check, so later tests do not inherit
  // them. The observer also refers to the local `shown`, which it must not outlive.
  plat::SetThreadStartFailureForTesting(false);
  plat::SetMessageBoxObserver(nullptr);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(shown, std::vector<std::string>{"创建线程失败!"});
  PumpFor(100);
  EXPECT_EQ(trace_->worked, 0);
  EXPECT_EQ(events.count(), 0u);
}

TEST_F(ControlAsyncTest, MessageWithoutAnEventIsRefused) {
  CKVQCtrl ctrl;
  // WM_USER + 6 delivers nothing; WM_USER + 99 is no message of ours.
  EXPECT_EQ(ctrl.StartAsync(6, FakeOp(0, {}, trace_)), -1);
  EXPECT_EQ(ctrl.StartAsync(99, FakeOp(0, {}, trace_)), -1);
  // The message number is judged before prepare runs, so a refused operation has had no effect.
  EXPECT_EQ(trace_->prepared, 0);
}

// A method's completion fires the event the interface table names for that
// method; a method without an event starts nothing.
TEST_F(ControlAsyncTest, MethodCompletionFiresTheEventTheTableNamesForTheMethod) {
  struct Case {
    const char* method;
    std::vector<Variant> args;
    int expected_rc;
    int event_dispid;  // 0: none
  };
  const Case cases[] = {
      {"DoKVQ_PDFConfirm", {"a.pdf", 30}, 0, 1},                     // OnAfterKVQ_PDFConfirm
      {"DoKVQ_StartSign", {"a.pdf", "a.xml", "1", "v", 30}, 0, 5},   // OnAfterKVQ_StartSign
      {"DoKVQ_StartSignEx2", {"a.pdf", "1", 30}, 0, 41},             // OnAfterKVQ_StartSignEx2
      {"KVQ_SetVolume", {30}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    CKVQCtrl ctrl;
    EventRecorder events;
    events.Attach(ctrl);
    auto trace = std::make_shared<FakeOpTrace>();
    // The replaced method calls StartAsync without a message number, so the event has to be found
    // from the name of the method being invoked.
    MethodOverride method(c.method, [&](CKVQCtrl& host, const MethodArgs&) -> Variant {
      return host.StartAsync(FakeOp(0, {{-5, {}}}, trace));
    });
    InvokeResult r = ctrl.Invoke(c.method, c.args);
    ASSERT_EQ(r.status, disp::kOk);
    // The call itself succeeds even where the method cannot start: KVQ_SetVolume gives the status
    // kOk with the value -1.
    EXPECT_EQ(r.value, Variant{c.expected_rc});
    if (c.event_dispid == 0) {
      EXPECT_EQ(trace->prepared, 0);
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return events.count() == 1; }));
    EXPECT_EQ(events.events()[0].dispid, c.event_dispid);
    EXPECT_EQ(std::get<std::int32_t>(events.events()[0].args.front()), -5);
  }
}

TEST_F(ControlAsyncTest, SuccessFiresOnTheHostThreadWhenItPumps) {
  CKVQCtrl ctrl;
  EventRecorder events;
  events.Attach(ctrl);
  ASSERT_EQ(ctrl.StartAsync(1, FakeOp(0, {{0, {{"签名文档", "name", "finger", "mix"}, {}}}}, trace_)),
            0);
  // Waits without pumping, so the worker is done while its result is still waiting for the host.
  // This separates "completed" from "fired".
  ASSERT_TRUE(WaitUntil([&] { return trace_->finished.load(); }));
  EXPECT_EQ(events.count(), 0u) << "fired before the host pumped its messages";
  ASSERT_TRUE(PumpUntil([&] { return events.count() == 1; }));
  RecordedEvent e = events.events()[0];
  EXPECT_EQ(e.dispid, 5);  // OnAfterKVQ_StartSign
  EXPECT_EQ(e.thread, std::this_thread::get_id());
  // The worker passes the text as an ordinary literal, while the event must carry it as UTF-8.
  EXPECT_EQ(e.args, (std::vector<Variant>{0, U8(u8"签名文档"), "name", "finger", "mix"}));
}

TEST_F(ControlAsyncTest, FailureCarriesOnlyTheCodeAndLeavesNothingBehind) {
  CKVQCtrl ctrl;
  EventRecorder events;
  events.Attach(ctrl);
  // Four texts go in with a failure code, and the event must show -5 with four empty texts in
  // their place.
  ASSERT_EQ(ctrl.StartAsync(1, FakeOp(0, {{-5, {{"stale", "stale", "stale", "stale"}, {}}}}, trace_)),
            0);
  ASSERT_TRUE(PumpUntil([&] { return events.count() == 1; }));
  EXPECT_EQ(events.events()[0].args, (std::vector<Variant>{-5, "", "", "", ""}));

  // The second answer brings one text for an event with four. An empty rest proves that nothing
  // from the failed run was kept.
  auto second = std::make_shared<FakeOpTrace>();
  ASSERT_EQ(ctrl.StartAsync(1, FakeOp(0, {{0, {{"fresh"}, {}}}}, second)), 0);
  ASSERT_TRUE(PumpUntil([&] { return events.count() == 2; }));
  EXPECT_EQ(events.events()[1].args, (std::vector<Variant>{0, "fresh", "", "", ""}));
}

TEST_F(ControlAsyncTest, EventValuesFollowTheEventsArguments) {
  // The event's number cannot be computed from the message's: 3 gives 6 and 40 gives 43, but 10
  // gives 1.
  struct Case {
    const char* what;
    int message_n;
    Answer answer;
    int dispid;
    std::vector<Variant> args;
  };
  // Missing or dropped values become "" for a text and 0 for a number, so the argument count stays
  // that of the event. On message 40 code 1 keeps its values and code 2 loses them. The preview
  // event has no code argument at all.
  const std::vector<Case> cases = {
      {"evaluation level", 3, {0, {{}, {3}}}, 6, {0, 3}},
      {"level dropped on failure", 3, {-7, {{}, {3}}}, 6, {-7, 0}},
      {"texts then a number", 21, {0, {{"feature", "image"}, {-1}}}, 24, {0, "feature", "image", -1}},
      {"code only", 10, {-9, {}}, 1, {-9}},
      {"missing values are empty", 37, {0, {}}, 40, {0, "", ""}},
      {"progress code carries values", 40, {1, {{"a", "b", "c", "d", "e"}, {}}}, 43,
       {1, "a", "b", "c", "d", "e"}},
      {"other codes do not", 40, {2, {{"a", "b", "c", "d", "e"}, {}}}, 43, {2, "", "", "", "", ""}},
      {"cancel reported with a level", 44, {27, {{}, {4}}}, 47, {27, 0}},
      {"preview frame (sent)", 24, {0, {{"frame"}, {}}}, 27, {"frame"}},
  };
  // One control serves all the cases, so a value left over from one of them would show up in the
  // next.
  CKVQCtrl ctrl;
  EventRecorder events;
  events.Attach(ctrl);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder keeps earlier events, so each case waits for one more than it found.
    const std::size_t before = events.count();
    ASSERT_EQ(ctrl.StartAsync(c.message_n, FakeOp(0, {c.answer}, std::make_shared<FakeOpTrace>())),
              0);
    ASSERT_TRUE(PumpUntil([&] { return events.count() == before + 1; }));
    RecordedEvent e = events.events().back();
    EXPECT_EQ(e.dispid, c.dispid);
    EXPECT_EQ(e.args, c.args);
  }
}

TEST_F(ControlAsyncTest, EveryAnswerFiresItsOwnEvent) {
  CKVQCtrl ctrl;
  EventRecorder events;
  events.Attach(ctrl);
  // Three answers queued before the host handles any of them: none overwrites another.
  ASSERT_EQ(ctrl.StartAsync(40, FakeOp(0,
                                       {{1, {{"doc1", "a"}, {}}},
                                        {1, {{"doc2", "b"}, {}}},
                                        {0, {{"doc3", "c"}, {}}}},
                                       trace_)),
            0);
  // The host does not pump here, so all three answers are pending together. The checks below then
  // also fix their order.
  ASSERT_TRUE(WaitUntil([&] { return trace_->finished.load(); }));
  ASSERT_TRUE(PumpUntil([&] { return events.count() == 3; }));
  std::vector<RecordedEvent> e = events.events();
  EXPECT_EQ(e[0].args, (std::vector<Variant>{1, "doc1", "a", "", "", ""}));
  EXPECT_EQ(e[1].args, (std::vector<Variant>{1, "doc2", "b", "", "", ""}));
  EXPECT_EQ(e[2].args, (std::vector<Variant>{0, "doc3", "c", "", "", ""}));
}

TEST_F(ControlAsyncTest, OnlyTheNewestControlReceivesEvents) {
  CKVQCtrl first;
  EventRecorder first_events;
  first_events.Attach(first);
  auto second = std::make_unique<CKVQCtrl>();
  EventRecorder second_events;
  second_events.Attach(*second);
  // Creating the second control is enough to take over from the first, which is still alive.
  EXPECT_FALSE(first.IsCurrent());
  EXPECT_TRUE(second->IsCurrent());

  ASSERT_EQ(second->StartAsync(2, FakeOp(0, {{0, {}}}, std::make_shared<FakeOpTrace>())), 0);
  ASSERT_TRUE(PumpUntil([&] { return second_events.count() == 1; }));
  // An operation of the older control reports to the newest one as well.
  ASSERT_EQ(first.StartAsync(2, FakeOp(0, {{-3, {}}}, std::make_shared<FakeOpTrace>())), 0);
  ASSERT_TRUE(PumpUntil([&] { return second_events.count() == 2; }));
  EXPECT_EQ(second_events.events()[1].args, (std::vector<Variant>{-3}));
  EXPECT_EQ(first_events.count(), 0u);

  // Without a current control nobody gets events.
  second.reset();
  // Destroying the newest control does not hand the role back to the older one. Its operation
  // still starts and runs to the end, but the result reaches nobody.
  EXPECT_FALSE(first.IsCurrent());
  ASSERT_EQ(first.StartAsync(2, FakeOp(0, {{0, {}}}, trace_)), 0);
  ASSERT_TRUE(WaitUntil([&] { return trace_->finished.load(); }));
  PumpFor(100);
  EXPECT_EQ(first_events.count(), 0u);
}

TEST_F(ControlAsyncTest, LateCompletionOfADestroyedControlIsDropped) {
  auto gate = std::make_shared<std::atomic<bool>>(false);
  auto ctrl = std::make_unique<CKVQCtrl>();
  // The worker holds its own share of the session, so it can still log after the control is gone.
  std::shared_ptr<DeviceSession> session = ctrl->session();
  AsyncOp op;
  // No prepare is set, and StartAsync must still return 0: a missing prepare counts as success.
  op.work = [gate, session, trace = trace_](ExchangeToken&, const Completion& done) {
    // Bounded: a failed assertion before the gate opens must not leave it spinning.
    (void)WaitUntil([&] { return gate->load(); });
    session->LogText("worker still has its session");
    done(0, ResultTexts{{"late"}, {}});
    trace->finished = true;
  };
  // Drops the test's own share, so that it does not keep the session alive in the worker's place.
  session.reset();
  ASSERT_EQ(ctrl->StartAsync(4, std::move(op)), 0);
  // The worker is held at the gate here, so the control goes away before the result exists.
  ctrl.reset();

  // A control created meanwhile must not get the dead control's result.
  CKVQCtrl successor;
  EventRecorder events;
  events.Attach(successor);
  gate->store(true);
  ASSERT_TRUE(WaitUntil([&] { return trace_->finished.load(); }));
  PumpFor(100);
  EXPECT_EQ(events.count(), 0u);
}

TEST_F(ControlAsyncTest, DestroyingTheControlEndsAWorkerBlockedOnTheTerminal) {
  auto terminal =
      plat::AttachSimHidDevice(SimHidDir(), kTerminalVendorId, kTerminalProductId, "blocked");
  ASSERT_NE(terminal, nullptr);
  auto read_rc = std::make_shared<std::atomic<int>>(1);
  auto ctrl = std::make_unique<CKVQCtrl>();
  AsyncOp op;
  // Opening in prepare makes a failure visible at once: StartAsync would return -3 and the test
  // would stop there.
  op.prepare = [session = ctrl->session()](ExchangeToken&) { return session->hid().Open() ? 0 : -3; };
  op.work = [session = ctrl->session(), read_rc, trace = trace_](ExchangeToken&, const Completion& done) {
    // Both functions hold the session, so it outlives the control. Destroying the control must
    // therefore end this read itself and cannot rely on the session being freed.
    const int rc = session->hid().ReadReport();  // the terminal never answers
    read_rc->store(rc);
    done(rc, {});
    trace->finished = true;
  };
  ASSERT_EQ(ctrl->StartAsync(5, std::move(op)), 0);
  // Waits until the read has begun; otherwise the control could be gone before the worker blocks,
  // and the test would not cover a read in progress.
  ASSERT_TRUE(WaitUntil([&] { return ctrl->session()->hid().reading(); }));
  ctrl.reset();
  ASSERT_TRUE(WaitUntil([&] { return trace_->finished.load(); }));
  // The start value 1 cannot make this pass by itself, because `finished` is set after the worker
  // has stored its own result.
  EXPECT_NE(read_rc->load(), 0);
  // Gives whatever the late completion may have posted a chance to be handled while no control
  // exists.
  PumpFor(50);
}

}  // namespace
}  // namespace kvq::test
