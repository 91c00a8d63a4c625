// The web client (web/kvq-client) against a scripted WebSocket: answers
// paired by type, how every call settles (result, cancel, time-out, lost
// connection), late answers never taken for the next command, reconnecting,
// the owner lock over a BroadcastChannel, and the texts of every code.
import assert from "node:assert/strict";
import { mock, test as nodeTest } from "node:test";

// Every test fails rather than hangs when a call never settles.
const test = (name, fn) => nodeTest(name, { timeout: 10000 }, fn);

const client = await import("../../web/kvq-client/src/client.js");
const { connect, CODES, ECHO_TYPE, KvqBusyError, KvqCancelledError, KvqConnectionError, KvqTimeoutError } = client;
const { CLIENT_TEXTS } = await import("../../web/kvq-client/src/texts.js");
const compat = await import("../../web/kvq-client.js");

class FakeSocket extends EventTarget {
  static made = [];
  constructor(url) {
    super();
    this.url = url;
    this.readyState = 0;
    this.sent = [];
    FakeSocket.made.push(this);
  }
  send(text) { this.sent.push(JSON.parse(text)); }
  close() { this.drop(); }
  // the service's side
  accept() {
    this.readyState = 1;
    this.dispatchEvent(new Event("open"));
  }
  answer(message) {
    const e = new Event("message");
    e.data = typeof message === "string" ? message : JSON.stringify(message);
    this.dispatchEvent(e);
  }
  drop() {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.dispatchEvent(new Event("close"));
  }
  types() { return this.sent.map((m) => m.type); }
}

const tick = () => new Promise((r) => setImmediate(r));

// Waits for `condition` (real time), failing after `ms`.
async function until(condition, what, ms = 2000) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 2));
  }
}

// Settles `promise` into { value } or { error } so that a test can look
// without an unhandled rejection.
function watch(promise) {
  const seen = { done: false };
  promise.then((value) => Object.assign(seen, { done: true, value }),
    (error) => Object.assign(seen, { done: true, error }));
  return seen;
}

const QUICK = { lock: false, WebSocket: FakeSocket, reconnectDelayMs: 5, lateResultMs: 20, cancelWaitMs: 500 };

function fresh(options = {}) {
  FakeSocket.made = [];
  const kvq = connect("ws://127.0.0.1:1919", { ...QUICK, ...options });
  const socket = FakeSocket.made[0];
  return { kvq, socket };
}

const sign = { PDFPath: "/tmp/a.pdf", Location: "1,2,3,4", Retain: "请签名", Timeout: 30 };

test("answers are paired by type; one command of a type on the wire, the next after it", async () => {
  const { kvq, socket } = fresh();
  const first = kvq.startSign({ ...sign, PDFPath: "a" });
  const second = kvq.startSign({ ...sign, PDFPath: "b" });
  const version = kvq.call(0);
  socket.accept();
  assert.deepEqual(socket.types(), [3, 0]);
  assert.deepEqual(socket.sent[0], { type: 3, ...sign, PDFPath: "a" });
  socket.answer({ version: "1.0.0", type: 0, ret: 0 });
  assert.deepEqual(await version, { version: "1.0.0", type: 0, ret: 0 });
  socket.answer({ type: 3, ret: 0, SignPdfBase64: "x" });
  assert.equal((await first).SignPdfBase64, "x");
  assert.equal(socket.sent.at(-1).PDFPath, "b");
  // A refusal is an answer too: it resolves, with its code.
  socket.answer({ type: 3, ret: -7 });
  assert.equal((await second).ret, -7);
  kvq.close();
});

