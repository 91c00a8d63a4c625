// Client of the counter terminal's bridge service for browser pages.
//
//   import { connect } from "kvq-client";
//   const kvq = connect("ws://127.0.0.1:1919");
//   const { version } = await kvq.getVer();
//   const signed = await kvq.startSign({ PDFPath, Location, Retain: "请签名", Timeout: 120 });
//   if (signed.ret !== 0) show(kvq.describe(signed.ret));
//
// Every call settles: with its answer (the immediate reply, or the result
// message of an operation; "ret" 0 is success, any other code is the
// service's answer and `describe` says what it means), or with an error of
// the client's own: cancelled, timed out, connection lost, terminal in use
// by another page, client closed.
//
// Messages carry no request number, so answers are paired with commands by
// "type": one command of each type is on the wire at a time, the next one of
// that type waits for it. A call that ends without its answer (cancelled,
// timed out, connection lost) leaves its type fenced until no late answer of
// it can come, so that a late answer is never taken for the next command's:
//   - a command that can only still get an immediate reply: the service
//     answers one connection's commands in order, so once the answer to a
//     later command (an echo of a type it does not know) is in, the dead
//     one's reply came before it or never comes;
//   - an operation that may still send a result: the client cancels it (the
//     terminal runs one operation at a time, and a cancelled operation sends
//     nothing), and waits `lateResultMs` after the cancel's reply for a
//     result that crossed the cancel. While the old operation still runs the
//     terminal refuses a new one at once (-7), so nothing of it is mistaken.
// Answers of a fenced type are dropped and reported as "late" events.
import { COMMANDS, CODES, DATA_MESSAGE_TYPE } from "./commands.generated.js";
import { codeTexts, pageLanguage } from "./texts.js";
import { ownerLock } from "./owner_lock.js";

export { COMMANDS, CODES, DATA_MESSAGE_TYPE, codeTexts, pageLanguage };

const DEFAULTS = {
  lang: undefined,               // "zh" | "en"; else the page's language
  lock: true,                    // false: no owner lock; a text: the lock's name
  takeOver: false,               // take the terminal from the page that has it
  reconnectDelayMs: 500,         // first pause before reconnecting, doubled ...
  maxReconnectDelayMs: 8000,     // ... up to this
  connectWaitMs: 10000,          // how long a call waits for the connection
  syncTimeoutMs: 60000,          // time-out of a command answered at once
  asyncTimeoutMs: 180000,        // of an operation without a time-out member
  timeoutMarginMs: 15000,        // added to an operation's own time-out
  cancelWaitMs: 5000,            // the fence's cancel
  lateResultMs: 1000,            // quiet time after the fence's cancel
  WebSocket: undefined,          // the WebSocket class (default: the global one)
  locks: undefined,              // navigator.locks, or a stand-in
  BroadcastChannel: undefined,   // the fallback's channel class
};

// A type the service does not know: answered at once ({"type":T,"ret":-1000})
// and in order with the connection's other replies, with nothing done.
export const ECHO_TYPE = -99;
const CANCEL_TYPE = 2;

const ROWS = new Map(COMMANDS.map((row) => [row.type, row]));

// ---- errors

export class KvqError extends Error {
  constructor(code, type, texts, lang) {
    super(texts[lang]);
    this.name = new.target.name;
    this.code = code;
    this.type = type;
    this.lang = lang;
    this.zh = texts.zh;
    this.en = texts.en;
  }

  // The same in the page's other language.
  get otherMessage() {
    return this.lang === "zh" ? this.en : this.zh;
  }
}

// An answer whose "ret" is not 0, for pages that rather throw (expectOk).
export class KvqResultError extends KvqError {
  constructor(reply, lang = "zh") {
    const t = codeTexts(reply.ret);
    const texts = { zh: `${t.zh} (ret ${reply.ret})`, en: `${t.en} (ret ${reply.ret})` };
    super(reply.ret, reply.type, texts, lang);
    this.reply = reply;
  }
}
export class KvqCancelledError extends KvqError {}
export class KvqTimeoutError extends KvqError {}
export class KvqConnectionError extends KvqError {}
export class KvqBusyError extends KvqError {}
export class KvqClosedError extends KvqError {}

