// The movie player's page: what movies save, kept for the program. Changes
// go to the program through post (player.js).
"use strict";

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
