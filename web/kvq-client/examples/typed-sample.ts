// A teller page's signing, typed: the members as the service spells them,
// the answer's members, and every way a call can end.
import {
  connect,
  KvqBusyError,
  KvqCancelledError,
  KvqError,
  KvqTimeoutError,
  type StartSignReply,
} from "kvq-client";

const kvq = connect("ws://127.0.0.1:1919", { lang: "zh" });

export async function signForm(pdfBase64: string): Promise<string | null> {
  try {
    const signed: StartSignReply = await kvq.startSign(
      { PDFPath: pdfBase64, Location: "300,682,500,742", Retain: "请签名", Timeout: 120 },
      { timeoutMs: 150_000 },
    );
    if (signed.ret !== 0) {
      console.warn(kvq.describe(signed.ret));
      return null;
    }
    return signed.SignPdfBase64 ?? null;
  } catch (error) {
    if (error instanceof KvqCancelledError) return null;
    if (error instanceof KvqTimeoutError || error instanceof KvqBusyError) {
      console.warn(error.message, error.otherMessage);
      return null;
    }
    if (error instanceof KvqError) console.error(error.code, error.type, error.zh, error.en);
    throw error;
  }
}

export async function stopIt(): Promise<boolean> {
  const { ret } = await kvq.cancel();
  return ret === 0;
}

export async function anyCommand(): Promise<number | undefined> {
  const reply = await kvq.call(23, { Filename: "C:\\Users\\Public\\a.xml" });
  return kvq.expectOk({ ret: reply.ret ?? -1 }).ret;
}
