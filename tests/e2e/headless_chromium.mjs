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

// Collects a page's errors and console errors into `problems`. While
// `expect.serviceAway` is true the browser's reports of refused reconnect
// attempts are expected, and only then.
export function collectProblems(page, problems, expect) {
  const refusedReconnect = /WebSocket connection to .* net::ERR_CONNECTION_REFUSED/;
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    if (expect.serviceAway && refusedReconnect.test(m.text())) return;
    problems.push(`console error: ${m.text()}`);
  });
}
