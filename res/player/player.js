// The movie player's page: one Ruffle player filling the window. The
// program's channel lives in a world of its own beside this page's; the two
// talk through window messages: {zorvaTo: "page", message} brings the
// program's commands, {zorvaTo: "program", message} carries the page's
// news. Both messages are objects whose "type" names them.
"use strict";

// Pages of this scheme cannot use fetch() on it in this browser, and Ruffle
// fetches its core with it: route those requests through XMLHttpRequest.
(() => {
  const realFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = new URL(input instanceof Request ? input.url : String(input), location.href);
    if (url.protocol !== location.protocol) return realFetch(input, init);
    return new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open("GET", url.href);
      xhr.responseType = "arraybuffer";
      xhr.onload = () => {
        if (xhr.status !== 0 && xhr.status !== 200) {
          reject(new TypeError("cannot load " + url.href));
          return;
        }
        resolve(new Response(xhr.response, {
          status: 200,
          headers: { "Content-Type": xhr.getResponseHeader("Content-Type") || "application/octet-stream" },
        }));
      };
      xhr.onerror = () => reject(new TypeError("cannot load " + url.href));
      xhr.send();
    });
  };
})();

// Ruffle asks for gamepads on every tick, which makes the browser poll for
// them all the time; lesson movies take no gamepad input.
navigator.getGamepads = () => [];

// Without a GPU a 2D canvas is drawn in software and then painted, like any
// picture, into the page's tiles: every movie frame re-rasterised a dozen
// tiles and went through the page's compositor before the program got it.
// The movie's canvas (Ruffle's opaque one) hands its drawing to an offscreen
// canvas instead, whose frames go to the display compositor as they are.
// Ruffle sizes the canvas it created and checks its context's class; both
// are answered for the offscreen one. Canvases Ruffle keeps for bitmaps are
// left alone.
(() => {
  const Offscreen = window.OffscreenCanvasRenderingContext2D;
  const transfer = HTMLCanvasElement.prototype.transferControlToOffscreen;
  if (!Offscreen || !transfer) return;
  const realGetContext = HTMLCanvasElement.prototype.getContext;
  const transferred = new WeakMap();  // canvas -> its offscreen 2D context
  const contexts = new WeakSet();
  HTMLCanvasElement.prototype.getContext = function (type, attributes) {
    const known = transferred.get(this);
    if (known) return type === "2d" ? known : null;
    if (type !== "2d" || !attributes || attributes.alpha !== false) {
      return realGetContext.call(this, type, attributes);
    }
    let context;
    try {
      const offscreen = transfer.call(this);
      context = offscreen.getContext("2d", attributes);
      for (const name of ["width", "height"]) {
        Object.defineProperty(this, name, {
          configurable: true,
          get: () => offscreen[name],
          set: (value) => { offscreen[name] = value; },
        });
      }
    } catch (error) {
      return realGetContext.call(this, type, attributes);
    }
    transferred.set(this, context);
    contexts.add(context);
    return context;
  };
  const isInstance = Function.prototype[Symbol.hasInstance];
  Object.defineProperty(CanvasRenderingContext2D, Symbol.hasInstance, {
    configurable: true,
    value: (object) => isInstance.call(CanvasRenderingContext2D, object) || contexts.has(object),
  });
})();

// Between a movie's own frames there is nothing new to draw, yet Ruffle asks
// for every frame of the display (60 a second), and each one wakes the page
// and the compositor. While nobody touches the player and no sound plays,
// its ticks come once per movie frame instead, each handing Ruffle one
// frame's time, so the movie shows the same frames at the same pace. Input,
// sound, a hidden page and a movie whose frame rate may change (ActionScript
// 3) get the display's pace as before.
const pacer = {
  period: 0,       // milliseconds between the movie's frames; 0: the display's pace
  awakeUntil: 0,   // the display's pace until then, after input
  base: 0,         // the time handed to the first paced tick in a row, less one period
  ticks: 0,        // paced ticks in a row
  last: 0,         // the time handed to the last tick
  next: 0,
  pending: new Map(),  // paced tick id -> { callback, timer } or { real } once woken
};
const realRequestFrame = window.requestAnimationFrame.bind(window);
const realCancelFrame = window.cancelAnimationFrame.bind(window);