// ---- the client

export class KvqClient extends EventTarget {
  #options;
  #lang;
  #state = "connecting";
  #socket = null;
  #generation = 0;      // counts sockets; answers belong to one
  #sent = 0;            // counts messages sent
  #lanes = new Map();   // type -> { queue, live, fence }
  #delay;
  #reconnectTimer = null;
  #lock = null;
  #owner = false;
  #opens = 0;
  #cancelling = false;  // a fence's cancel is on its way

  constructor(url, options = {}) {
    super();
    this.url = url;
    this.#options = { ...DEFAULTS, ...options };
    this.#lang = pageLanguage(this.#options.lang);
    this.#delay = this.#options.reconnectDelayMs;
    this.#start();
  }

  // "connecting" | "open" | "reconnecting" | "in-use" | "closed"
  get state() { return this.#state; }
  get connected() { return this.#socket !== null && this.#socket.readyState === 1; }
  get lang() { return this.#lang; }
  // How often a connection opened (1 after the first).
  get opens() { return this.#opens; }
  // The types whose command is on the wire and not yet answered.
  get inFlight() {
    return [...this.#lanes].filter(([, lane]) => lane.live?.sent).map(([type]) => type);
  }

  // Resolves once the connection is open; rejects when this page does not
  // own the terminal, or no connection came within `connectWaitMs`.
  ready() {
    return new Promise((resolve, reject) => {
      let timer = null;
      const check = () => {
        if (this.connected) resolve(this);
        else if (this.#state === "closed") reject(this.#error(KvqClosedError, "closed", null));
        else if (this.#state === "in-use") reject(this.#error(KvqBusyError, "in-use", null));
        else if (timer === null) reject(this.#error(KvqConnectionError, "not-connected", null));
        else return;
        clearTimeout(timer);
        this.removeEventListener("state", check);
      };
      timer = setTimeout(() => {
        timer = null;
        check();
      }, this.#options.connectWaitMs);
      this.addEventListener("state", check);
      check();
    });
  }

  // Sends command `type` with `members`; resolves with its answer.
  call(type, members = {}, options = {}) {
    return this.#call(type, members, options, false);
  }

  // call() under its name in the client's first version, for the pages that
  // use it; its time-out 0 ("none") now means the default.
  send(type, members = {}, { timeoutMs, ...options } = {}) {
    return this.call(type, members, timeoutMs ? { ...options, timeoutMs } : options);
  }

  // Ends the terminal's running operation (command 2). The call waiting for
  // it settles with KvqCancelledError once the cancel's reply is in, unless
  // its result came first.
  cancel(members = {}, options = {}) {
    return this.#call(CANCEL_TYPE, members, options, false);
  }

  // The text of a code in the page's language.
  describe(code) {
    return codeTexts(code)[this.#lang];
  }

  // The answer when its "ret" is 0; else throws KvqResultError.
  expectOk(reply) {
    if (reply && reply.ret !== 0) throw new KvqResultError(reply, this.#lang);
    return reply;
  }

  // Takes the terminal from the page that has it; that page's calls end
  // with KvqBusyError ("taken-over").
  async takeOver() {
    if (this.#owner || this.#state === "closed" || !this.#lock) return;
    await this.#lock.steal();
    this.#becomeOwner();
  }

  // Ends the connection for good and lets the terminal go.
  close() {
    if (this.#state === "closed") return;
    this.#setState("closed");
    clearTimeout(this.#reconnectTimer);
    this.#failAll(() => this.#error(KvqClosedError, "closed", null));
    for (const lane of this.#lanes.values()) this.#lift(lane, false);
    this.#dropSocket();
    this.#lock?.release();
    this.#owner = false;
  }

  // ---- owner lock

  #start() {
    const o = this.#options;
    if (o.lock === false) {
      this.#becomeOwner();
      return;
    }
    const name = typeof o.lock === "string" ? o.lock : `kvq-terminal ${this.url}`;
    this.#lock = ownerLock(name, {
      locks: o.locks ?? globalThis.navigator?.locks,
      BroadcastChannel: o.BroadcastChannel ?? globalThis.BroadcastChannel,
      onLost: () => this.#lostLock(),
    });
    if (!this.#lock) {
      this.#becomeOwner();
      return;
    }
    this.#lock.tryTake().then(async (won) => {
      if (this.#state === "closed") {
        if (won) this.#lock.release();
        return;
      }
      if (!won && o.takeOver) {
        await this.#lock.steal();
        won = true;
      }
      if (won) this.#becomeOwner();
      else this.#waitForLock();
    });
  }

  #becomeOwner() {
    if (this.#state === "closed") return;
    this.#owner = true;
    this.#setState("connecting");
    this.dispatchEvent(new Event("owner"));
    this.#open();
  }

  #waitForLock() {
    this.#setState("in-use");
    this.#failAll(() => this.#error(KvqBusyError, "in-use", null));
    this.dispatchEvent(new Event("busy"));
    this.#lock.wait().then((won) => {
      if (won && this.#state === "in-use") this.#becomeOwner();
    });
  }

  #lostLock() {
    if (this.#state === "closed") return;
    this.#owner = false;
    clearTimeout(this.#reconnectTimer);
    this.#failAll(() => this.#error(KvqBusyError, "taken-over", null));
    this.#dropSocket();
    for (const lane of this.#lanes.values()) this.#lift(lane);
    this.dispatchEvent(new Event("takenover"));
    this.#waitForLock();
  }

  // ---- connection

  #open() {
    if (!this.#owner || this.#state === "closed") return;
    const Socket = this.#options.WebSocket ?? globalThis.WebSocket;
    let socket;
    try {
      socket = new Socket(this.url);
    } catch {
      this.#scheduleReconnect();
      return;
    }
    this.#socket = socket;
    socket.addEventListener("open", () => {
      if (this.#socket !== socket) return;
      this.#delay = this.#options.reconnectDelayMs;
      ++this.#opens;
      this.#setState("open");
      this.dispatchEvent(new Event("open"));
      this.#cancelForFences();
      for (const type of this.#lanes.keys()) this.#pump(type);
    });
    socket.addEventListener("message", (event) => {
      if (this.#socket === socket) this.#onMessage(event.data);
    });
    socket.addEventListener("close", () => {
      if (this.#socket === socket) this.#onClose();
    });
  }

  #dropSocket() {
    const socket = this.#socket;
    this.#socket = null;
    ++this.#generation;
    if (socket) {
      try {
        socket.close();
      } catch {
        // already closed
      }
    }
  }

  #onClose() {
    this.#socket = null;
    ++this.#generation;
    this.#cancelling = false;
    for (const [type, lane] of this.#lanes) {
      const call = lane.live;
      // Immediate replies never cross to another connection; a result of an
      // operation may (the service keeps it for the next connection), so the
      // operation is cancelled once the connection is back.
      if (lane.fence?.mode === "order") this.#lift(lane, false);
      if (call?.sent) {
        this.#settle(call, this.#error(KvqConnectionError, "connection-lost", type));
        if (call.phase !== "reply") this.#fence(lane, "cancel");
      }
      for (const waiting of lane.queue) this.#armConnectWait(waiting);
    }
    this.dispatchEvent(new Event("close"));
    this.#scheduleReconnect();
  }

  #scheduleReconnect() {
    if (!this.#owner || this.#state === "closed") return;
    const delay = this.#delay;
    this.#delay = Math.min(this.#delay * 2, this.#options.maxReconnectDelayMs);
    this.#setState("reconnecting");
    this.dispatchEvent(new CustomEvent("reconnecting", { detail: { delayMs: delay } }));
    clearTimeout(this.#reconnectTimer);
    this.#reconnectTimer = setTimeout(() => this.#open(), delay);
  }

  #setState(state) {
    if (this.#state === state) return;
    this.#state = state;
    this.dispatchEvent(new CustomEvent("state", { detail: { state } }));
  }

  // ---- calls

  #call(type, members, options, internal) {
    if (this.#state === "closed") return Promise.reject(this.#error(KvqClosedError, "closed", type));
    if (!internal && this.#state === "in-use") return Promise.reject(this.#error(KvqBusyError, "in-use", type));
    if (!Number.isInteger(type)) return Promise.reject(new TypeError("the command type must be an integer"));
    if (members === null || typeof members !== "object" || Array.isArray(members)) {
      return Promise.reject(new TypeError("the members must be an object"));
    }
    const row = ROWS.get(type) ?? null;
    let timeoutMs;
    try {
      timeoutMs = this.#timeoutOf(row, members, options);
    } catch (error) {
      return Promise.reject(error);
    }
    return new Promise((resolve, reject) => {
      const call = {
        type, row, options, internal, resolve, reject,
        text: JSON.stringify({ type, ...members, type }),
        sent: false, settled: false, phase: null, seq: 0, generation: 0,
        timer: null, connectTimer: null, timeoutMs,
      };
      // Timers take at most 2^31 - 1 ms; a longer one would fire at once.
      call.timer = setTimeout(() => this.#timedOut(call), Math.min(timeoutMs, 2 ** 31 - 1));
      this.#lane(type).queue.push(call);
      if (!this.connected) this.#armConnectWait(call);
      this.#pump(type);
    });
  }

  // The call's own time-out: an option; else the operation's time-out member
  // plus a margin; else a default by kind.
  #timeoutOf(row, members, options) {
    const o = this.#options;
    if (options.timeoutMs !== undefined) {
      if (!(Number.isFinite(options.timeoutMs) && options.timeoutMs > 0)) {
        throw new TypeError("timeoutMs must be a positive number of milliseconds");
      }
      return options.timeoutMs;
    }
    const value = row?.timeoutMember ? members[row.timeoutMember] : undefined;
    if (Number.isInteger(value) && value > 0) {
      return value * (row.timeoutUnit === "ms" ? 1 : 1000) + o.timeoutMarginMs;
    }
    return row && answeredAtOnce(row) ? o.syncTimeoutMs : o.asyncTimeoutMs;
  }

  #armConnectWait(call) {
    if (call.sent || call.settled || call.connectTimer) return;
    call.connectTimer = setTimeout(() => {
      call.connectTimer = null;
      if (!call.sent) this.#settle(call, this.#error(KvqConnectionError, "not-connected", call.type));
    }, this.#options.connectWaitMs);
  }

  #lane(type) {
    let lane = this.#lanes.get(type);
    if (!lane) {
      lane = { type, queue: [], live: null, fence: null };
      this.#lanes.set(type, lane);
    }
    return lane;
  }

  // Puts the next command of `type` on the wire when its type is free.
  #pump(type) {
    const lane = this.#lanes.get(type);
    if (!lane || lane.live || lane.fence || lane.queue.length === 0 || !this.connected) return;
    const call = lane.queue.shift();
    clearTimeout(call.connectTimer);
    call.connectTimer = null;
    call.sent = true;
    call.seq = ++this.#sent;
    call.generation = this.#generation;
    call.phase = firstPhase(call.row);
    lane.live = call;
    this.#socket.send(call.text);
    // Silence is its success: the echo's answer shows that no refusal came.
    if (call.row?.silentOnSuccess) {
      this.#echo().then(() => {
        if (!call.settled && call.generation === this.#generation) {
          this.#settle(call, null, { type: call.type, ret: 0 });
        }
      }, () => {});
    }
  }

  #echo() {
    return this.#call(ECHO_TYPE, {}, { timeoutMs: this.#options.syncTimeoutMs }, true);
  }

  #onMessage(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message === null || typeof message !== "object" || !Number.isInteger(message.type)) return;
    if (message.type === DATA_MESSAGE_TYPE) {
      this.dispatchEvent(new CustomEvent("data", { detail: message }));
      return;
    }
    const lane = this.#lanes.get(message.type);
    if (lane?.fence) {
      this.#late(lane, message);
      return;
    }
    const call = lane?.live;
    if (!call) {
      // Nobody here waits for it (a result kept from an earlier page).
      this.dispatchEvent(new CustomEvent("message", { detail: message }));
      return;
    }
    if (call.phase === "reply-then-result" && message.ret === 0) {
      call.phase = "result";  // accepted; the result follows
      return;
    }
    if (call.phase !== "reply" && isProgress(call.row, message)) {
      this.dispatchEvent(new CustomEvent("progress", { detail: message }));
      try {
        call.options.onProgress?.(message);
      } catch (error) {
        // The page's fault, reported as its own; the client reads on.
        setTimeout(() => { throw error; });
      }
      return;
    }
    this.#settle(call, null, message);
    if (message.type === CANCEL_TYPE) this.#cancelAnswered(call, message);
  }

  // A cancel's reply: operations sent before it that have no result yet end
  // as cancelled (when it succeeded), and the fences it was sent for wait out
  // their quiet time.
  #cancelAnswered(cancel, reply) {
    for (const lane of this.#lanes.values()) {
      const call = lane.live;
      if (reply && reply.ret === 0 && call?.sent && call.phase !== "reply" &&
          call.seq < cancel.seq && call.generation === cancel.generation) {
        this.#settle(call, this.#error(KvqCancelledError, "cancelled", call.type));
        this.#fence(lane, "cancel", true);
      }
      if (lane.fence?.mode === "cancel" && lane.fence.seq < cancel.seq) this.#quiet(lane);
    }
    this.#cancelForFences();
  }

  #timedOut(call) {
    const lane = this.#lanes.get(call.type);
    const wasSent = call.sent;
    this.#settle(call, this.#error(KvqTimeoutError, "timeout", call.type,
                                   { seconds: Math.round(call.timeoutMs / 100) / 10 }));
    if (!wasSent || call.generation !== this.#generation) return;
    if (call.type === ECHO_TYPE || call.type === CANCEL_TYPE) {
      // Its reply comes in order like any other; the next one waits for it.
      lane.fence = { mode: "order", seq: this.#sent, quiet: null };
      return;
    }
    this.#fence(lane, call.phase === "reply" ? "order" : "cancel");
  }

  // `cancelled`: the cancel's reply is in already.
  #fence(lane, mode, cancelled = false) {
    if (lane.fence) return;
    lane.fence = { mode, seq: this.#sent, quiet: null };
    if (cancelled) {
      this.#quiet(lane);
    } else if (mode === "order") {
      const fence = lane.fence;
      this.#echo().then(() => {
        if (lane.fence === fence) this.#lift(lane);
      }, () => {});
    } else {
      this.#cancelForFences();
    }
  }

  // One cancel at a time for the fences that wait for one.
  #cancelForFences() {
    if (this.#cancelling || !this.connected) return;
    const waiting = [...this.#lanes.values()].some((lane) => lane.fence?.mode === "cancel" && !lane.fence.quiet);
    if (!waiting) return;
    this.#cancelling = true;
    this.#call(CANCEL_TYPE, {}, { timeoutMs: this.#options.cancelWaitMs }, true).catch((error) => {
      // No reply in time: the fences wait their quiet time all the same, so
      // that a silent service holds them no longer than this.
      if (!(error instanceof KvqTimeoutError)) return;
      for (const lane of this.#lanes.values()) {
        if (lane.fence?.mode === "cancel") this.#quiet(lane);
      }
    }).finally(() => {
      // Fences that came up after this cancel went out need one of their own.
      this.#cancelling = false;
      this.#cancelForFences();
    });
  }

  // The fence's last wait: a result that crossed the cancel.
  #quiet(lane) {
    if (lane.fence.quiet) return;
    lane.fence.quiet = setTimeout(() => this.#lift(lane), this.#options.lateResultMs);
  }

  // An answer of a fenced type: the dead call's, never the next one's.
  #late(lane, message) {
    this.dispatchEvent(new CustomEvent("late", { detail: message }));
    const fence = lane.fence;
    const row = ROWS.get(lane.type);
    // One reply per command; one result per operation that sends one.
    if (fence.mode === "order" ||
        (row?.kind === "async" && !row.result?.repeats && !isProgress(row, message))) {
      this.#lift(lane);
    }
  }

  #lift(lane, pump = true) {
    if (!lane.fence) return;
    clearTimeout(lane.fence.quiet);
    lane.fence = null;
    if (pump) this.#pump(lane.type);
  }

  #settle(call, error, message) {
    if (call.settled) return;
    call.settled = true;
    clearTimeout(call.timer);
    clearTimeout(call.connectTimer);
    const lane = this.#lanes.get(call.type);
    if (lane.live === call) {
      lane.live = null;
    } else {
      const at = lane.queue.indexOf(call);
      if (at >= 0) lane.queue.splice(at, 1);
    }
    if (error) call.reject(error);
    else call.resolve(message);
    this.#pump(call.type);
  }