test("a cancelled operation ends as cancelled, and its late result is not the next one's", async (t) => {
  for (const { what, start, done } of [
    { what: "signing", start: (kvq) => kvq.startSign(sign), done: { type: 3, ret: 0, SignPdfBase64: "new" } },
    { what: "name signing", start: (kvq) => kvq.call(11, { XmlPath: "C:\\n.xml" }), done: { type: 11, ret: 0, base64: "new" } },
  ]) {
    await t.test(what, async () => {
      const { kvq, socket } = fresh();
      socket.accept();
      const running = watch(start(kvq));
      const cancel = kvq.cancel();
      assert.deepEqual(socket.types(), [done.type, 2]);
      socket.answer({ type: 2, ret: 0 });
      assert.deepEqual(await cancel, { type: 2, ret: 0 });
      await until(() => running.done, "the cancelled call to settle");
      assert.ok(running.error instanceof KvqCancelledError, String(running.error));
      assert.equal(running.error.code, "cancelled");
      assert.equal(running.error.type, done.type);

      // Started again at once: it waits out the quiet time, during which a
      // result that crossed the cancel is dropped.
      const late = [];
      kvq.addEventListener("late", (e) => late.push(e.detail));
      const again = watch(start(kvq));
      assert.deepEqual(socket.types(), [done.type, 2]);
      socket.answer({ type: done.type, ret: 0, SignPdfBase64: "old", base64: "old" });
      assert.equal(late.length, 1);
      assert.equal(again.done, false);
      await until(() => socket.sent.length === 3, "the second start on the wire");
      assert.equal(socket.sent[2].type, done.type);
      socket.answer(done);
      await until(() => again.done, "the second start to settle");
      assert.deepEqual(again.value, done);
      kvq.close();
    });
  }
});

test("cancel races: a result before the cancel's reply wins; a refused cancel ends nothing", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  const signing = kvq.startSign(sign);
  const cancel = kvq.cancel();
  socket.answer({ type: 3, ret: 0, SignPdfBase64: "done" });
  socket.answer({ type: 2, ret: 0 });
  assert.equal((await signing).SignPdfBase64, "done");
  assert.equal((await cancel).ret, 0);
  // No fence: the next signing goes out at once.
  const next = watch(kvq.startSign(sign));
  assert.deepEqual(socket.types(), [3, 2, 3]);

  // A cancel the service refused (another user's operation) leaves the
  // signing running.
  const refused = kvq.cancel();
  socket.answer({ type: 2, ret: -1 });
  assert.equal((await refused).ret, -1);
  await tick();
  assert.equal(next.done, false);
  socket.answer({ type: 3, ret: 0 });
  await until(() => next.done, "the signing to settle");
  assert.equal(next.value.ret, 0);
  kvq.close();
});

test("an operation that timed out is cancelled; the next of its type goes after the cancel's reply", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  const late = [];
  kvq.addEventListener("late", (e) => late.push(e.detail));
  const first = watch(kvq.startSign(sign, { timeoutMs: 15 }));
  await until(() => first.done, "the time-out");
  assert.ok(first.error instanceof KvqTimeoutError);
  assert.equal(first.error.type, 3);
  assert.deepEqual(socket.types(), [3, 2]);  // the client cancelled it
  const second = watch(kvq.startSign(sign));
  socket.answer({ type: 3, ret: 0, SignPdfBase64: "late" });  // it finished after all
  assert.deepEqual(late.map((m) => m.SignPdfBase64), ["late"]);
  socket.answer({ type: 2, ret: 0 });
  await until(() => socket.sent.length === 3, "the second signing on the wire");
  socket.answer({ type: 3, ret: 0, SignPdfBase64: "second" });
  await until(() => second.done, "the second signing");
  assert.equal(second.value.SignPdfBase64, "second");
  kvq.close();
});

test("a command answered at once that timed out: its late reply is dropped, the next waits for it", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  const first = watch(kvq.call(39, {}, { timeoutMs: 10 }));
  await until(() => first.done, "the time-out");
  assert.ok(first.error instanceof KvqTimeoutError);
  // Replies come in order: the echo's answer comes after the dead reply.
  assert.deepEqual(socket.types(), [39, ECHO_TYPE]);
  const second = watch(kvq.call(39));
  socket.answer({ deviceSerial: "OLD", type: 39, ret: 0 });
  await tick();
  assert.equal(second.done, false);
  assert.deepEqual(socket.types(), [39, ECHO_TYPE, 39]);
  socket.answer({ type: ECHO_TYPE, ret: -1000 });
  socket.answer({ deviceSerial: "NEW", type: 39, ret: 0 });
  await until(() => second.done, "the second reply");
  assert.equal(second.value.deviceSerial, "NEW");
  kvq.close();
});