function displayFrame(callback) {
  return realRequestFrame((time) => {
    pacer.last = time;
    pacer.ticks = 0;
    callback(time);
  });
}

window.requestAnimationFrame = (callback) => {
  const now = performance.now();
  if (!pacer.period || document.hidden || now < pacer.awakeUntil || audioGate.sounding()) {
    return displayFrame(callback);
  }
  if (pacer.ticks === 0) pacer.base = pacer.last;
  // A thousandth of a millisecond more than a frame, so that rounding never
  // leaves Ruffle just short of its next frame.
  let due = pacer.base + ++pacer.ticks * (pacer.period + 0.001);
  if (due < now - pacer.period) {
    // Far behind (a busy machine): one tick for all of it, as a late
    // display frame would be.
    due = now;
    pacer.ticks = 0;
  }
  const id = -++pacer.next;
  const timer = setTimeout(() => {
    pacer.pending.delete(id);
    pacer.last = due;
    callback(due);
  }, Math.max(0, due - now));
  pacer.pending.set(id, { callback, timer });
  return id;
};

window.cancelAnimationFrame = (id) => {
  const paced = pacer.pending.get(id);
  if (!paced) {
    realCancelFrame(id);
    return;
  }
  pacer.pending.delete(id);
  if (paced.real !== undefined) realCancelFrame(paced.real);
  else clearTimeout(paced.timer);
};

// Input, or sound starting: the waiting tick comes at the display's next
// frame, and the display's pace holds a second after the last input.
function wakePacer(forInput) {
  if (forInput) pacer.awakeUntil = performance.now() + 1000;
  for (const paced of pacer.pending.values()) {
    if (paced.real !== undefined) continue;
    clearTimeout(paced.timer);
    paced.real = displayFrame(paced.callback);
  }
}
for (const type of ["pointerdown", "pointermove", "pointerup", "keydown", "keyup", "wheel", "touchstart"]) {
  window.addEventListener(type, () => wakePacer(true), { capture: true, passive: true });
}

