// Debian's Chromium, headless, as the browser tests start it: a profile of
// the test's own and no connections of the browser's own (this machine's
// network is closed).
import { chromium } from "playwright-core";

export function launchHeadlessChromium(profile) {
  return chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
  });
}

// Prints what held; throws with `what` when it did not.
export function check(condition, what) {
  if (!condition) throw new Error(`check failed: ${what}`);
  console.log(`ok - ${what}`);
}
