// The tab's CPU: the page in Debian's Chromium, shown in a window under the
// X server of DISPLAY, on the title and during a steered run. Every process
// of the browser counts (the page's renderer, the GPU process that
// composites it, the audio service, the browser itself). Prints two lines,
// "title PERCENT" and "run PERCENT", a share of one core over SECONDS each.
//
//   node bench/web/tab_cpu.mjs
//
// with DRIFTELLE_PAGE (the page's folder), DRIFTELLE_NODE_MODULES (where
// puppeteer-core is), DRIFTELLE_SECONDS (default 20) and DRIFTELLE_CHROMIUM
// (default /usr/bin/chromium).
import fs from "node:fs";
import {createRequire} from "node:module";
import os from "node:os";
import path from "node:path";

import {servePage} from "../../tests/web/page_server.mjs";
import {until} from "../../tests/web/until.mjs";

const pageDir = process.env.DRIFTELLE_PAGE;
const seconds = Number(process.env.DRIFTELLE_SECONDS || 20);
const require = createRequire(path.join(process.env.DRIFTELLE_NODE_MODULES, "x.js"));
const puppeteer = require("puppeteer-core");

const {server, base} = await servePage(pageDir);

// The CPU ticks (user + system) of `root` and every process below it, by
// Chromium's kind of process (its --type, "browser" for the root).
function treeTicks(root) {
  const parent = new Map(), ticks = new Map();
  for (const pid of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(pid), Number(f[1]));
      ticks.set(Number(pid), Number(f[11]) + Number(f[12]));
    } catch {
      // Gone meanwhile.
    }
  }
  const kinds = new Map();
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parent.get(p) || 0) {
      if (p !== root) continue;
      let kind = "browser";
      try {
        // Chromium rewrites its children's command lines as one string.
        const line = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").replace(/\0/g, " ");
        const type = /--type=(\S+)/.exec(line);
        if (type) kind = type[1];
        const sub = /--utility-sub-type=(\S+)/.exec(line);
        if (sub) kind = sub[1];
      } catch {
      }
      kinds.set(kind, (kinds.get(kind) || 0) + t);
      break;
    }
  }
  return kinds;
}
const hz = 100;  // USER_HZ on Linux
// The share of one core over the next SECONDS: the whole, and by kind.
async function cpuPercent(root) {
  const t0 = treeTicks(root), w0 = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const t1 = treeTicks(root), w1 = process.hrtime.bigint();
  const wall = Number(w1 - w0) / 1e9;
  const share = (t) => (100 * t / hz / wall).toFixed(2);
  let all = 0;
  const parts = [];
  for (const [kind, t] of t1) {
    const d = t - (t0.get(kind) || 0);
    all += d;
    if (d > 0) parts.push(`${kind} ${share(d)}`);
  }
  return `${share(all)} (${parts.join(", ")})`;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "driftelle-tab-cpu."));
const browser = await puppeteer.launch({
  executablePath: process.env.DRIFTELLE_CHROMIUM || "/usr/bin/chromium",
  headless: false,
  userDataDir: profile,
  defaultViewport: null,
  args: ["--no-sandbox", "--no-first-run", "--window-size=1100,800", "--window-position=0,0"],
});
try {
  const page = (await browser.pages())[0];
  const ticks = [];
  page.on("console", (m) => {
    if (m.text().startsWith('{"ev":"tick"') || m.text().includes('"ev":"tick"')) ticks.push(m.text());
  });
  await page.goto(`${base}index.html?trace`);
  await until("the game's canvas", () => page.$("#canvas"));
  await page.click("#canvas");
  await new Promise((r) => setTimeout(r, 2000));  // past start-up
  const pid = browser.process().pid;
  console.log(`title ${await cpuPercent(pid)}`);
  await page.keyboard.press("Enter");
  await until("a run's first tick", () => ticks.length > 0, 10000);
  // Steering: left and right held in turn, half a second each, as the
  // desktop's figure is measured.
  let steering = true;
  const steer = (async () => {
    for (let i = 0; steering; ++i) {
      const key = i % 2 ? "ArrowLeft" : "ArrowRight";
      await page.keyboard.down(key);
      await new Promise((r) => setTimeout(r, 500));
      await page.keyboard.up(key);
    }
  })();
  const run = await cpuPercent(pid);
  steering = false;
  await steer;
  const crashed = ticks.some((l) => JSON.parse(l).state === 0);
  console.log(`run ${run}${crashed ? " (she crashed during it: part of it was the crash's screen)" : ""}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