// A movie that plays no sound keeps Ruffle's audio output going all the
// same: it mixes silence into a buffer every tenth of a second and the
// browser's audio thread plays it. Once a second of silence has been
// mixed, the audio context is suspended and the silent buffers end on a
// timer instead, so Ruffle mixes on as before; the first buffer that holds
// sound resumes the context and plays at once, and the buffers after it
// follow on the audio clock.
const audioGate = (() => {
  const kIdleAfterSeconds = 1;
  const Context = window.AudioContext;
  const Source = window.AudioBufferSourceNode;
  if (!Context || !Source) return { sounding: () => false };
  const realSuspend = Context.prototype.suspend;
  const realResume = Context.prototype.resume;
  const realClose = Context.prototype.close;
  const realStart = Source.prototype.start;
  const stateOf = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Context.prototype), "state") ||
    Object.getOwnPropertyDescriptor(Context.prototype, "state");
  const gates = new WeakMap();
  let lastSound = -Infinity;  // when a buffer with sound last started

  function gateOf(context) {
    let gate = gates.get(context);
    if (!gate) {
      gate = {
        idle: false,        // suspended by the gate, not by Ruffle
        wanted: stateOf.get.call(context) !== "suspended",  // what Ruffle asked for
        silent: 0,          // seconds of silence started in a row
        shift: 0,           // audio clock less Ruffle's schedule, since the last wake
        live: new Set(),    // buffers playing on the audio clock
        fakes: new Set(),   // silent buffers ending on a timer
        clock: 0,           // when the last silent buffer ends, in page time
      };
      gates.set(context, gate);
    }
    return gate;
  }

  function hasSound(buffer) {
    if (!buffer) return false;
    for (let channel = 0; channel < buffer.numberOfChannels; ++channel) {
      const samples = buffer.getChannelData(channel);
      for (let i = 0; i < samples.length; ++i) if (samples[i] !== 0) return true;
    }
    return false;
  }

  function endOnTimer(gate, node, handler, end) {
    const fake = { node, handler, end, timer: 0, left: 0 };
    gate.clock = Math.max(gate.clock, end);
    const arm = () => {
      fake.timer = setTimeout(() => {
        gate.fakes.delete(fake);
        try {
          if (fake.handler) fake.handler.call(node, new Event("ended"));
        } catch (error) {
          // Ruffle let go of this buffer (its movie was unloaded).
        }
      }, Math.max(0, fake.end - performance.now()));
    };
    fake.arm = arm;
    gate.fakes.add(fake);
    if (gate.wanted) arm();
    else fake.left = end - performance.now();
    node.stop = () => {
      clearTimeout(fake.timer);
      gate.fakes.delete(fake);
    };
  }

  function sleep(context, gate) {
    gate.idle = true;
    const now = performance.now();
    for (const node of gate.live) {
      // Frozen by the suspension: they end on the page's clock instead.
      const handler = node.onended;
      node.onended = null;
      try {
        node.stop();
      } catch (error) {
        // Not started after all: nothing to stop.
      }
      const end = now + Math.max(0, node.zorvaEnd - context.currentTime) * 1000;
      endOnTimer(gate, node, handler, end);
    }
    gate.live.clear();
    realSuspend.call(context).catch(() => {});
  }

  function wake(context, gate, when) {
    gate.idle = false;
    gate.shift = context.currentTime - when;
    if (gate.wanted) realResume.call(context).catch(() => {});
    wakePacer(false);
  }

  Source.prototype.start = function (when, ...rest) {
    const context = this.context;
    if (!(context instanceof Context) || rest.length || typeof when !== "number") {
      return realStart.call(this, when, ...rest);
    }
    const gate = gateOf(context);
    const duration = this.buffer ? this.buffer.duration : 0;
    if (hasSound(this.buffer)) {
      gate.silent = 0;
      lastSound = performance.now();
      if (gate.idle) wake(context, gate, when);
    } else {
      gate.silent += duration;
    }
    if (gate.idle) {
      endOnTimer(gate, this, this.onended, Math.max(gate.clock, performance.now()) + duration * 1000);
      return undefined;
    }
    const at = Math.max(0, when + gate.shift);
    this.zorvaEnd = Math.max(at, context.currentTime) + duration;
    gate.live.add(this);
    this.addEventListener("ended", () => gate.live.delete(this));
    realStart.call(this, at);
    if (gate.wanted && gate.silent >= kIdleAfterSeconds) sleep(context, gate);
    return undefined;
  };

  // Ruffle pauses and resumes the audio with the movie; while the gate
  // holds the context, the silent buffers' timers pause instead.
  Context.prototype.suspend = function () {
    const gate = gateOf(this);
    gate.wanted = false;
    if (!gate.idle) return realSuspend.call(this);
    const now = performance.now();
    for (const fake of gate.fakes) {
      clearTimeout(fake.timer);
      fake.left = fake.end - now;
    }
    return Promise.resolve();
  };
  Context.prototype.resume = function () {
    const gate = gateOf(this);
    gate.wanted = true;
    if (!gate.idle) return realResume.call(this);
    const now = performance.now();
    gate.clock = now;
    for (const fake of gate.fakes) {
      fake.end = now + Math.max(0, fake.left);
      gate.clock = Math.max(gate.clock, fake.end);
      fake.arm();
    }
    return Promise.resolve();
  };
  Context.prototype.close = function () {
    const gate = gateOf(this);
    for (const fake of gate.fakes) clearTimeout(fake.timer);
    gate.fakes.clear();
    gate.idle = false;
    return realClose.call(this);
  };
  // To Ruffle the context runs as it asked while the gate holds it.
  Object.defineProperty(Context.prototype, "state", {
    configurable: true,
    get() {
      const gate = gates.get(this);
      if (gate && gate.idle) return gate.wanted ? "running" : "suspended";
      return stateOf.get.call(this);
    },
  });

  // Sound started within the last second: the movie keeps the display's
  // pace, as Ruffle keeps its frames in step with the sound.
  return { sounding: () => performance.now() - lastSound < 1000 };
})();

