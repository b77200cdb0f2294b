// The movie player's page: the movie's canvas drawn offscreen.
"use strict";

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