test("default time-outs: the operation's own member plus the margin, else by kind", async (t) => {
  mock.timers.enable({ apis: ["setTimeout"] });
  t.after(() => mock.timers.reset());
  const rows = [
    ["signing with Timeout 120 s", (kvq) => kvq.startSign({ ...sign, Timeout: 120 }), 135000],
    ["signing without a Timeout", (kvq) => kvq.startSign({ PDFPath: "a" }), 180000],
    ["card read (no time-out member)", (kvq) => kvq.call(4), 180000],
    ["synchronous command", (kvq) => kvq.call(0), 60000],
    ["preview start (answered at once)", (kvq) => kvq.call(27, { MyType: 1 }), 60000],
    ["information display with Timeout 5 s", (kvq) => kvq.call(9, { Timeout: 5 }), 20000],
    ["a type without a row", (kvq) => kvq.call(777, { Timeout: 5 }), 180000],
    ["per-call option", (kvq) => kvq.startSign({ ...sign, Timeout: 120 }, { timeoutMs: 2500 }), 2500],
    ["a time-out beyond a timer's range", (kvq) => kvq.startSign({ ...sign, Timeout: 3000000 }), 2 ** 31 - 1],
  ];
  for (const [what, start, ms] of rows) {
    const { kvq, socket } = fresh();
    socket.accept();
    const call = watch(start(kvq));
    mock.timers.tick(ms - 1);
    await tick();
    assert.equal(call.done, false, `${what}: settled before ${ms} ms`);
    mock.timers.tick(1);
    await tick();
    assert.ok(call.error instanceof KvqTimeoutError, `${what}: no time-out at ${ms} ms`);
    kvq.close();
  }
  const { kvq } = fresh();
  await assert.rejects(kvq.call(0, {}, { timeoutMs: 0 }), TypeError);
  kvq.close();
});

test("a lost connection ends what waited; the client reconnects with a bounded back-off and cancels the lost operation first", async (t) => {
  mock.timers.enable({ apis: ["setTimeout"] });
  t.after(() => mock.timers.reset());
  const { kvq, socket } = fresh({ reconnectDelayMs: 10, maxReconnectDelayMs: 40 });
  socket.accept();
  const delays = [];
  kvq.addEventListener("reconnecting", (e) => delays.push(e.detail.delayMs));
  const signing = watch(kvq.startSign(sign));
  const queued = watch(kvq.startSign({ ...sign, PDFPath: "next" }));
  socket.drop();
  await tick();
  assert.ok(signing.error instanceof KvqConnectionError);
  assert.equal(signing.error.code, "connection-lost");
  assert.match(signing.error.message, /连接已断开/);
  for (let i = 0; i < 5; ++i) {
    mock.timers.tick(delays.at(-1));
    FakeSocket.made.at(-1).drop();  // refused
  }
  assert.deepEqual(delays, [10, 20, 40, 40, 40, 40]);
  mock.timers.tick(40);
  const again = FakeSocket.made.at(-1);
  again.accept();
  assert.equal(kvq.state, "open");
  // The signing that lost its connection may still run: cancelled first,
  // and its result, kept by the service for this connection, is dropped.
  assert.deepEqual(again.types(), [2]);
  again.answer({ type: 3, ret: 0, SignPdfBase64: "lost" });
  again.answer({ type: 2, ret: 0 });
  mock.timers.tick(QUICK.lateResultMs);
  assert.equal(again.sent[1].PDFPath, "next");
  again.answer({ type: 3, ret: 0, SignPdfBase64: "next" });
  await tick();
  assert.equal(queued.value.SignPdfBase64, "next");
  kvq.close();
});

test("a call while the service cannot be reached ends as not connected", async () => {
  const { kvq } = fresh({ connectWaitMs: 20 });
  const call = watch(kvq.call(0));
  await until(() => call.done, "the call to give up");
  assert.ok(call.error instanceof KvqConnectionError);
  assert.equal(call.error.code, "not-connected");
  kvq.close();
});