window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = {
  publicPath: location.protocol + "//" + location.host + "/",
  polyfills: false,
  autoplay: "on",
  unmuteOverlay: "hidden",
  splashScreen: false,
  contextMenu: "off",
  menu: false,
  warnOnUnsupportedContent: false,
  showSwfDownload: false,
  // The movie's fscommand calls (the probe's frame reports) and callbacks
  // need script access; the page's security policy lets no code a movie
  // hands it run, and the movie opens nothing.
  allowScriptAccess: true,
  openUrlMode: "deny",
  upgradeToHttps: false,
  logLevel: "error",
  scale: "showAll",
  quality: "high",
  wmode: "window",
  letterbox: "fullscreen",
};
// The program names the renderer where it chooses one (the canvas renderer
// on a machine without a GPU). Elsewhere Ruffle picks its best, but where
// WebGL turns out missing it would try it for every movie before falling
// back to its canvas renderer.
(() => {
  const renderer = new URLSearchParams(location.search).get("renderer");
  if (renderer) {
    window.RufflePlayer.config.preferredRenderer = renderer;
    return;
  }
  const canvas = document.createElement("canvas");
  if (!canvas.getContext("webgl2") && !canvas.getContext("webgl")) {
    window.RufflePlayer.config.preferredRenderer = "canvas";
  }
})();

// Ruffle keeps what a movie saves (its local shared objects) in the page's
// local storage, reading and writing items as properties of it. The program
// keeps that for the signed-in learner: it fills the storage when the page
// comes up ("storage") and hears of every change. The page's storage is
// handed out behind a proxy that turns property access into the storage's
// methods, whose changes are reported.
// The program keeps at most kLargestSaves bytes of items, counted as its
// file holds them (JSON-escaped UTF-8 with quotes, colon and comma); a save
// past that fails here, as a Flash movie's flush failed past its quota.
const kLargestSaves = 4 << 20;

