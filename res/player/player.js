// The movie player's page: one Ruffle player filling the window. The
// program's channel lives in a world of its own beside this page's; the two
// talk through window messages: {zorvaTo: "page", message} brings the
// program's commands, {zorvaTo: "program", message} carries the page's
// news. Both messages are objects whose "type" names them.
//
// This file holds the page's side of that conversation: loading, playing
// and stopping movies and reporting their frames. player.html loads the
// page's other scripts before it, each one concern, as plain scripts that
// share the page's global names: player_fetch.js (the page's own fetches),
// player_canvas.js (the movie's canvas drawn offscreen), player_pacer.js
// (ticks at the movie's pace), player_audio.js (the audio output resting in
// silence), player_config.js (Ruffle's set-up) and player_saves.js (what
// movies save); ruffle.js comes last.
"use strict";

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
