// The web page in Debian's Chromium, as a player meets it: the title, a run
// played with the keys, the page's own trace against the Linux replay of its
// recording, the save after a reload, a second tab, a recording watched,
// and the sound after a key.
//
//   node tests/web/page_test.mjs
//
// with DRIFTELLE_PAGE (the page's folder), DRIFTELLE_REPLAY (the Linux
// driftelle-replay), DRIFTELLE_NODE_MODULES (where puppeteer-core is) and
// DRIFTELLE_CHROMIUM (default /usr/bin/chromium). Every wait is a condition
// with a time limit. It ends with "N passed, N failed".
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import {createRequire} from "node:module";
import os from "node:os";
import path from "node:path";

import {servePage} from "./page_server.mjs";
import {until} from "./until.mjs";

const pageDir = process.env.DRIFTELLE_PAGE;
const replayTool = process.env.DRIFTELLE_REPLAY;
const require = createRequire(path.join(process.env.DRIFTELLE_NODE_MODULES, "x.js"));
const puppeteer = require("puppeteer-core");

const kClientW = 481, kClientH = 305;
// The middle of the title, between its two pictures: the same pixels at
// every seed and every frame of the title's animation once it is drawn.
const kBand = {left: 145, right: 308};
const inBand = (x) => x >= kBand.left && x < kBand.right;

const work = fs.mkdtempSync(path.join(os.tmpdir(), "driftelle-page-test."));
let passed = 0, failed = 0;
async function check(name, body) {
  try {
    await body();
    ++passed;
    console.log(`ok: ${name}`);
  } catch (e) {
    ++failed;
    console.log(`FAILED: ${name}: ${e.stack || e}`);
  }
}
function expect(condition, what) {
  if (!condition) throw new Error(what);
}

// --- The page on 127.0.0.1, with the recordings that #play= names beside it
const {server, base} = await servePage(pageDir, {recordings: work});

// --- The Linux side ----------------------------------------------------------------
function replay(script) {
  const dir = fs.mkdtempSync(path.join(work, "replay."));
  fs.writeFileSync(path.join(dir, "script.txt"), script);
  const out = execFileSync(replayTool, ["script.txt"], {cwd: dir, encoding: "utf8"});
  return {dir, lines: out.split("\n").filter((l) => l)};
}
// The pixels of a PNG file, decoded by the browser: [r, g, b, a] a pixel.
async function pngPixels(page, file) {
  const b64 = fs.readFileSync(file).toString("base64");
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    return {width: img.width, height: img.height, data: Array.from(g.getImageData(0, 0, img.width, img.height).data)};
  }, b64);
}

// --- The browser ---------------------------------------------------------------------
const browser = await puppeteer.launch({
  executablePath: process.env.DRIFTELLE_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  userDataDir: path.join(work, "profile"),
  args: ["--no-sandbox", "--no-first-run", "--disable-gpu"],
});
// A tab with its trace lines (the console's JSON lines) and other messages.
async function openTab(url) {
  const page = await browser.newPage();
  await page.setViewport({width: 1100, height: 800, deviceScaleFactor: 1});
  const tab = {page, trace: [], said: []};
  page.on("console", (m) => {
    const text = m.text();
    if (m.type() === "log" && text.startsWith('{"t":')) tab.trace.push(text);
    else tab.said.push(text);
  });
  page.on("pageerror", (e) => tab.said.push("page error: " + e.message));
  if (url) await page.goto(base + url);
  return tab;
}
const events = (tab, ev) => tab.trace.map((l) => JSON.parse(l)).filter((e) => e.ev === ev);
// A file of the save as IndexedDB holds it (Emscripten's IDBFS on /save).
function savedFile(page, name) {
  return page.evaluate((key) => new Promise((resolve, reject) => {
    const open = indexedDB.open("/save");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains("FILE_DATA")) { db.close(); resolve(null); return; }
      const get = db.transaction("FILE_DATA").objectStore("FILE_DATA").get(key);
      get.onsuccess = () => {
        db.close();
        const v = get.result;
        resolve(v && v.contents ? {text: new TextDecoder().decode(v.contents), timestamp: Number(v.timestamp)} : null);
      };
      get.onerror = () => reject(get.error);
    };
  }), "/save/driftelle/" + name);
}

// Steers a run under way down, then against one wall and the other,
// until she hits one.
async function playToCrash(tab) {
  const crashed = () => events(tab, "tick").some((e) => e.state === 0);
  const y0 = events(tab, "tick")[0].y;
  await tab.page.keyboard.down("ArrowDown");
  await until("her moving down", () => events(tab, "tick").some((e) => e.y > y0), 10000);
  await tab.page.keyboard.up("ArrowDown");
  const end = Date.now() + 120000;
  for (let i = 0; !crashed(); ++i) {
    expect(Date.now() < end, "no crash in two minutes of play");
    const key = i % 2 ? "ArrowLeft" : "ArrowRight";
    await tab.page.keyboard.down(key);
    const turn = Date.now() + 4000;
    await until("a crash, or a while against the wall", () => crashed() || Date.now() > turn, 10000);
    await tab.page.keyboard.up(key);
  }
}