test("the payment code succeeds by silence, known from the echo; a refusal comes before it", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  const accepted = kvq.call(18, { QR_Code: "q", Info: "i" });
  assert.deepEqual(socket.types(), [18, ECHO_TYPE]);
  socket.answer({ type: ECHO_TYPE, ret: -1000 });
  assert.deepEqual(await accepted, { type: 18, ret: 0 });
  const refused = kvq.call(18);
  socket.answer({ type: 18, ret: -1 });
  socket.answer({ type: ECHO_TYPE, ret: -1000 });
  assert.deepEqual(await refused, { type: 18, ret: -1 });
  kvq.close();
});

test("answers on the way are progress; the call resolves with the final one", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  const progress = [];
  const card = kvq.call(4, {}, { onProgress: (m) => progress.push(m) });
  socket.answer({ type: 4, ret: 0, name: "张三", base64_ID: "" });
  socket.answer({ type: 4, ret: 0, name: "张三", base64_ID: "UEhP" });
  assert.equal((await card).base64_ID, "UEhP");
  assert.deepEqual(progress.map((m) => m.name), ["张三"]);
  // A read that fails after the texts ends with the failure.
  const failed = kvq.call(4);
  socket.answer({ type: 4, ret: 0, base64_ID: "" });
  socket.answer({ type: 4, ret: -5 });
  assert.equal((await failed).ret, -5);
  // The customer-edition signing's intermediate answer (ret 1).
  const events = [];
  kvq.addEventListener("progress", (e) => events.push(e.detail.ret));
  const rmta = kvq.call(56, { PDFPath: "a", Timeout: 30 });
  socket.answer({ type: 56, ret: 1, PhotoBase64: "p" });
  socket.answer({ type: 56, ret: 0, PhotoBase64: "q" });
  assert.equal((await rmta).PhotoBase64, "q");
  assert.deepEqual(events, [1]);
  kvq.close();
});

test("a signing that replies at once resolves with its result, or with the refusal", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  const recorded = kvq.call(33, { PDFPath: "a", Timeout: 30 });
  socket.answer({ type: 33, ret: 0 });  // started
  socket.answer({ type: 33, ret: 0, endTime: "2026-12-19 10:00:00" });
  assert.equal((await recorded).endTime, "2026-12-19 10:00:00");
  const refused = kvq.call(33, { PDFPath: "a", Timeout: 30 });
  socket.answer({ type: 33, ret: -6 });
  assert.deepEqual(await refused, { type: 33, ret: -6 });
  // Cancelled after it started: the cancel's reply ends it.
  const cancelled = watch(kvq.call(33, { PDFPath: "a", Timeout: 30 }));
  socket.answer({ type: 33, ret: 0 });
  kvq.cancel();
  socket.answer({ type: 2, ret: 0 });
  await until(() => cancelled.done, "the cancelled signing");
  assert.ok(cancelled.error instanceof KvqCancelledError);
  kvq.close();
});

test("results nobody waits for and the preview's data become events; other text is ignored", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  const seen = [];
  kvq.addEventListener("message", (e) => seen.push(e.detail.type));
  kvq.addEventListener("data", (e) => seen.push(e.detail.data));
  const preview = kvq.call(27, { MyType: 1 });
  socket.answer({ type: 27, ret: 0 });
  assert.equal((await preview).ret, 0);
  socket.answer({ type: 13, ret: 0 });
  socket.answer({ type: 270, data: "QUJD" });
  for (const junk of ["not json", "[1]", "null", '{"type":"3"}']) socket.answer(junk);
  assert.deepEqual(seen, [13, "QUJD"]);
  kvq.close();
});

test("named calls check member names and JSON types against the table", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  await assert.rejects(kvq.startSign({ TimeOut: 30 }), /no member "TimeOut" \(the service reads "Timeout"\)/);
  await assert.rejects(kvq.startSign({ Timeout: "30" }), /"Timeout" must be a JSON integer/);
  await assert.rejects(kvq.startSign({ PDFPath: 5 }), /"PDFPath" must be a JSON string/);
  assert.deepEqual(socket.sent, []);
  kvq.call(3, { TimeOut: 30 }).catch(() => {});  // the raw call sends what it is given
  assert.deepEqual(socket.sent, [{ type: 3, TimeOut: 30 }]);
  kvq.close();
});

