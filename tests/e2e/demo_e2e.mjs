// Drives web/demo.html in headless Chromium through a whole teller session:
// device information, a tip on the terminal, a signing with the signed
// document, the signature picture and the trajectory shown on the page, and a
// name signed into a box with its picture and trajectory.
//
//   node demo_e2e.mjs PAGE_URL SCREENSHOT_PNG VIEWER_PROGRAM
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { check, collectProblems, launchHeadlessChromium } from "./headless_chromium.mjs";

const [pageUrl, screenshot, viewer] = process.argv.slice(2);
const input = createInterface({ input: process.stdin });
const inputLines = input[Symbol.asyncIterator]();
const nextInputLine = async () => (await inputLines.next()).value;
const profile = await mkdtemp(join(tmpdir(), "kvq-chromium-"));
const problems = [];
const expect = { serviceAway: false };


const context = await launchHeadlessChromium(profile);
let failed = false;
try {
  const page = context.pages()[0] || (await context.newPage());
  collectProblems(page, problems, expect);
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

  // The page draws the line the teller's viewer draws: the viewer's own
  // picture of the same trajectory, pixel for pixel up to anti-aliasing.
  const xmlFile = join(profile, "trajectory.xml");
  const pngFile = join(profile, "trajectory.png");
  await writeFile(xmlFile, await page.textContent("#xml"));
  execFileSync(viewer, ["--render", pngFile, xmlFile]);
  const native = (await readFile(pngFile)).toString("base64");
  const agreement = await page.evaluate(async (png) => {
    const img = new Image();
    img.src = "data:image/png;base64," + png;
    await img.decode();
    const page = document.getElementById("trajectory");
    const other = document.createElement("canvas");
    other.width = img.width;
    other.height = img.height;
    other.getContext("2d").drawImage(img, 0, 0);
    const mask = (c) => {
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      const m = new Uint8Array(c.width * c.height);
      for (let i = 0; i < m.length; ++i) m[i] = d[4 * i] < 160 ? 1 : 0;
      return m;
    };
    if (page.width !== other.width || page.height !== other.height) return { size: false };
    const w = page.width, h = page.height;
    const a = mask(page), b = mask(other);
    // Share of one picture's ink with ink of the other at the same pixel, or
    // within `r` pixels.
    const covered = (x, y, r) => {
      let ink = 0, near = 0;
      for (let j = r; j < h - r; ++j) {
        for (let i = r; i < w - r; ++i) {
          if (!x[j * w + i]) continue;
          ++ink;
          let found = false;
          for (let dy = -r; dy <= r && !found; ++dy)
            for (let dx = -r; dx <= r && !found; ++dx) found = y[(j + dy) * w + i + dx] === 1;
          if (found) ++near;
        }
      }
      return ink ? Math.round((near / ink) * 1000) / 1000 : 0;
    };
    const count = (m) => m.reduce((n, v) => n + v, 0);
    return {
      size: true,
      inkRatio: Math.round((count(a) / count(b)) * 1000) / 1000,
      same: [covered(a, b, 0), covered(b, a, 0)],
      near: [covered(a, b, 1), covered(b, a, 1)],
    };
  }, native);
  check(agreement.size && Math.abs(agreement.inkRatio - 1) < 0.05 && Math.min(...agreement.same) > 0.965 &&
        Math.min(...agreement.near) > 0.99,
        `the page's replay matches the viewer's picture (${JSON.stringify(agreement)})`);

  // Name signing: the picture and the trajectory read back from the PC's file.
  await page.click("#btn-name-sign");
  await page.waitForFunction(
    () => document.getElementById("name-result").textContent.startsWith("姓名签名完成")
      || document.getElementById("name-result").dataset.ok === "0",
    null, { timeout: 60000 });
  const nameResult = await page.textContent("#name-result");
  check(nameResult.startsWith("姓名签名完成"), `name signing finished (${nameResult})`);
  const namePicture = await page.evaluate(() => {
    const img = document.getElementById("name-picture");
    return img.complete ? img.naturalWidth : 0;
  });
  check(namePicture > 0, `the name picture is shown (${namePicture} px wide)`);
  const nameSegments = Number(await page.getAttribute("#name-trajectory", "data-segments"));
  check(nameSegments > 10, `the name trajectory is drawn (${nameSegments} segments)`);
  // The ID card: the record's fields, and the composed faces where the
  // record has them (both or neither), each a picture that loads.
  await page.click("#btn-idcard");
  await page.waitForFunction(
    () => document.getElementById("idcard-result").textContent === "已读取身份证"
      || document.getElementById("idcard-result").dataset.ok === "0",
    null, { timeout: 30000 });
  const card = await page.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll("#idcard-record dd")].map((dd) => [dd.dataset.key, dd.textContent])));
  check(/^\d{17}[\dX]$/.test(card.id_num || ""), `the ID number is shown (${card.id_num})`);
  check((card.birth || "").includes("年") && card.name.length > 0, "name and birth date are shown");
  const faces = await page.evaluate(async () => Promise.all(["card-front", "card-back"].map(async (id) => {
    const img = document.getElementById(id);
    if (img.hidden) return -1;
    await img.decode().catch(() => {});
    return img.naturalWidth;
  })));
  check(faces[0] === 603 && faces[1] === 617, `both composed card faces are shown (${faces})`);

  // The document camera: the preview's frames arrive live while it runs.
  await page.click("#btn-preview-start");
  await page.waitForFunction(() => Number(document.getElementById("camera-live").dataset.frames) >= 5,
    null, { timeout: 30000 });
  const liveWidth = await page.evaluate(async () => {
    const img = document.getElementById("camera-live");
    await img.decode().catch(() => {});
    return img.naturalWidth;
  });
  check(liveWidth === 1280, `the live preview shows the camera's frames (${liveWidth} px wide)`);

  await page.waitForTimeout(1500);  // let the frame render the document
  await page.screenshot({ path: screenshot, fullPage: true });
  await page.click("#btn-preview-stop");
  await page.waitForFunction(() => document.getElementById("camera-result").textContent === "预览已停止",
    null, { timeout: 20000 });
  check(true, "the preview stopped");

  // The service goes away and comes back: the client reconnects by itself.
  expect.serviceAway = true;
  console.log("RESTART");
  await nextInputLine();
  await page.waitForFunction(() => window.kvqDemo.opens() >= 2, null, { timeout: 30000 });
  expect.serviceAway = false;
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