function writtenBytes(text) {
  let bytes = 0;
  for (let i = 0; i < text.length; ++i) {
    const unit = text.charCodeAt(i);
    if (unit < 0x20) {
      bytes += unit === 8 || unit === 9 || unit === 10 || unit === 12 || unit === 13 ? 2 : 6;
    } else if (unit === 0x22 || unit === 0x5c) {
      bytes += 2;
    } else if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < text.length &&
               text.charCodeAt(i + 1) >= 0xdc00 && text.charCodeAt(i + 1) < 0xe000) {
      bytes += 4;
      ++i;
    } else if (unit >= 0xd800 && unit < 0xe000) {
      bytes += 6;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

function itemBytes(key, value) {
  return writtenBytes(key) + writtenBytes(value) + 6;
}

const savedData = { restoring: false, storage: null, size: 0 };
(() => {
  let storage;
  try {
    storage = window.localStorage;
  } catch (error) {
    return;  // no storage here: the movies' saves last for the page only
  }
  savedData.storage = storage;
  const proto = Storage.prototype;
  const setItem = proto.setItem;
  const removeItem = proto.removeItem;
  const clear = proto.clear;
  const tell = (target, message) => {
    if (target === storage && !savedData.restoring) post(message);
  };
  const getItem = proto.getItem;
  proto.setItem = function (key, value) {
    if (this !== storage) return setItem.call(this, key, value);
    key = String(key);
    value = String(value);
    const old = getItem.call(this, key);
    const size = savedData.size - (old === null ? 0 : itemBytes(key, old)) + itemBytes(key, value);
    if (size > kLargestSaves) {
      throw new DOMException("the movies' saves are full", "QuotaExceededError");
    }
    setItem.call(this, key, value);
    savedData.size = size;
    tell(this, { type: "stored", key, value });
  };
  proto.removeItem = function (key) {
    if (this !== storage) return removeItem.call(this, key);
    key = String(key);
    const old = getItem.call(this, key);
    removeItem.call(this, key);
    if (old !== null) savedData.size -= itemBytes(key, old);
    tell(this, { type: "removed", key });
  };
  proto.clear = function () {
    clear.call(this);
    if (this === storage) savedData.size = 0;
    tell(this, { type: "cleared" });
  };
  const isOwnName = (key) => typeof key === "symbol" || key in proto || key in Object.prototype;
  const proxy = new Proxy(storage, {
    get(target, key) {
      if (isOwnName(key)) {
        const value = Reflect.get(target, key, target);
        return typeof value === "function" ? value.bind(target) : value;
      }
      const item = target.getItem(key);
      return item === null ? undefined : item;
    },
    set(target, key, value) {
      if (isOwnName(key)) return Reflect.set(target, key, value, target);
      target.setItem(key, value);
      return true;
    },
    deleteProperty(target, key) {
      if (isOwnName(key)) return Reflect.deleteProperty(target, key);
      target.removeItem(key);
      return true;
    },
  });
  Object.defineProperty(window, "localStorage", { value: proxy, configurable: true });
})();

function restoreSavedData(items) {
  const storage = savedData.storage;
  if (!storage) return;
  savedData.restoring = true;
  try {
    storage.clear();
    for (const [key, value] of Object.entries(items || {})) storage.setItem(key, value);
  } catch (error) {
    console.log("saved data: " + error);
  } finally {
    savedData.restoring = false;
  }
}

const zorva = {
  player: null,
  movie: 0,        // the id of the movie shown or on its way
  control: "",     // "callbacks", "suspend" or "estimate"
  command: 0,      // the program's last Play/StopPlay, echoed in reports
  suspended: false,
  warming: null,   // the warm-up load, which a first movie waits for
  last: { frame: 0, total: 0, playing: false },
  posted: null,    // what the last report told the program, but the frame
  later: 0,        // the timer of a report held back
};

function post(message) {
  window.postMessage({ zorvaTo: "program", message }, "*");
}

function report(frame, total, playing) {
  zorva.last = { frame, total, playing };
  clearTimeout(zorva.later);
  zorva.later = 0;
  zorva.posted = { movie: zorva.movie, command: zorva.command, total, playing };
  post({ type: "report", movie: zorva.movie, command: zorva.command, frame, total, playing });
}

// The probe's report of each frame. Only a frame further on in a movie
// that goes on playing waits, up to a quarter of a second, for the next
// report to go with it: the program reads the frame once a second, and a
// message a frame costs both processes a round trip through the channel.
// A first frame, a stop, a new movie or command goes at once.
function frameReport(frame, total, playing) {
  const posted = zorva.posted;
  if (!posted || posted.movie !== zorva.movie || posted.command !== zorva.command ||
      posted.total !== total || posted.playing !== playing || !playing) {
    report(frame, total, playing);
    return;
  }
  zorva.last = { frame, total, playing };
  if (!zorva.later) {
    zorva.later = setTimeout(() => {
      zorva.later = 0;
      if (!zorva.suspended) report(zorva.last.frame, zorva.last.total, zorva.last.playing);
    }, 250);
  }
}

function ensurePlayer() {
  if (zorva.player) return zorva.player;
  const player = window.RufflePlayer.newest().createPlayer();
  player.onFSCommand = (command, args) => {
    if (command !== "zorva_frame") return false;
    const [id, frame, total, moved] = String(args).split(",");
    if (Number(id) === zorva.movie && !zorva.suspended) frameReport(Number(frame), Number(total), moved === "true");
    return true;
  };
  document.getElementById("stage").appendChild(player);
  // Ruffle shows a play button whenever it is suspended and an unmute
  // overlay when sound waits for a click; the program shows only the movie.
  if (player.shadowRoot) {
    const style = document.createElement("style");
    style.textContent = "#play-button, #unmute-overlay { display: none !important; }";
    player.shadowRoot.appendChild(style);
  }
  zorva.player = player;
  return player;
}

function fetchMovie(url) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("GET", url);
    xhr.responseType = "arraybuffer";
    xhr.onload = () => (xhr.response && (xhr.status === 0 || xhr.status === 200) ? resolve(new Uint8Array(xhr.response)) : reject(new Error("no movie")));
    xhr.onerror = () => reject(new Error("no movie"));
    xhr.send();
  });
}