test("closing ends every call and every later one", async () => {
  const { kvq, socket } = fresh();
  socket.accept();
  const pending = watch(kvq.call(4));
  const queued = watch(kvq.call(4));
  kvq.close();
  await tick();
  assert.equal(pending.error.code, "closed");
  assert.equal(queued.error.code, "closed");
  await assert.rejects(kvq.call(0), (e) => e.code === "closed");
  assert.equal(kvq.state, "closed");
});

test("one owner per profile over a BroadcastChannel: in use at once, then handed on, or taken over", async () => {
  FakeSocket.made = [];
  const options = { ...QUICK, lock: "test-owner", locks: false, BroadcastChannel };
  const first = connect("ws://x", options);
  await until(() => FakeSocket.made.length === 1, "the first page to connect");
  FakeSocket.made[0].accept();
  const second = connect("ws://x", { ...options, lang: "en" });
  await until(() => second.state === "in-use", "the second page to learn the terminal is in use");
  assert.equal(FakeSocket.made.length, 1);  // it did not even connect
  const refused = await second.call(4).catch((e) => e);
  assert.ok(refused instanceof KvqBusyError);
  assert.equal(refused.code, "in-use");
  assert.equal(refused.message, CLIENT_TEXTS["in-use"].en);
  assert.equal(refused.otherMessage, CLIENT_TEXTS["in-use"].zh);

  first.close();
  await until(() => second.state === "connecting", "the second page to get the terminal", 5000);
  const socket = FakeSocket.made.at(-1);
  socket.accept();
  const reading = watch(second.call(4));

  // A third page takes it over: the second's call ends, it waits again.
  const third = connect("ws://x", { ...options, takeOver: true });
  await until(() => reading.done, "the taken-over call to end");
  assert.equal(reading.error.code, "taken-over");
  assert.equal(second.state, "in-use");
  await until(() => third.state === "connecting", "the third page to connect");
  third.close();
  await until(() => second.state === "connecting", "the second page to get it back", 5000);
  second.close();
});

test("every code has a text in both languages; errors speak the page's language", async () => {
  const cjk = /[\u4e00-\u9fff]/;
  const codes = [...CODES.map((c) => c.code), ...Object.keys(CLIENT_TEXTS)];
  for (const code of codes) {
    const { zh, en } = client.codeTexts(code, { seconds: 3 });
    assert.match(zh, cjk, `${code}: no Chinese text`);
    assert.ok(en.length > 0 && !cjk.test(en), `${code}: no English text`);
    assert.doesNotMatch(zh + en, /\{\w+\}/, `${code}: an unfilled place`);
  }
  for (const code of [0, -3, -7, -1000]) assert.ok(CODES.some((c) => c.code === code), `no text for ${code}`);
  assert.match(client.codeTexts(-42).zh, /-42/);

  globalThis.document = { documentElement: { lang: "zh-CN" } };
  try {
    const { kvq, socket } = fresh();
    socket.accept();
    assert.equal(kvq.lang, "zh");
    assert.equal(kvq.describe(-3), CODES.find((c) => c.code === -3).zh);
    const e = (() => { try { return kvq.expectOk({ type: 4, ret: -7 }); } catch (x) { return x; } })();
    assert.equal(e.code, -7);
    assert.equal(e.type, 4);
    assert.match(e.message, /终端忙.*ret -7/);
    assert.match(e.otherMessage, /busy.*ret -7/);
    const timedOut = await kvq.call(0, {}, { timeoutMs: 250 }).catch((x) => x);
    assert.match(timedOut.message, /^等待结果超过 0\.3 秒/);
    kvq.close();
    document.documentElement.lang = "en";
    const english = fresh();
    assert.equal(english.kvq.lang, "en");
    english.kvq.close();
  } finally {
    delete globalThis.document;
  }
});

test("the old path web/kvq-client.js is the package, and send() still works", async () => {
  assert.equal(compat.connect, connect);
  assert.equal(compat.KvqClient, client.KvqClient);
  const { kvq, socket } = fresh();
  socket.accept();
  const version = kvq.send(0, {}, { timeoutMs: 0 });  // 0 was "no time-out"
  socket.answer({ version: "1.0.0", type: 0, ret: 0 });
  assert.equal((await version).version, "1.0.0");
  kvq.close();
});
