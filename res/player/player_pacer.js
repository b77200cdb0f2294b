// The movie player's page: Ruffle's ticks paced by the movie's frames.
// Sound holding the display's pace is asked of audioGate (player_audio.js)
// when a tick is due.
"use strict";

// Ruffle asks for gamepads on every tick, which makes the browser poll for
// them all the time; lesson movies take no gamepad input.
navigator.getGamepads = () => [];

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
