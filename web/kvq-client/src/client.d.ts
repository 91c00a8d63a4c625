// Types of the bridge service's web client (client.js).
import type { KvqCommands } from "./commands.generated.js";

// Each command's members and answer: StartSignArgs, StartSignReply, ...
export type * from "./commands.generated.js";

export type Lang = "zh" | "en";

/** The client's own outcomes; a number is always the service's code. */
export type ClientCode = "cancelled" | "timeout" | "connection-lost" | "not-connected" | "in-use" | "taken-over" | "closed";

export type ClientState = "connecting" | "open" | "reconnecting" | "in-use" | "closed";

/** Any message of the service: an immediate reply or a result message. */
export interface KvqMessage {
  type: number;
  ret?: number;
  [member: string]: unknown;
}

export interface CallOptions {
  /** The call's time-out. Default: the operation's own time-out member plus
   *  `timeoutMarginMs`; without one `syncTimeoutMs` for a command answered at
   *  once, `asyncTimeoutMs` for an operation. */
  timeoutMs?: number;
  /** Answers on the way (the card's texts before the whole card, a
   *  signing's intermediate answer); the call resolves with the final one. */
  onProgress?: (message: KvqMessage) => void;
}

export interface ClientOptions {
  /** The language of error texts; default: the page's (`<html lang>`), Chinese when it names none. */
  lang?: Lang;
  /** The owner lock: true (default), false for none, or the lock's name. */
  lock?: boolean | string;
  /** Take the terminal from the page that has it instead of waiting. */
  takeOver?: boolean;
  reconnectDelayMs?: number;
  maxReconnectDelayMs?: number;
  connectWaitMs?: number;
  syncTimeoutMs?: number;
  asyncTimeoutMs?: number;
  timeoutMarginMs?: number;
  cancelWaitMs?: number;
  lateResultMs?: number;
  /** Stand-ins for the browser's classes (tests, other hosts); `locks: false` skips Web Locks. */
  WebSocket?: new (url: string) => WebSocket;
  locks?: LockManager | false;
  BroadcastChannel?: new (name: string) => BroadcastChannel;
}

export interface CommandRow {
  type: number;
  name: string;
  kind: "async" | "asyncWithReply" | "sync" | "local";
  control: string | null;
  members: ReadonlyArray<{ name: string; json: "string" | "integer"; role: "text" | "path" | "integer" }>;
  timeoutMember: string | null;
  timeoutUnit: "s" | "ms" | null;
  reply: ReadonlyArray<{ name: string; json: string; when: "always" | "ret0" }>;
  result: null | {
    type: number;
    members: ReadonlyArray<{ name: string; json: string; when: "always" | "ret0" | "ret0or1" }>;
    repeats: boolean;
    progress?: null | { ret: number; empty?: string };
  };
  silentOnSuccess: boolean;
}

export declare const COMMANDS: ReadonlyArray<CommandRow>;
export declare const CODES: ReadonlyArray<{ code: number; zh: string; en: string }>;
export declare const DATA_MESSAGE_TYPE: number;
/** The type the client sends to learn that the service answered everything before it. */
export declare const ECHO_TYPE: number;

export declare class KvqError extends Error {
  /** The service's code (a number) or the client's own. */
  readonly code: number | ClientCode;
  /** The command type, null when the error is not about one command. */
  readonly type: number | null;
  readonly lang: Lang;
  readonly zh: string;
  readonly en: string;
  /** `message` in the page's other language. */
  readonly otherMessage: string;
}
export declare class KvqResultError extends KvqError {
  constructor(reply: KvqMessage & { ret: number }, lang?: Lang);
  readonly code: number;
  readonly reply: KvqMessage;
}
export declare class KvqCancelledError extends KvqError { readonly code: "cancelled" }
export declare class KvqTimeoutError extends KvqError { readonly code: "timeout" }
export declare class KvqConnectionError extends KvqError { readonly code: "connection-lost" | "not-connected" }
export declare class KvqBusyError extends KvqError { readonly code: "in-use" | "taken-over" }
export declare class KvqClosedError extends KvqError { readonly code: "closed" }

export declare class KvqClient extends EventTarget {
  constructor(url: string, options?: ClientOptions);
  readonly url: string;
  readonly state: ClientState;
  readonly connected: boolean;
  readonly lang: Lang;
  /** How often a connection opened. */
  readonly opens: number;
  /** The types whose command is on the wire and not yet answered. */
  readonly inFlight: number[];
  ready(): Promise<this>;
  /** Any command by its type, with members as given (no checks). */
  call(type: number, members?: Record<string, unknown>, options?: CallOptions): Promise<KvqMessage>;
  /** call() under its earlier name; `timeoutMs: 0` means the default. */
  send(type: number, members?: Record<string, unknown>, options?: CallOptions): Promise<KvqMessage>;
  /** Ends the terminal's running operation; its call settles with KvqCancelledError. */
  cancel(args?: {}, options?: CallOptions): Promise<{ type: 2; ret: number }>;
  /** A code's text in the page's language. */
  describe(code: number | ClientCode): string;
  /** The answer when its "ret" is 0; else throws KvqResultError. */
  expectOk<T extends { ret: number }>(reply: T): T;
  takeOver(): Promise<void>;
  close(): void;
}
// One method per command of the table.
export interface KvqClient extends KvqCommands {}

export declare function connect(url: string, options?: ClientOptions): KvqClient;
export declare function codeTexts(code: number | ClientCode, values?: Record<string, string | number>): { zh: string; en: string };
export declare function pageLanguage(option?: string): Lang;
export declare function base64FromBytes(bytes: Uint8Array): string;
export declare function bytesFromBase64(text: string): Uint8Array;
