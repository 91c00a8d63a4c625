// What a code means, in Chinese and in English: the service's result codes
// from the command table's CODES, and the client's own outcomes (a call that
// was cancelled, timed out, lost its connection or found the terminal owned
// by another page), so that a page never shows a bare number or a text in
// the other language.
import { CODES } from "./commands.generated.js";

// The client's own codes are names, never numbers: a number is always the
// service's or the terminal's.
export const CLIENT_TEXTS = {
  cancelled: {
    zh: "操作已被取消命令结束, 没有结果",
    en: "the operation was ended by a cancel and has no result",
  },
  timeout: {
    zh: "等待结果超过 {seconds} 秒, 已放弃该操作",
    en: "no result within {seconds} s; the operation was given up",
  },
  "connection-lost": {
    zh: "与终端服务的连接已断开, 该操作的结果无法送达",
    en: "the connection to the terminal service was lost; the operation's result cannot arrive",
  },
  "not-connected": {
    zh: "无法连接终端服务, 请确认服务已启动",
    en: "the terminal service cannot be reached; check that it is running",
  },
  "in-use": {
    zh: "终端正被另一个页面使用, 请关闭该页面或接管终端",
    en: "the terminal is in use by another page; close that page or take the terminal over",
  },
  "taken-over": {
    zh: "另一个页面接管了终端",
    en: "another page took the terminal over",
  },
  closed: {
    zh: "终端客户端已关闭",
    en: "the terminal client was closed",
  },
};

const byCode = new Map(CODES.map((entry) => [entry.code, entry]));

// { zh, en } for a service code (a number) or a client code (a name);
// `values` fills the {name} places.
export function codeTexts(code, values = {}) {
  const entry = typeof code === "number" ? byCode.get(code) : CLIENT_TEXTS[code];
  if (!entry) {
    return { zh: `未知的结果代码 ${code}`, en: `unknown result code ${code}` };
  }
  const fill = (text) => text.replace(/\{(\w+)\}/g, (_, name) => String(values[name] ?? ""));
  return { zh: fill(entry.zh), en: fill(entry.en) };
}

// "zh" or "en": the option when given, else the page's own language; a page
// that declares none is taken as Chinese, the language of the counter.
export function pageLanguage(option) {
  const declared = option ?? globalThis.document?.documentElement?.lang ?? "";
  const lang = String(declared).toLowerCase();
  if (lang === "" || lang.startsWith("zh")) return "zh";
  return "en";
}
