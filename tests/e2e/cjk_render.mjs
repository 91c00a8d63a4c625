// Renders web/demo.html in headless Chromium and reads the pixels of the
// page's Chinese heading, one character at a time: drawn with a font that has
// them, every character looks different from the others and from the font's
// missing-glyph box; shown as boxes (or not at all), they all look alike. Also
// checks that no picture shows as a broken image before the first result.
//
//   node cjk_render.mjs PAGE_URL SCREENSHOT_PNG EXPECT
//
// EXPECT is "glyphs" (the machine's fonts) or "boxes" (Chromium started with
// a font configuration that holds no Chinese font, which shows that the check
// tells the two apart). Exits 0 when the page renders as expected.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, launchHeadlessChromium } from "./headless_chromium.mjs";

const [pageUrl, screenshot, expect] = process.argv.slice(2);
// A code point that no font covers (the last private-use one of plane 16).
const MISSING = String.fromCodePoint(0x10fffd);


const profile = await mkdtemp(join(tmpdir(), "kvq-chromium-"));
const context = await launchHeadlessChromium(profile);
let failed = false;
try {
  const page = context.pages()[0] || (await context.newPage());
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(pageUrl);
  await page.waitForLoadState("load");

  // Pictures without a result yet are hidden, not drawn as broken images.
  const broken = await page.evaluate(() =>
    [...document.images]
      .filter((img) => img.getClientRects().length > 0 && !(img.complete && img.naturalWidth > 0))
      .map((img) => img.id || img.alt));
  check(broken.length === 0, `no broken image before the first result (${broken.join(", ")})`);
  await page.screenshot({ path: screenshot });

  // The heading's Chinese characters, each in a cell of its own inside the
  // heading (so in the heading's font), then the missing-glyph box.
  const chars = await page.evaluate(() =>
    [...document.querySelector("header h1").textContent].filter((c) => /\p{Script=Han}/u.test(c)));
  check(chars.length >= 4, `the heading holds Chinese characters (${chars.join("")})`);
  await page.evaluate(([list, missing]) => {
    const h1 = document.querySelector("header h1");
    for (const [i, c] of [...list, missing].entries()) {
      const cell = document.createElement("span");
      cell.id = `glyph-${i}`;
      cell.style.cssText = "display:inline-block;padding:2px;background:#1f4e79";
      cell.textContent = c;
      h1.appendChild(cell);
    }
  }, [chars, MISSING]);
  const images = [];
  for (let i = 0; i <= chars.length; ++i) {
    images.push((await page.locator(`#glyph-${i}`).screenshot()).toString("base64"));
  }
  const box = images[chars.length];
  const glyphs = images.slice(0, chars.length);
  const distinct = new Set(glyphs).size;
  const likeBox = glyphs.filter((g) => g === box).length;
  console.log(`${chars.length} characters: ${distinct} distinct pictures, ${likeBox} like the missing-glyph box`);
  if (expect === "glyphs") {
    check(distinct === chars.length && likeBox === 0, "the Chinese heading renders as glyphs");
  } else {
    check(distinct < chars.length, "without a Chinese font the heading's characters look alike");
  }
} catch (e) {
  console.error(String(e));
  failed = true;
} finally {
  await context.close();
  await rm(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