const t0 = Date.now();
const first = await openTab("index.html?trace");
const main = first.page;
let bestRec = null;

try {
  await check("the page loads and the title shows the Linux replay's pixels, at whole device pixels", async () => {
    await until("the game's start", () => events(first, "start").length > 0);
    console.log(`the game started ${Date.now() - t0} ms after the page was asked for`);
    expect(await main.title() === "Driftelle", `the title is "${await main.title()}"`);
    await until("the title at 990 ms", () => events(first, "title").some((e) => e.t >= 990));
    const linux = replay("seed 0\nat 990 snapshot title.png\nend 1000\n");
    const want = await pngPixels(main, path.join(linux.dir, "title.png"));
    const shown = await main.evaluate(() => {
      const c = document.getElementById("canvas");
      const r = c.getBoundingClientRect();
      return {w: c.width, h: c.height, rect: [r.left, r.top, r.width, r.height],
        data: Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data)};
    });
    expect(shown.w === kClientW && shown.h === kClientH, `the canvas is ${shown.w} x ${shown.h}`);
    let differ = 0;
    for (let y = 0; y < kClientH; ++y) {
      for (let x = kBand.left; x < kBand.right; ++x) {
        if (!inBand(x)) continue;
        const i = 4 * (y * kClientW + x);
        if (shown.data[i] !== want.data[i] || shown.data[i + 1] !== want.data[i + 1] || shown.data[i + 2] !== want.data[i + 2]) {
          if (++differ <= 5) console.log(`  differs at ${x},${y}: page ${shown.data.slice(i, i + 3)}, linux ${want.data.slice(i, i + 3)}`);
        }
      }
    }
    expect(differ === 0, `${differ} pixels of the title's middle differ from the Linux snapshot`);
    // 1100 x 800 less the page's bar: scale 2, every game pixel 2 x 2
    // screen pixels of its own colour.
    const [left, top, width, height] = shown.rect;
    expect(width === 2 * kClientW && height === 2 * kClientH, `the picture is ${width} x ${height} on screen`);
    const shot = path.join(work, "title-screen.png");
    await main.screenshot({path: shot, clip: {x: left, y: top, width, height}});
    const screen = await pngPixels(main, shot);
    let blurred = 0;
    for (let y = 0; y < 2 * kClientH; ++y) {
      for (let x = 2 * kBand.left; x < 2 * kBand.right; ++x) {
        if (!inBand(x >> 1)) continue;
        const i = 4 * (y * screen.width + x), j = 4 * ((y >> 1) * kClientW + (x >> 1));
        if (screen.data[i] !== want.data[j] || screen.data[i + 1] !== want.data[j + 1] || screen.data[i + 2] !== want.data[j + 2]) ++blurred;
      }
    }
    expect(blurred === 0, `${blurred} screen pixels are not their game pixel's colour`);
  });

  await check("the sound waits for a key, and the audio context runs after one", async () => {
    const before = await main.evaluate(() => ({
      state: Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : "none",
      hint: !document.getElementById("sound-hint").hidden,
    }));
    expect(before.state !== "running" && before.hint, `before any key: ${JSON.stringify(before)}`);
    await main.keyboard.press("Enter");
    await until("the audio context running", () => main.evaluate(() => Module.SDL2.audioContext.state === "running"), 10000);
    await until("the hint gone", () => main.evaluate(() => document.getElementById("sound-hint").hidden), 5000);
  });

  await check("losing the focus pauses a run, and P goes on; Escape pauses and goes on as P does; M shows the sound's sign and takes it away", async () => {
    await until("the run's first tick", () => events(first, "tick").length > 0, 10000);
    // A run's picture changes at every tick; paused, it stands still.
    const picture = () => main.evaluate(() => {
      const d = document.getElementById("canvas").getContext("2d").getImageData(0, 0, 481, 305).data;
      let h = 0;
      for (let i = 0; i < d.length; i += 4) h = (Math.imul(h, 31) + d[i] + (d[i + 1] << 8) + (d[i + 2] << 16)) | 0;
      return h;
    });
    const standingStill = (what) => until(what, async () => {
      const a = await picture();
      await new Promise((r) => setTimeout(r, 300));
      return a === await picture();
    }, 10000);
    await main.evaluate(() => document.getElementById("fullscreen").focus());
    await standingStill("the picture standing still");
    const ticks = events(first, "tick").length;
    await main.focus("#canvas");
    await main.keyboard.press("KeyP");
    await until("the run going on", () => events(first, "tick").length > ticks + 2, 10000);

    await main.keyboard.press("Escape");
    await standingStill("the picture standing still after Escape");
    const still = events(first, "tick").length;
    await new Promise((r) => setTimeout(r, 300));
    expect(events(first, "tick").length === still, "the run ticked on after Escape");
    await main.keyboard.press("Escape");
    await until("the run going on after Escape again", () => events(first, "tick").length > still + 2, 10000);

    // The sign sits in the bottom right corner of the status panel, which
    // a run leaves alone.
    const corner = () => main.evaluate(() =>
      Array.from(document.getElementById("canvas").getContext("2d").getImageData(420, 280, 61, 25).data).join(","));
    const sounding = await corner();
    await main.keyboard.press("KeyM");
    await until("the muted sign", async () => await corner() !== sounding, 5000);
    await main.keyboard.press("KeyM");
    await until("the sign gone again", async () => await corner() === sounding, 5000);
  });

  await check("Enter and held arrows play a run to its crash; its end is kept in IndexedDB", async () => {
    await until("the run's first tick", () => events(first, "tick").length > 0, 10000);
    await playToCrash(first);
    const ticks = events(first, "tick");
    expect(ticks.some((e) => e.x !== ticks[0].x), "she never moved sideways");
    bestRec = await until("best.rec in IndexedDB", () => savedFile(main, "dat/best.rec"), 15000);
    expect(/^seed \d+$/m.test(bestRec.text) && /^end \d+$/m.test(bestRec.text), "best.rec is no finished recording");
    // The Escapes of the pause check are the page's, not the game's.
    expect(!/ key_(down|up) 27$/m.test(bestRec.text), "Escape reached the game: best.rec holds key 27");
    await until("my.dat in IndexedDB", () => savedFile(main, "dat/my.dat"), 15000);
  });

  await check("the page's trace is the Linux replay of the page's own recording", async () => {
    expect(bestRec, "there is no recording");
    const end = Number(/^end (\d+)$/m.exec(bestRec.text)[1]);
    const linux = replay(bestRec.text).lines;
    const page = first.trace.filter((l) => JSON.parse(l).t <= end);
    // Up to the recording's end the two are the same lines; the replay's
    // own close at its end follows.
    let same = 0;
    while (same < page.length && same < linux.length && page[same] === linux[same]) ++same;
    expect(same === page.length,
      `line ${same + 1} differs:\n  page:  ${page[same]}\n  linux: ${linux[same]}`);
    const rest = linux.slice(same).map((l) => JSON.parse(l));
    expect(rest.length > 0 && rest.every((e) => e.t === end) && rest[rest.length - 1].ev === "exit",
      `the replay goes on past the page's trace with ${JSON.stringify(rest).slice(0, 300)}`);
    expect(events(first, "tick").length > 5, "the run had hardly any ticks");
  });

  const runTicks = events(first, "tick");
  const hiscore = runTicks[runTicks.length - 1].hiscore;

  await check("the save survives a reload", async () => {
    first.trace.length = 0;
    await main.reload();
    const start = await until("the game's start after the reload", () => events(first, "start")[0]);
    expect(start.play_count === 1 && start.hiscore === hiscore,
      `after the reload: play_count ${start.play_count}, hiscore ${start.hiscore} (the run's ${hiscore})`);
  });

  let second = null;
  await check("a second tab on the same save is refused with our box", async () => {
    second = await openTab("index.html?trace");
    const box = await until("the box", () => second.page.evaluate(() => {
      const b = document.getElementById("box");
      return !b.hidden && b.textContent;
    }), 15000);
    expect(/already running/.test(box), `the box says: ${box}`);
    expect(second.trace.length === 0 && await second.page.evaluate(() => !window.Module), "the second tab started the game");
    const alerted = second.said.filter((s) => /alert/i.test(s));
    expect(alerted.length === 0, "an alert was shown");
  });

  await check("a recording chosen in the page, dropped on it or named by #play=, plays as --play does, and the save is untouched", async () => {
    const before = await savedFile(main, "dat/my.dat");
    fs.mkdirSync(path.join(work, "recordings"));
    const file = path.join(work, "recordings", "best.rec");
    fs.writeFileSync(file, bestRec.text);
    const named = await openTab("index.html?trace#play=recordings/best.rec");
    const input = await second.page.$("#watch-file");
    await Promise.all([second.page.waitForNavigation({timeout: 15000}), input.uploadFile(file)]);
    // Dropped from outside the browser: a drop event whose data holds the file.
    const dropped = await openTab("index.html?trace");
    await until("the page's script", () => dropped.page.evaluate(() => !!document.getElementById("watch-file")));
    await Promise.all([dropped.page.waitForNavigation({timeout: 15000}), dropped.page.evaluate((text) => {
      const data = new DataTransfer();
      data.items.add(new File([text], "best.rec"));
      document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: data, bubbles: true, cancelable: true}));
    }, bestRec.text)]);
    const linux = replay(bestRec.text).lines;
    for (const [how, tab] of [["chosen", second], ["dropped", dropped], ["named", named]]) {
      await until(`the end of the recording ${how}`, () => events(tab, "exit").length > 0, 120000);
      const title = await tab.page.title();
      expect(title === "Driftelle: best.rec (ended)", `the title of the recording ${how} is "${title}"`);
      let same = 0;
      while (same < tab.trace.length && same < linux.length && tab.trace[same] === linux[same]) ++same;
      expect(same === linux.length && same === tab.trace.length,
        `the recording ${how}, line ${same + 1} differs:\n  watched: ${tab.trace[same]}\n  linux:   ${linux[same]}`);
    }
    await named.page.close();
    await dropped.page.close();
    const after = await savedFile(main, "dat/my.dat");
    expect(before && after && before.text === after.text && before.timestamp === after.timestamp,
      "watching changed the save");
  });

  await check("an imported save goes through the game's reader, and one it cannot read is kept as .bad", async () => {
    const file = path.join(work, "my.dat");
    fs.writeFileSync(file, "not a save\n");
    await main.bringToFront();
    first.trace.length = 0;
    const input = await main.$("#save-import");
    await input.uploadFile(file);
    await until("the page's question", () => main.evaluate(() => !document.getElementById("box-ok").hidden), 10000);
    await Promise.all([main.waitForNavigation({timeout: 15000}), main.click("#box-ok")]);
    // The game's box, drawn by the game in the page; the trace says its
    // text once it is dismissed (start-up's lines wait until then).
    await until("the game's box in the page", () => main.evaluate(() => {
      const b = document.getElementById("box");
      return !b.hidden && !document.getElementById("box-content").hidden;
    }), 15000);
    await main.keyboard.press("Enter");
    await until("the box gone", () => main.evaluate(() => document.getElementById("box").hidden), 10000);
    const message = await until("the box's text in the trace", () => events(first, "message")[0], 10000);
    expect(/my\.dat line 1: not a number.*my\.dat\.bad/.test(message.text), `the game says: ${message.text}`);
    const start = await until("the game's start", () => events(first, "start")[0], 10000);
    expect(start.play_count === 0 && start.hiscore === 0, `the game started on ${JSON.stringify(start)}`);
    await main.keyboard.press("Enter");
    await until("the run's first tick", () => events(first, "tick").length > 0, 10000);
    await playToCrash(first);
    const bad = await until("my.dat.bad in IndexedDB", () => savedFile(main, "dat/my.dat.bad"), 15000);
    expect(bad.text === "not a save\n", `my.dat.bad holds ${JSON.stringify(bad.text)}`);
  });

  await check("a file of the page that fails to load is said in words", async () => {
    const page = await browser.newPage();
    await page.setRequestInterception(true);
    page.on("request", (r) => (r.url().endsWith(".data") ? r.abort() : r.continue()));
    await page.goto(base + "index.html");
    const said = await until("the page's words", () => page.evaluate(() => {
      const f = document.getElementById("failure");
      return !f.hidden && f.textContent;
    }), 15000);
    expect(/\.data could not be loaded/.test(said), `the page says: ${said}`);
    await page.close();
  });

  await check("a browser without WebAssembly or IndexedDB is told so in words", async () => {
    const bare = await browser.newPage();
    await bare.evaluateOnNewDocument(() => { delete window.WebAssembly; });
    await bare.goto(base + "index.html");
    const said = await until("the page's words", () => bare.evaluate(() => {
      const f = document.getElementById("failure");
      return !f.hidden && f.textContent;
    }), 15000);
    expect(/needs WebAssembly/.test(said), `without WebAssembly the page says: ${said}`);
    await bare.close();
    // A storage of its own, so that the lock of the tabs above is not in
    // the way.
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.evaluateOnNewDocument(() => { delete window.indexedDB; });
    const trace = [];
    page.on("console", (m) => { if (m.text().startsWith('{"t":')) trace.push(JSON.parse(m.text())); });
    await page.goto(base + "index.html?trace");
    const box = await until("the page's box", () => page.evaluate(() => {
      const b = document.getElementById("box");
      return !b.hidden && b.textContent;
    }), 15000);
    expect(/Nothing can be kept after this page closes/.test(box), `without IndexedDB the page says: ${box}`);
    await until("the game's start all the same", () => trace.some((e) => e.ev === "start"), 15000);
    await context.close();
  });
} finally {
  await browser.close().catch(() => {});
  server.close();
  fs.rmSync(work, {recursive: true, force: true});
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
