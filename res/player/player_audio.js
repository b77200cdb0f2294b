// The movie player's page: the audio output rests while only silence plays.
// Sound starting wakes the pacer (wakePacer, player_pacer.js).
"use strict";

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
