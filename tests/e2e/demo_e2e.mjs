// Drives web/demo.html in headless Chromium through a whole teller session:
// device information, a tip on the terminal, a signing with the signed
// document, the signature picture and the trajectory shown on the page.
//
//   node demo_e2e.mjs PAGE_URL SCREENSHOT_PNG
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const [pageUrl, screenshot] = process.argv.slice(2);
const input = createInterface({ input: process.stdin });
const inputLines = input[Symbol.asyncIterator]();
const nextInputLine = async () => (await inputLines.next()).value;
const profile = await mkdtemp(join(tmpdir(), "kvq-chromium-"));
const problems = [];

function check(condition, what) {
  if (!condition) throw new Error(`check failed: ${what}`);
  console.log(`ok - ${what}`);
}

const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
  ],
});
let failed = false;
try {
  const page = context.pages()[0] || (await context.newPage());
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console error: ${m.text()}`);
  });
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(pageUrl);
  await page.waitForSelector('#status[data-state="open"]', { timeout: 20000 });
  check(true, "the page connected to the service");

  await page.click("#btn-info");
  await page.waitForSelector("#info-result[data-ok]", { timeout: 20000 });
  check((await page.textContent("#version")) === "1.0.0", "device version shown");
  check((await page.textContent("#serial")) === "KVQSIM0001", "device serial shown");

  await page.click("#btn-tip");
  await page.waitForSelector('#tip-result[data-ok="1"]', { timeout: 20000 });
  check(true, "teller card shown on the terminal");

  await page.click("#btn-sign");
  await page.waitForFunction(
    () => document.getElementById("sign-result").textContent.startsWith("签名完成")
      || document.getElementById("sign-result").dataset.ok === "0",
    null, { timeout: 90000 });
  const result = await page.textContent("#sign-result");
  check(result.startsWith("签名完成"), `signing finished (${result})`);

  const head = await page.evaluate(async () => {
    const response = await fetch(document.getElementById("document").src);
    const bytes = new Uint8Array(await response.arrayBuffer());
    return String.fromCharCode(...bytes.slice(0, 5));
  });
  check(head === "%PDF-", "the signed document is a PDF in the frame");
  const signature = await page.evaluate(() => {
    const img = document.getElementById("signature");
    return img.complete ? img.naturalWidth : 0;
  });
  check(signature > 0, `the signature picture is shown (${signature} px wide)`);
  const segments = Number(await page.getAttribute("#trajectory", "data-segments"));
  check(segments > 10, `the trajectory is drawn (${segments} segments)`);
  check((await page.textContent("#xml")).includes("<ArrayOfPS"), "the trajectory XML is listed");

  // The replay: the canvas fills stroke by stroke, on the recorded time, and
  // ends in the finished signature.
  await page.evaluate(() => {
    window.trajectoryInk = () => {
      const c = document.getElementById("trajectory");
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] < 160) ++n;
      return n;
    };
  });
  const finishedInk = await page.evaluate(() => window.trajectoryInk());
  check(finishedInk > 500, `the finished trajectory has ink (${finishedInk} pixels)`);
  await page.click("#btn-replay");
  const inkSeen = [];
  for (let done = false; !done;) {
    const previous = inkSeen.length ? inkSeen[inkSeen.length - 1] : -1;
    const state = await page.waitForFunction((prev) => {
      const ink = window.trajectoryInk();
      const finished = document.getElementById("trajectory").dataset.replayed === "1";
      return ink !== prev || finished ? { ink, finished } : false;
    }, previous, { timeout: 20000 });
    const { ink, finished } = await state.jsonValue();
    inkSeen.push(ink);
    done = finished;
  }
  const growing = inkSeen.every((v, i) => i === 0 || v >= inkSeen[i - 1]);
  check(new Set(inkSeen).size >= 4 && growing,
        `the replay canvas grows over time (${inkSeen.length} states, ${inkSeen[0]} to ${inkSeen[inkSeen.length - 1]} px)`);
  check(inkSeen[inkSeen.length - 1] === finishedInk, "the replay ends in the finished signature");

  await page.waitForTimeout(1500);  // let the frame render the document
  await page.screenshot({ path: screenshot, fullPage: true });

  // The service goes away and comes back: the client reconnects by itself.
  console.log("RESTART");
  await nextInputLine();
  await page.waitForFunction(() => window.kvqDemo.opens() >= 2, null, { timeout: 30000 });
  await page.evaluate(() => { document.getElementById("version").textContent = "—"; });
  await page.click("#btn-info");
  await page.waitForFunction(() => document.getElementById("version").textContent === "1.0.0",
    null, { timeout: 20000 });
  check(true, "the client reconnected after the service restarted");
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
