// The web client on the demo page in headless Chromium, against the service
// and the simulator: a cancelled signing and a cancelled name signing are
// followed by ones that complete, a signing that timed out by one that
// completes, a service restart mid-signing ends the call as connection lost
// and the next calls work, and of two tabs the second is told the terminal
// is in use, gets it when the first closes, and a third takes it over.
//
//   node client_e2e.mjs PAGE_URL
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { check, collectProblems, launchHeadlessChromium } from "./headless_chromium.mjs";

const [pageUrl] = process.argv.slice(2);
const input = createInterface({ input: process.stdin });
const inputLines = input[Symbol.asyncIterator]();
const profile = await mkdtemp(join(tmpdir(), "kvq-chromium-"));
const problems = [];
const expect = { serviceAway: false };
const SIGN_S = 60000;  // a whole signing on a loaded machine

async function openDemo(context) {
  const page = await context.newPage();
  collectProblems(page, problems, expect);
  await page.goto(pageUrl);
  return page;
}

const state = (page) => page.getAttribute("#status", "data-state");
const text = (page, id) => page.textContent(id);
// The client's own sentence for `code`, as the page shows it.
const clientText = (page, code) => page.evaluate((c) => window.kvqDemo.kvq.describe(c), code);
const inFlight = (page, type) => page.waitForFunction((t) => window.kvqDemo.kvq.inFlight.includes(t), type,
                                                      { timeout: 20000 });
// Waits until the result line `id` is final: a text starting with `done`,
// or a failure.
async function outcome(page, id, done, timeout = SIGN_S) {
  await page.waitForFunction(([i, d]) => {
    const el = document.getElementById(i);
    return el.textContent.startsWith(d) || el.dataset.ok === "0";
  }, [id, done], { timeout });
  return text(page, `#${id}`);
}

