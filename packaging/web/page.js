// The page around the game: it loads the game's files with a bar, fits the
// picture to the browser's window, keeps the save in IndexedDB, holds the
// one-tab lock, shows our boxes, and plays recordings.
//
//   index.html                 the game, on this browser's save
//   index.html?trace           the same, every trace line on console.log,
//                              as driftelle --trace writes them
//   index.html#play=NAME       the recording at NAME (relative to the page)
//                              played as driftelle --play plays it
//   index.html?watch=NAME      the recording dropped or chosen here
//                              (kept in the tab's session storage)
"use strict";

(function () {
  const build = window.DRIFTELLE_BUILD;
  const kClientW = 481, kClientH = 305;
  // The folders of the game's virtual file system: the game's own files,
  // preloaded and read-only, and the player's save folder, kept in
  // IndexedDB ($XDG_DATA_HOME/driftelle/, as the game chooses it).
  const kGameFolder = "/driftelle";
  const kSaveRoot = "/save";
  const kSaveFolder = kSaveRoot + "/driftelle";
  const kWatchFolder = "/watch";
  const kLockName = "driftelle-save";
  const kWatchKey = "driftelle-watch";
  // How long a change of the recording waits before it is written to
  // IndexedDB; a save is written at once.
  const kRecordingSyncMs = 2000;

  const $ = (id) => document.getElementById(id);
  const canvas = $("canvas");
  const stage = $("stage");
  const params = new URLSearchParams(location.search);
  const tracing = params.has("trace");
  const playMatch = /^#play=(.+)$/.exec(location.hash);
  const watchName = params.get("watch");
  const watching = !!playMatch || watchName !== null;

  // --- Words instead of a blank canvas -------------------------------------

  let failed = false;
  function fail(text) {
    if (failed) return;
    failed = true;
    $("loading").hidden = true;
    canvas.style.visibility = "hidden";
    const f = $("failure");
    f.textContent = text;
    f.hidden = false;
    console.error("driftelle: " + text);
  }
  window.addEventListener("error", (e) => {
    if (!started) fail("Driftelle could not start: " + (e.message || "a script failed"));
  });
  window.addEventListener("unhandledrejection", (e) => {
    if (!started) fail("Driftelle could not start: " + (e.reason && e.reason.message || e.reason));
  });

  if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
    fail("Driftelle needs WebAssembly, which this browser does not have or has turned off.");
    return;
  }

  // --- The picture: the largest whole scale that fits ----------------------

  let scale = 1;
  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const rect = stage.getBoundingClientRect();
    const w = Math.floor(rect.width * dpr), h = Math.floor(rect.height * dpr);
    scale = Math.max(1, Math.min(Math.floor(w / kClientW), Math.floor(h / kClientH)));
    const pw = kClientW * scale, ph = kClientH * scale;
    // Whole device pixels from the stage's corner, so that every game
    // pixel is exactly scale x scale of them.
    const left = Math.max(0, Math.floor((w - pw) / 2)), top = Math.max(0, Math.floor((h - ph) / 2));
    canvas.style.width = pw / dpr + "px";
    canvas.style.height = ph / dpr + "px";
    canvas.style.left = left / dpr + "px";
    canvas.style.top = top / dpr + "px";
    placeBox();
  }
  window.addEventListener("resize", fit);
  if (window.matchMedia) {
    // A move to a screen of another pixel ratio changes no size.
    const watchRatio = () => {
      const q = matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
      q.addEventListener("change", () => { fit(); watchRatio(); }, {once: true});
    };
    watchRatio();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
    canvas.focus();
  }
  $("fullscreen").addEventListener("click", toggleFullscreen);
  document.addEventListener("fullscreenchange", () => {
    document.body.classList.toggle("fullscreen", !!document.fullscreenElement);
    $("controls").hidden = !!document.fullscreenElement;
    fit();
  });

  // --- Keys: the game's while it has the focus -----------------------------

  // Keys SDL would keep from the browser (it prevents every key's default):
  // reloading, the developer tools and the browser's zoom stay the
  // browser's. F11 is the page's fullscreen.
  window.addEventListener("keydown", (e) => {
    if (e.target !== canvas) return;
    if (e.key === "F11") {
      e.preventDefault();
      e.stopPropagation();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.key === "F5" || e.key === "F12" || e.ctrlKey || e.metaKey || e.altKey) e.stopPropagation();
  }, true);
  window.addEventListener("keyup", (e) => {
    if (e.target === canvas && (e.key === "F11" || e.key === "F5" || e.key === "F12")) e.stopPropagation();
  }, true);

  // Losing the focus pauses a run, as another program taking it does on
  // the desktop: SDL hears the page's blur.
  function tellFocus(type) {
    window.dispatchEvent(new FocusEvent(type));
  }
  canvas.addEventListener("blur", () => { if (!document.hidden) tellFocus("blur"); });
  canvas.addEventListener("focus", () => tellFocus("focus"));
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) {
      tellFocus("blur");
      syncSave();
    }
  });
  stage.addEventListener("pointerdown", () => { if (started) canvas.focus(); });

  // A key for the game from the page (the touch buttons, our box's OK).
  const keyCodes = {ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Enter: 13};
  function sendKey(key, down) {
    canvas.dispatchEvent(new KeyboardEvent(down ? "keydown" : "keyup", {
      key, code: key, keyCode: keyCodes[key], which: keyCodes[key], bubbles: true, cancelable: true,
    }));
  }

  // On a touch screen, arrows and Enter under the playfield.
  function showTouch() {
    if (!$("touch").hidden) return;
    $("touch").hidden = false;
    fit();
  }
  if (window.matchMedia && matchMedia("(pointer: coarse)").matches) showTouch();
  window.addEventListener("touchstart", showTouch, {once: true, passive: true});
  for (const b of $("touch").querySelectorAll("button")) {
    const key = b.dataset.key;
    let held = false;
    const up = (e) => { e.preventDefault(); if (held) { held = false; sendKey(key, false); } };
    b.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      canvas.focus();
      held = true;
      b.setPointerCapture(e.pointerId);
      sendKey(key, true);
    });
    b.addEventListener("pointerup", up);
    b.addEventListener("pointercancel", up);
  }

  // --- Sound: after the player's first key or click ------------------------

  function audioContext() {
    return window.Module && Module.SDL2 && Module.SDL2.audioContext;
  }
  // The hint stays until the game's audio context runs.
  let heard = null;
  function watchSound() {
    const ctx = audioContext();
    const hint = $("sound-hint");
    hint.hidden = !!ctx && ctx.state === "running";
    if (ctx && heard !== ctx) {
      heard = ctx;
      ctx.addEventListener("statechange", watchSound);
    }
  }
  for (const type of ["keydown", "pointerdown", "touchend"]) {
    window.addEventListener(type, () => {
      const ctx = audioContext();
      if (ctx && ctx.state !== "running") ctx.resume().then(watchSound, () => {});
      watchSound();
    }, true);
  }

  // --- Our box -------------------------------------------------------------

  let box = null;  // what is shown: {width, height, scale} of its picture
  function placeBox() {
    const el = $("box");
    if (el.hidden) return;
    const c = canvas.getBoundingClientRect(), s = stage.getBoundingClientRect();
    const w = el.offsetWidth, h = el.offsetHeight;
    el.style.left = Math.max(0, Math.round(c.left - s.left + (c.width - w) / 2)) + "px";
    el.style.top = Math.max(0, Math.round(c.top - s.top + (c.height - h) / 2)) + "px";
  }
  // The game's box: its picture as the game drew it (0x00RRGGBB a pixel),
  // with OK at `ok` in the box's pixels. OK, Enter, Space and Escape go to
  // the game as keys, which dismisses the box through its schedule; `null`
  // takes it away.
  function gameBox(b) {
    const el = $("box");
    if (!b) {
      el.hidden = true;
      box = null;
      return;
    }
    const bytes = Uint8Array.from(b.title, (ch) => ch.charCodeAt(0));
    $("box-title").textContent = new TextDecoder().decode(bytes);
    const dpr = window.devicePixelRatio || 1;
    const pictureScale = Math.max(1, Math.min(scale, 2));
    const content = $("box-content");
    content.hidden = false;
    $("box-text").hidden = true;
    $("box-ok").hidden = true;
    content.width = b.width;
    content.height = b.height;
    content.style.width = (b.width * pictureScale) / dpr + "px";
    content.style.height = (b.height * pictureScale) / dpr + "px";
    const image = new ImageData(b.width, b.height);
    const src = new Uint32Array(Module.HEAPU8.buffer, b.pixels, b.width * b.height);
    const out = image.data;
    for (let i = 0; i < src.length; ++i) {
      const p = src[i];
      out[4 * i] = (p >> 16) & 255;
      out[4 * i + 1] = (p >> 8) & 255;
      out[4 * i + 2] = p & 255;
      out[4 * i + 3] = 255;
    }
    content.getContext("2d").putImageData(image, 0, 0);
    box = {ok: b.ok, width: b.width, height: b.height};
    el.hidden = false;
    placeBox();
    canvas.focus();
  }
  // The text of a box that the game could not draw itself (SDL's box,
  // which a page would show as the browser's alert).
  function systemBox(title, text) {
    const decode = (s) => new TextDecoder().decode(Uint8Array.from(s, (ch) => ch.charCodeAt(0)));
    pageBox(decode(title), decode(text), () => canvas.focus());
  }
  $("box").addEventListener("mousedown", (e) => { if (e.target.id !== "box-ok") e.preventDefault(); });
  $("box-content").addEventListener("click", (e) => {
    if (!box) return;
    const r = e.currentTarget.getBoundingClientRect();
    const x = ((e.clientX - r.left) * box.width) / r.width, y = ((e.clientY - r.top) * box.height) / r.height;
    const [l, t, w, h] = box.ok;
    if (x >= l && x < l + w && y >= t && y < t + h) {
      sendKey("Enter", true);
      sendKey("Enter", false);
    }
  });
  // The page's own box, for what happens before or around the game.
  function pageBox(title, text, onOk) {
    const el = $("box");
    $("box-title").textContent = title;
    $("box-content").hidden = true;
    $("box-text").hidden = false;
    $("box-text").textContent = text;
    const ok = $("box-ok");
    ok.hidden = false;
    el.hidden = false;
    placeBox();
    ok.focus();
    ok.onclick = () => {
      el.hidden = true;
      if (onOk) onOk();
    };
  }

  // --- The save in IndexedDB ------------------------------------------------

  let saveKept = false;      // IndexedDB holds the save
  let syncing = false, syncAgain = false, syncTimer = 0;
  function syncSave() {
    if (!saveKept) return;
    clearTimeout(syncTimer);
    syncTimer = 0;
    if (syncing) { syncAgain = true; return; }
    syncing = true;
    Module.FS.syncfs(false, (err) => {
      syncing = false;
      if (err) console.error("driftelle: the save could not be written to this browser's storage: " + err);
      if (syncAgain) { syncAgain = false; syncSave(); }
      document.dispatchEvent(new Event("driftelle-synced"));
    });
  }
  function syncSoon(ms) {
    if (!saveKept || syncTimer) return;
    syncTimer = setTimeout(syncSave, ms);
  }
  // The game writes every save as a new file renamed over the old one, and
  // its recording a line at a time.
  function watchSaveWrites(FS) {
    const inSave = (path) => typeof path === "string" && path.startsWith(kSaveRoot + "/");
    const after = (name, then) => {
      const call = FS[name];
      FS[name] = function (...args) {
        const result = call.apply(this, args);
        then(...args);
        return result;
      };
    };
    after("rename", (from, to) => { if (inSave(to)) setTimeout(syncSave, 0); });
    after("unlink", (path) => { if (inSave(path)) syncSoon(0); });
    after("write", (stream) => { if (stream && inSave(stream.path)) syncSoon(kRecordingSyncMs); });
  }
  window.addEventListener("pagehide", syncSave);

  function readSaveFile(name) {
    try {
      return Module.FS.readFile(kSaveFolder + "/" + name);
    } catch (e) {
      return null;
    }
  }
  function download(bytes, name, type) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([bytes], {type: type || "application/octet-stream"}));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    canvas.focus();
  }
  function offerFile(button, name, saveName) {
    $(button).addEventListener("click", () => {
      const bytes = started ? readSaveFile(name) : null;
      if (!bytes) {
        pageBox("Driftelle: message", "There is no " + name + " in this browser's save yet.", () => canvas.focus());
        return;
      }
      download(bytes, saveName, "text/plain");
    });
  }
  offerFile("save-download", "dat/my.dat", "my.dat");
  offerFile("last-download", "dat/last.rec", "last.rec");
  offerFile("best-download", "dat/best.rec", "best.rec");

  // An imported save takes the place of dat/my.dat and the game starts
  // again on it: its own reader reads it, and a save it cannot read is
  // moved aside as dat/my.dat.bad at the next save, as on the desktop.
  $("save-import").addEventListener("change", async (e) => {
    const file = e.target.files[0];
    e.target.value = "";
    if (!file || !started || watching) return;
    if (!saveKept) {
      pageBox("Driftelle: message", "This browser keeps no save for this page, so there is nothing to import into.");
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (bytes.length > 1 << 20) {
      pageBox("Driftelle: message", file.name + " is too large to be a save of Driftelle.");
      return;
    }
    pageBox("Driftelle: message",
      "The save " + file.name + " takes the place of this browser's save, and the game starts again on it.", () => {
        importing = true;
        Module.FS.writeFile(kSaveFolder + "/dat/my.dat", bytes);
        document.addEventListener("driftelle-synced", () => location.reload(), {once: true});
        syncSave();
      });
  });
  let importing = false;

  // --- Recordings -------------------------------------------------------------

  function watchRecording(name, text) {
    try {
      sessionStorage.setItem(kWatchKey, JSON.stringify({name, text}));
    } catch (e) {
      pageBox("Driftelle: message", name + " is too large to be watched here.");
      return;
    }
    const u = new URL(location.href);
    u.hash = "";
    u.search = "?watch=" + encodeURIComponent(name) + (tracing ? "&trace" : "");
    location.href = u.href;
  }
  async function watchFile(file) {
    if (!file) return;
    watchRecording(file.name.replace(/[^A-Za-z0-9._-]/g, "_") || "recording.rec", await file.text());
  }
  $("watch-file").addEventListener("change", (e) => {
    const f = e.target.files[0];
    e.target.value = "";
    watchFile(f);
  });
  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    const f = e.dataTransfer && e.dataTransfer.files[0];
    if (f) watchFile(f);
  });
  $("back-to-game").addEventListener("click", () => {
    const u = new URL(location.href);
    u.hash = "";
    u.search = tracing ? "?trace" : "";
    location.href = u.href;
  });

  // The recording to watch, if any: {name, text}.
  async function recordingToWatch() {
    if (playMatch) {
      const name = decodeURIComponent(playMatch[1]);
      const r = await fetch(new URL(name, location.href));
      if (!r.ok) throw new Error("the recording " + name + " could not be loaded (" + r.status + " " + r.statusText + ")");
      return {name: name.replace(/^.*\//, "").replace(/[^A-Za-z0-9._-]/g, "_") || "recording.rec", text: await r.text()};
    }
    const kept = sessionStorage.getItem(kWatchKey);
    if (!kept) throw new Error("the recording " + watchName + " is no longer here: choose or drop it again");
    return JSON.parse(kept);
  }

  // --- The one tab on the save ----------------------------------------------

  // Resolves to true while this tab holds the save's lock, to false when
  // another tab holds it, to null where the browser has no locks.
  function lockSave() {
    if (!navigator.locks || !navigator.locks.request) return Promise.resolve(null);
    return new Promise((resolve) => {
      navigator.locks.request(kLockName, {ifAvailable: true}, (lock) => {
        if (!lock) {
          resolve(false);
          return null;
        }
        resolve(true);
        // Held until the tab goes away.
        return new Promise(() => {});
      }).catch(() => resolve(null));
    });
  }

  // --- Loading ------------------------------------------------------------------

  const expected = {wasm: build.wasmBytes, data: build.dataBytes};
  const loaded = {wasm: 0, data: 0};
  function showProgress() {
    const total = expected.wasm + expected.data;
    const pct = Math.min(100, Math.floor((100 * (loaded.wasm + loaded.data)) / total));
    $("bar-fill").style.width = pct + "%";
    $("loading").setAttribute("aria-valuenow", String(pct));
  }
  async function fetchWithProgress(url, part) {
    let r;
    try {
      r = await fetch(url);
    } catch (e) {
      throw new Error(url + " could not be loaded: " + e.message);
    }
    if (!r.ok) throw new Error(url + " could not be loaded (" + r.status + " " + r.statusText + ")");
    if (!r.body || !r.body.getReader) {
      const b = await r.arrayBuffer();
      loaded[part] = b.byteLength;
      showProgress();
      return b;
    }
    const reader = r.body.getReader();
    const chunks = [];
    let size = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      chunks.push(value);
      size += value.length;
      loaded[part] = size;
      showProgress();
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const c of chunks) { out.set(c, at); at += c.length; }
    return out.buffer;
  }
  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement("script");
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error(src + " could not be loaded"));
      document.body.appendChild(s);
    });
  }

  let started = false;
  async function start() {
    fit();
    const files = {
      wasm: build.name + ".wasm",
      data: build.name + ".data",
    };
    const [wasmBytes, dataBytes] = await Promise.all([
      fetchWithProgress(files.wasm, "wasm"), fetchWithProgress(files.data, "data"),
    ]);
    let watched = null;
    if (watching) watched = await recordingToWatch();

    let lock = null;
    if (!watching) {
      if (!window.indexedDB) {
        console.warn("driftelle: no IndexedDB: the save lasts as long as the page");
      }
      lock = await lockSave();
      if (lock === false) {
        $("loading").hidden = true;
        pageBox("Driftelle: message",
          "Driftelle is already running with its save in another tab of this browser.\n\n" +
          "Only one copy can play at a time; this one ends now.");
        $("box-ok").onclick = () => { $("box").hidden = true; fail("Driftelle is already running in another tab of this browser; close that one, then reload this page."); };
        return;
      }
      if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
    }

    const args = ["--scale", "1"];
    if (tracing) args.push("--trace", "/dev/stdout");
    if (watched) args.push("--play", kWatchFolder + "/" + watched.name);
    let noSaveReason = "";

    window.Module = {
      canvas,
      arguments: args,
      locateFile: (path) => {
        if (path.endsWith(".wasm")) return files.wasm;
        if (path.endsWith(".data")) return files.data;
        return path;
      },
      instantiateWasm: (imports, done) => {
        WebAssembly.instantiate(wasmBytes, imports)
          .then((r) => done(r.instance, r.module))
          .catch((e) => fail("Driftelle could not start its WebAssembly: " + e.message));
        return {};
      },
      getPreloadedPackage: () => dataBytes,
      print: (line) => { if (tracing) console.log(line); },
      printErr: (line) => console.warn(line),
      setStatus: () => {},
      onAbort: (what) => fail("Driftelle stopped: " + what),
      driftelleBox: gameBox,
      driftelleSystemBox: systemBox,
      preRun: [() => {
        const FS = Module.FS;
        Module.ENV.XDG_DATA_HOME = kSaveRoot;
        Module.ENV.SDL_EMSCRIPTEN_KEYBOARD_ELEMENT = "#canvas";
        FS.mkdir(kSaveRoot);
        if (watched) {
          FS.mkdir(kWatchFolder);
          FS.writeFile(kWatchFolder + "/" + watched.name, watched.text);
        }
        if (!window.indexedDB) {
          if (!watched) noSaveReason = "this browser gives the page no IndexedDB (a private window may not)";
          return;
        }
        // Watching reads the player's folder as --play does, and writes
        // nothing back: the save is never synced from this tab.
        FS.mount(FS.filesystems.IDBFS, {}, kSaveRoot);
        Module.addRunDependency("save");
        FS.syncfs(true, (err) => {
          if (err) {
            if (!watched) noSaveReason = "this browser's storage could not be read (" + err + ")";
          } else if (!watched) {
            saveKept = true;
            watchSaveWrites(FS);
          }
          Module.removeRunDependency("save");
        });
      }],
      onRuntimeInitialized: () => {
        const FS = Module.FS;
        // The game's own folder takes no save: the game keeps its save in
        // the player's folder instead, the one IndexedDB holds.
        for (const d of ["", "/cg", "/dat", "/fonts"]) FS.chmod(kGameFolder + d, 0o555);
        started = true;
        $("loading").hidden = true;
        canvas.style.visibility = "visible";
        fit();
        canvas.focus();
        watchSound();
        if (watched) {
          $("back-to-game").hidden = false;
          for (const id of ["save-download", "save-import-label", "last-download", "best-download"]) $(id).hidden = true;
        }
        if (noSaveReason) {
          pageBox("Driftelle: message", "Nothing can be kept after this page closes: " + noSaveReason +
            ".\n\nYou can play, but your scores will not be there next time.", () => canvas.focus());
        }
      },
    };
    await loadScript(build.name + "-data.js");
    await loadScript(build.name + ".js");
  }

  start().catch((e) => fail("Driftelle could not start: " + e.message));
})();
