// Client for the counter terminal's bridge service (MZRTQLNVService).
//
//   import { connect } from "./kvq-client.js";
//   const kvq = connect("ws://127.0.0.1:1919");
//   const info = await kvq.send(0);                    // {"version":..., "type":0, "ret":0}
//   const signed = await kvq.send(3, { PDFPath, Location, Retain: "请签名", Timeout: 120 });
//
// Every command is a JSON object with its "type" and its own members. The
// service answers a synchronous command at once and an asynchronous one
// (signing, confirmation...) later, with a result message of the same type;
// either way the promise of send() resolves with the first message of that
// type. Messages carry no request number, so the client keeps at most one
// command of each type on the wire and queues the next one of the same type
// until the first is answered.
//
// Resolving is not success: check "ret" (0 is success). The promise rejects
// only when the answer cannot come: the connection dropped while waiting
// (results of a lost connection are lost), the time-out ran out, or the
// client was closed. After a dropped connection the client reconnects by
// itself, with a growing pause, and sends queued commands once it is back.

const DEFAULTS = {
  // Pause before the first reconnect attempt, doubled up to the maximum.
  reconnectDelayMs: 500,
  maxReconnectDelayMs: 8000,
  // Time-out of a command, 0 for none; send() can override it.
  timeoutMs: 0,
  // Command 18 (payment code) says nothing once the terminal took it; its
  // promise resolves with ret 0 after this much silence.
  silentSuccessMs: 1500,
};

// Types whose success is silence.
const SILENT_ON_SUCCESS = new Set([18]);
// Data blocks of command 27 arrive as messages of this type.
const DATA_MESSAGE_TYPE = 270;

export class KvqClient extends EventTarget {
  constructor(url, options = {}) {
    super();
    this.url = url;
    this.options = { ...DEFAULTS, ...options };
    this.socket = null;
    this.closed = false;
    this.delay = this.options.reconnectDelayMs;
    this.reconnectTimer = null;
    // type -> command on the wire; type -> commands waiting for their turn
    this.inFlight = new Map();
    this.waiting = new Map();
    this.opened = null;
    this.open();
  }

  get connected() {
    return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
  }

  // Resolves once the connection is open (at once when it is).
  ready() {
    if (this.connected) return Promise.resolve(this);
    if (this.closed) return Promise.reject(new Error("client closed"));
    return this.opened.promise;
  }

  // Sends command `type` with `members`; resolves with its answer.
  send(type, members = {}, { timeoutMs = this.options.timeoutMs } = {}) {
    if (this.closed) return Promise.reject(new Error("client closed"));
    if (!Number.isInteger(type)) return Promise.reject(new TypeError("type must be an integer"));
    return new Promise((resolve, reject) => {
      const command = { type, text: JSON.stringify({ type, ...members }), resolve, reject, timer: null };
      if (timeoutMs > 0) {
        command.timer = setTimeout(() => this.settle(command, new Error(`command ${type} timed out`)), timeoutMs);
      }
      const queue = this.waiting.get(type) || [];
      queue.push(command);
      this.waiting.set(type, queue);
      this.pump(type);
    });
  }

  // Ends the connection for good; commands still waiting reject.
  close() {
    this.closed = true;
    clearTimeout(this.reconnectTimer);
    this.failAll(new Error("client closed"));
    if (this.socket) this.socket.close();
    if (this.opened) this.opened.reject(new Error("client closed"));
  }

  // ---- inside

  open() {
    // Callers of ready() keep waiting across failed attempts.
    if (!this.opened || this.opened.settled) {
      this.opened = deferred();
      this.opened.promise.catch(() => {});
    }
    let socket;
    try {
      socket = new WebSocket(this.url);
    } catch (error) {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.addEventListener("open", () => {
      this.delay = this.options.reconnectDelayMs;
      this.opened.resolve(this);
      this.dispatchEvent(new Event("open"));
      for (const type of this.waiting.keys()) this.pump(type);
    });
    socket.addEventListener("message", (event) => this.onMessage(event.data));
    socket.addEventListener("close", () => {
      if (this.socket !== socket) return;
      this.socket = null;
      // Answers of commands on a lost connection never come.
      for (const command of [...this.inFlight.values()]) {
        this.settle(command, new Error(`connection lost while command ${command.type} waited`));
      }
      this.dispatchEvent(new Event("close"));
      if (!this.closed) this.scheduleReconnect();
    });
  }

  scheduleReconnect() {
    if (this.closed) return;
    const delay = this.delay;
    this.delay = Math.min(this.delay * 2, this.options.maxReconnectDelayMs);
    this.dispatchEvent(new CustomEvent("reconnecting", { detail: { delayMs: delay } }));
    this.reconnectTimer = setTimeout(() => this.open(), delay);
  }

  // Puts the next command of `type` on the wire when none of that type is there.
  pump(type) {
    if (this.closed || !this.connected || this.inFlight.has(type)) return;
    const queue = this.waiting.get(type);
    if (!queue || queue.length === 0) return;
    const command = queue.shift();
    if (queue.length === 0) this.waiting.delete(type);
    this.inFlight.set(type, command);
    this.socket.send(command.text);
    if (SILENT_ON_SUCCESS.has(type)) {
      command.silence = setTimeout(() => this.settle(command, null, { type, ret: 0 }), this.options.silentSuccessMs);
    }
  }

  onMessage(text) {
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
    const command = this.inFlight.get(message.type);
    if (command) {
      this.settle(command, null, message);
    } else {
      // A result nobody here waits for (another page started the operation).
      this.dispatchEvent(new CustomEvent("message", { detail: message }));
    }
  }

  settle(command, error, message) {
    if (command.done) return;
    command.done = true;
    clearTimeout(command.timer);
    clearTimeout(command.silence);
    if (this.inFlight.get(command.type) === command) {
      this.inFlight.delete(command.type);
    } else {
      const queue = this.waiting.get(command.type);
      const at = queue ? queue.indexOf(command) : -1;
      if (at >= 0) queue.splice(at, 1);
    }
    if (error) command.reject(error);
    else command.resolve(message);
    this.pump(command.type);
  }

  failAll(error) {
    for (const command of [...this.inFlight.values()]) this.settle(command, error);
    for (const queue of [...this.waiting.values()]) {
      for (const command of [...queue]) this.settle(command, error);
    }
  }
}

function deferred() {
  const d = { settled: false };
  d.promise = new Promise((resolve, reject) => {
    d.resolve = (value) => {
      d.settled = true;
      resolve(value);
    };
    d.reject = (error) => {
      d.settled = true;
      reject(error);
    };
  });
  return d;
}

// A client for `url`; it connects at once and keeps reconnecting.
export function connect(url, options = {}) {
  return new KvqClient(url, options);
}

// Helpers for the texts the service carries.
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
