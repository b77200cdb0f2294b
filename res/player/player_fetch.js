// The movie player's page: routes the page's own fetch() calls.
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