function stop(command) {
  zorva.command = command;
  const player = zorva.player;
  if (!player) return;
  if (zorva.control === "callbacks" && typeof player.zorvaStop === "function" && !zorva.suspended) {
    player.zorvaStop();
  } else {
    zorva.suspended = true;
    player.ruffle().suspend();
  }
  report(zorva.last.frame, zorva.last.total, false);
}

function play(command) {
  zorva.command = command;
  const player = zorva.player;
  if (!player) return;
  if (zorva.suspended) {
    zorva.suspended = false;
    player.ruffle().resume();
  } else if (zorva.control === "callbacks" && typeof player.zorvaPlay === "function") {
    player.zorvaPlay();
  } else {
    player.ruffle().resume();
  }
  report(zorva.last.frame, zorva.last.total, true);
}

// The program serves the movie's bytes, with the probe already in them, at
// message.url.
async function load(message) {
  const id = message.movie;
  zorva.movie = id;
  zorva.control = message.control;
  zorva.command = message.command;
  zorva.last = { frame: 0, total: 0, playing: false };
  clearTimeout(zorva.later);
  zorva.later = 0;
  try {
    await zorva.warming;
    const data = await fetchMovie(message.url);
    if (zorva.movie !== id) return;
    const player = ensurePlayer();
    if (zorva.suspended) player.ruffle().resume();
    zorva.suspended = false;
    player.style.visibility = "";
    pacer.period = 0;
    await player.ruffle().load({ data, base: message.base });
    if (zorva.movie !== id) return;
    pace(message.control, player);
    if (!message.play) stop(message.command);
    post({ type: "shown", movie: id, command: message.command });
  } catch (error) {
    if (zorva.movie === id) post({ type: "failed", movie: id, why: String(error) });
  }
}

// Ticks once per frame of the movie shown, unless its frame rate may change
// while it plays (ActionScript 3) or is as fast as the display's.
function pace(control, player) {
  const metadata = player.ruffle().metadata || player.metadata || {};
  const rate = Number(metadata.frameRate);
  pacer.period = control !== "estimate" && rate > 0 && rate < 50 ? 1000 / rate : 0;
}

// The movie could not be read: nothing is shown.
function unload() {
  zorva.movie = -1;
  clearTimeout(zorva.later);
  zorva.later = 0;
  pacer.period = 0;
  if (zorva.player) {
    zorva.player.ruffle().suspend();
    zorva.player.style.visibility = "hidden";
  }
}

function receive(message) {
  switch (message.type) {
    case "load":
      load(message);
      break;
    case "play":
      play(message.command);
      break;
    case "stop":
      stop(message.command);
      break;
    case "unload":
      unload();
      break;
    case "storage":
      restoreSavedData(message.items);
      break;
  }
}

// Ruffle compiles its core on its first load, which takes seconds: do it
// with an empty one-frame movie as soon as the page is up, so the first
// lesson page does not wait for it.
const kWarmUpMovie = new Uint8Array([
  0x46, 0x57, 0x53, 0x08, 0x19, 0x00, 0x00, 0x00, 0x28, 0x28, 0x0a, 0x00, 0x00, 0x0c, 0x01, 0x00,
  0x43, 0x02, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,
]);

async function warmUp() {
  const player = ensurePlayer();
  player.style.visibility = "hidden";
  try {
    await player.ruffle().load({ data: kWarmUpMovie });
    if (zorva.movie === 0) player.ruffle().suspend();
  } catch (error) {
    console.log("warm-up: " + error);
  }
}

window.addEventListener("contextmenu", (event) => event.preventDefault());

window.addEventListener("DOMContentLoaded", () => {
  zorva.warming = warmUp();
  window.addEventListener("message", (event) => {
    if (event.source === window && event.data && event.data.zorvaTo === "page") {
      receive(event.data.message);
    }
  });
  post({ type: "ready" });
});