  #failAll(makeError) {
    for (const lane of this.#lanes.values()) {
      for (const call of [lane.live, ...lane.queue]) {
        if (call && !call.internal) this.#settle(call, makeError());
        else if (call) this.#settle(call, this.#error(KvqClosedError, "closed", call.type));
      }
    }
  }

  #error(Kind, code, type, values) {
    return new Kind(code, type, codeTexts(code, values), this.#lang);
  }
}

// ---- how a command's answers come, from its row

function answeredAtOnce(row) {
  if (row.kind === "sync" || row.kind === "local") return true;
  return row.kind === "asyncWithReply" && !ownResult(row);
}

// The operation sends a result message of its own type after its reply.
function ownResult(row) {
  return row.result !== null && row.result.type === row.type;
}

// "reply": only an immediate reply is still to come;
// "reply-then-result": the reply, then on ret 0 the result;
// "result": a refusal or the result (an operation, or a type without a row).
function firstPhase(row) {
  if (row === null) return "result";
  if (row.silentOnSuccess || answeredAtOnce(row)) return "reply";
  return row.kind === "asyncWithReply" ? "reply-then-result" : "result";
}

// An answer on the way: the operation goes on (the card's texts before the
// whole card, a signing's intermediate answer).
function isProgress(row, message) {
  const progress = row?.result?.progress;
  if (!progress || message.ret !== progress.ret) return false;
  return !progress.empty || !message[progress.empty];
}

