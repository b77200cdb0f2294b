// The movie player's page: how Ruffle is set up for the lesson movies.
"use strict";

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
