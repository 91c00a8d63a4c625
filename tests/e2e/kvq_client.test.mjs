// web/kvq-client.js against a scripted WebSocket: pairing answers with
// commands by type, one command per type on the wire, reconnecting, the
// silent payment code and time-outs.
import assert from "node:assert/strict";
import { test } from "node:test";

class FakeSocket extends EventTarget {
  static made = [];
  static OPEN = 1;
  constructor(url) {
    super();
    this.url = url;
    this.readyState = 0;
    this.sent = [];
    FakeSocket.made.push(this);
  }
  send(text) { this.sent.push(JSON.parse(text)); }
  close() { this.drop(); }
  // the server's side
  accept() {
    this.readyState = FakeSocket.OPEN;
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
}
globalThis.WebSocket = FakeSocket;
globalThis.CustomEvent ??= class extends Event {
  constructor(type, init = {}) { super(type); this.detail = init.detail; }
};

const { connect } = await import("../../web/kvq-client.js");
const tick = () => new Promise((r) => setTimeout(r, 0));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function fresh(options = {}) {
  FakeSocket.made = [];
  const client = connect("ws://127.0.0.1:1919", { reconnectDelayMs: 5, ...options });
  const socket = FakeSocket.made[0];
  return { client, socket };
}

test("answers are paired with commands by type; one command per type on the wire", async () => {
  const { client, socket } = fresh();
  const first = client.send(3, { PDFPath: "a" });
  const second = client.send(3, { PDFPath: "b" });
  const other = client.send(0);
  socket.accept();
  await tick();
  assert.deepEqual(socket.sent.map((m) => m.type), [3, 0]);
  socket.answer({ version: "1", type: 0, ret: 0 });
  assert.deepEqual(await other, { version: "1", type: 0, ret: 0 });
  socket.answer({ type: 3, ret: 0, SignPdfBase64: "x" });
  assert.equal((await first).SignPdfBase64, "x");
  await tick();
  assert.equal(socket.sent.at(-1).PDFPath, "b");  // the second signing only now
  socket.answer({ type: 3, ret: -7 });
  assert.equal((await second).ret, -7);
  client.close();
});

test("results nobody waits for and data blocks become events", async () => {
  const { client, socket } = fresh();
  socket.accept();
  const seen = [];
  client.addEventListener("message", (e) => seen.push(e.detail.type));
  client.addEventListener("data", (e) => seen.push(e.detail.data));
  socket.answer({ type: 13, ret: 0 });
  socket.answer({ type: 270, data: "QUJD" });
  socket.answer("not json");
  assert.deepEqual(seen, [13, "QUJD"]);
  client.close();
});

test("a lost connection rejects what waited, reconnects and sends the queue", async () => {
  const { client, socket } = fresh();
  socket.accept();
  const signing = client.send(3, {});
  const queued = client.send(3, { PDFPath: "next" });
  await tick();
  socket.drop();
  await assert.rejects(signing, /connection lost/);
  await sleep(30);
  const again = FakeSocket.made.at(-1);
  assert.notEqual(again, socket);
  again.accept();
  await tick();
  assert.equal(again.sent[0].PDFPath, "next");
  again.answer({ type: 3, ret: 0 });
  assert.equal((await queued).ret, 0);
  client.close();
});

test("the payment code succeeds by silence; refusals still answer", async () => {
  const { client, socket } = fresh({ silentSuccessMs: 20 });
  socket.accept();
  assert.deepEqual(await client.send(18, { QR_Code: "q" }), { type: 18, ret: 0 });
  const refused = client.send(18, {});
  socket.answer({ type: 18, ret: -3 });
  assert.equal((await refused).ret, -3);
  client.close();
});

test("time-outs and closing reject", async () => {
  const { client, socket } = fresh();
  socket.accept();
  await assert.rejects(client.send(9, {}, { timeoutMs: 10 }), /timed out/);
  const pending = client.send(4);
  client.close();
  await assert.rejects(pending, /closed/);
  await assert.rejects(client.send(0), /closed/);
});