// ---- one method per command of the table

const OWN_NAMES = new Set(["call", "send", "cancel", "close", "ready", "describe", "expectOk", "takeOver",
  "state", "connected", "lang", "opens", "inFlight", "url",
  "addEventListener", "removeEventListener", "dispatchEvent"]);

const JSON_TYPES = {
  string: (v) => typeof v === "string",
  integer: (v) => Number.isInteger(v),
};

for (const row of COMMANDS) {
  if (OWN_NAMES.has(row.name) && !(row.name === "cancel" && row.type === CANCEL_TYPE)) {
    throw new Error(`command ${row.type} is named "${row.name}", which the client itself uses`);
  }
  if (row.name === "cancel") continue;
  const known = new Map(row.members.map((m) => [m.name, m]));
  Object.defineProperty(KvqClient.prototype, row.name, {
    configurable: true,
    writable: true,
    // Members are checked against the ones the service reads: a misspelled
    // name ("TimeOut" for "Timeout") would otherwise reach it as missing.
    value(members = {}, options = {}) {
      for (const [name, value] of Object.entries(members ?? {})) {
        const member = known.get(name);
        if (!member) {
          const near = [...known.keys()].find((k) => k.toLowerCase() === name.toLowerCase());
          return Promise.reject(new TypeError(
            `${row.name} has no member "${name}"${near ? ` (the service reads "${near}")` : ""}`));
        }
        if (!JSON_TYPES[member.json]?.(value)) {
          return Promise.reject(new TypeError(`${row.name}: "${name}" must be a JSON ${member.json}`));
        }
      }
      return this.call(row.type, members ?? {}, options);
    },
  });
}

// A client for `url`; it takes the terminal for this page when no other
// page has it, connects and keeps reconnecting.
export function connect(url, options = {}) {
  return new KvqClient(url, options);
}

// ---- helpers for the texts the service carries

export function base64FromBytes(bytes) {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

export function bytesFromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