const context = await launchHeadlessChromium(profile);
let failed = false;
try {
  const first = context.pages()[0] ? context.pages()[0] : await context.newPage();
  collectProblems(first, problems, expect);
  await first.goto(pageUrl);
  await first.waitForSelector('#status[data-state="open"]', { timeout: 20000 });
  check(true, "the first page owns the terminal and connected");
  const cancelled = await clientText(first, "cancelled");

  // Cancel, then sign again: the second signing goes out and completes.
  for (const [what, start, stop, result, done, type] of [
    ["signing", "#btn-sign", "#btn-cancel", "sign-result", "签名完成", 3],
    ["name signing", "#btn-name-sign", "#btn-name-cancel", "name-result", "姓名签名完成", 11],
  ]) {
    await first.click(start);
    await inFlight(first, type);
    await first.click(stop);
    await first.waitForFunction(([i, t]) => document.getElementById(i).textContent === t,
                                [result, cancelled], { timeout: 20000 });
    check(true, `a cancelled ${what} says so (${cancelled})`);
    await first.click(start);
    const again = await outcome(first, result, done);
    check(again.startsWith(done), `the ${what} after the cancel completes (${again})`);
  }

  // A time-out: the call ends with the client's error in Chinese, and the
  // next signing is not mistaken for the dead one's.
  const timing = await first.evaluate(async () => {
    const { kvq, documentBase64 } = window.kvqDemo;
    const members = { PDFPath: await documentBase64(), XmlPath: "", Location: "300,682,500,742",
                      Retain: "请签名", Timeout: 30 };
    const late = [];
    kvq.addEventListener("late", (e) => late.push(e.detail.type));
    const dead = await kvq.startSign(members, { timeoutMs: 300 }).then((r) => ({ ret: r.ret }),
      (e) => ({ name: e.name, code: e.code, message: e.message, en: e.en }));
    const next = await kvq.startSign(members);
    return { dead, next: { ret: next.ret, pdf: (next.SignPdfBase64 || "").length }, late };
  });
  check(timing.dead.name === "KvqTimeoutError" && timing.dead.code === "timeout" &&
        /超过 0.3 秒/.test(timing.dead.message) && /0.3 s/.test(timing.dead.en),
        `a signing past its time-out ends as timed out (${JSON.stringify(timing.dead)})`);
  check(timing.next.ret === 0 && timing.next.pdf > 0,
        `the signing after the time-out completes with its own document (${JSON.stringify(timing)})`);

  // The payment code says nothing when accepted: its call resolves once
  // the service answered the client's echo after it.
  const payment = await first.evaluate(() => {
    // The code's picture, in Base64 (longer than 1024 characters: the picture itself).
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 64;
    const g = canvas.getContext("2d");
    const dots = g.createImageData(64, 64);
    for (let i = 0; i < dots.data.length; i += 4) {
      const v = ((i * 2654435761) >>> 24) & 1 ? 0 : 255;
      dots.data.set([v, v, v, 255], i);
    }
    g.putImageData(dots, 0, 0);
    const QR_Code = canvas.toDataURL("image/png").split(",")[1];
    if (QR_Code.length <= 1024) throw new Error(`the picture is too small (${QR_Code.length})`);
    return window.kvqDemo.kvq.call(18, { QR_Code, Info: "请扫码支付 12.00 元" });
  });
  check(payment.type === 18 && payment.ret === 0, `the payment code is shown (${JSON.stringify(payment)})`);

  // The service restarts while the customer signs: the call ends as
  // connection lost, the client reconnects, and the next calls work.
  await first.click("#btn-sign");
  await inFlight(first, 3);
  expect.serviceAway = true;
  console.log("RESTART");
  await inputLines.next();
  const lost = await clientText(first, "connection-lost");
  await first.waitForFunction((t) => document.getElementById("sign-result").textContent === t, lost,
                              { timeout: 20000 });
  check(true, `the signing cut off by the restart ends as connection lost (${lost})`);
  await first.waitForFunction(() => window.kvqDemo.opens() >= 2, null, { timeout: 30000 });
  expect.serviceAway = false;
  await first.click("#btn-sign");
  const after = await outcome(first, "sign-result", "签名完成");
  check(after.startsWith("签名完成"), `a signing after the restart completes (${after})`);
  await first.evaluate(() => { document.getElementById("version").textContent = "—"; });
  await first.click("#btn-info");
  await first.waitForFunction(() => document.getElementById("version").textContent === "1.0.0", null,
                              { timeout: 20000 });
  check(true, "device information after the restart");

  // A second tab of the same profile: told at once that the terminal is in
  // use, without a word to the terminal.
  const second = await openDemo(context);
  await second.waitForSelector('#status[data-state="in-use"]', { timeout: 20000 });
  const inUse = await clientText(second, "in-use");
  check((await text(second, "#status")) === inUse, `the second tab shows: ${inUse}`);
  await second.click("#btn-idcard");
  await second.waitForFunction((t) => document.getElementById("idcard-result").textContent === t, inUse,
                               { timeout: 5000 });
  check(await second.isVisible("#btn-take-over"), "a card read in the second tab is refused as in use");

  // The first tab closes: the second gets the terminal and reads the card.
  await first.close();
  await second.waitForSelector('#status[data-state="open"]', { timeout: 20000 });
  await second.click("#btn-idcard");
  const card = await outcome(second, "idcard-result", "已读取身份证", 30000);
  check(card === "已读取身份证", `the second tab reads the card once the first closed (${card})`);

  // A third tab takes it over.
  const third = await openDemo(context);
  await third.waitForSelector('#status[data-state="in-use"]', { timeout: 20000 });
  await third.click("#btn-take-over");
  await third.waitForSelector('#status[data-state="open"]', { timeout: 20000 });
  await second.waitForSelector('#status[data-state="in-use"]', { timeout: 20000 });
  await third.click("#btn-info");
  await third.waitForFunction(() => document.getElementById("version").textContent === "1.0.0", null,
                              { timeout: 20000 });
  check(true, "a third tab took the terminal over and uses it; the second waits again");
  check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
} catch (error) {
  failed = true;
  console.error(String(error));
  for (const p of problems) console.error(p);
} finally {
  input.close();
  await context.close();
  await rm(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
