// Mistakes the client's types must reject: each line marked "rejected" must
// fail to type-check, and nothing else may.
import { connect } from "../../web/kvq-client/src/client.js";

const kvq = connect("ws://127.0.0.1:1919");

export async function mistakes(): Promise<void> {
  await kvq.startSign({ TimeOut: 30 });  // rejected: the member is "Timeout"
  await kvq.startSign({ Timeout: "30" });  // rejected: an integer member
  const pdf: string = (await kvq.startSign()).SignPdfBase64;  // rejected: only there on success
  await kvq.call("3");  // rejected: a type is a number
  if ((await kvq.startSign()).type === 4) return;  // rejected: a signing answers type 3
  await kvq.startSign({}, { timeout: 5 });  // rejected: the option is timeoutMs
  void pdf;
  const fine: number = (await kvq.startSign({ Timeout: 30 }, { timeoutMs: 5000 })).ret;
  void fine;
}
