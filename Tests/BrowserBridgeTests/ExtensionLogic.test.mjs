// The extension's logic against a stand-in `chrome`: windows and tabs kept in plain arrays.
import { test } from "node:test";
import assert from "node:assert/strict";

import { HOST_NAME, handle, orderWindows, startBridge } from "../../Extensions/BrowserBridge/bridge.js";

function event() {
  const listeners = [];
  return {
    addListener: (listener) => listeners.push(listener),
    fire: (...args) => listeners.forEach((listener) => listener(...args)),
    listeners,
  };
}

// Two normal windows and an incognito one; window 20 was focused last by the browser's own account.
function fakeChrome({ windows } = {}) {
  const state = {
    windows: windows ?? [
      { id: 10, incognito: false, tabs: [
        { id: 101, index: 1, active: true, url: "https://b.example/", title: "B" },
        { id: 100, index: 0, active: false, url: "https://a.example/", title: "A" },
      ] },
      { id: 20, incognito: false, tabs: [{ id: 200, index: 0, active: true, url: "", pendingUrl: "https://c.example/", title: "" }] },
      { id: 30, incognito: true, tabs: [{ id: 300, index: 0, active: true, url: "https://secret.example/", title: "S" }] },
    ],
    lastFocused: 20,
    calls: [],
    ports: [],
  };
  const chrome = {
    state,
    runtime: {
      lastError: undefined,
      onStartup: event(),
      onInstalled: event(),
      connectNative(name) {
        state.calls.push(["connectNative", name]);
        const port = { onMessage: event(), onDisconnect: event(), sent: [], postMessage: (m) => port.sent.push(m) };
        state.ports.push(port);
        return port;
      },
    },
    windows: {
      WINDOW_ID_NONE: -1,
      onFocusChanged: event(),
      onRemoved: event(),
      async getAll(options) {
        assert.deepEqual(options, { populate: true, windowTypes: ["normal"] });
        return structuredClone(state.windows);
      },
      async getLastFocused() {
        const window = state.windows.find((w) => w.id === state.lastFocused);
        if (!window) throw new Error("No last-focused window");
        return structuredClone(window);
      },
      async update(id, change) {
        state.calls.push(["windows.update", id, change]);
      },
    },
    tabs: {
      onActivated: event(),
      async remove(id) {
        state.calls.push(["tabs.remove", id]);
        for (const window of state.windows) window.tabs = window.tabs.filter((tab) => tab.id !== id);
      },
      async update(id, change) {
        state.calls.push(["tabs.update", id, change]);
      },
    },
  };
  return chrome;
}

test("windows are numbered by most recent focus, the others in the browser's order", () => {
  const windows = [{ id: 1 }, { id: 2 }, { id: 3 }, { id: 4 }];
  assert.deepEqual(orderWindows(windows, [3, 1]).map((w) => w.id), [3, 1, 2, 4]);
  assert.deepEqual(orderWindows(windows, []).map((w) => w.id), [1, 2, 3, 4]);
});

test("front reports the active tab of the front window and its mode", async () => {
  const chrome = fakeChrome();
  assert.deepEqual(await handle(chrome, { id: 1, op: "front" }, []),
    { id: 1, result: { mode: "normal", url: "https://c.example/", title: "" } });
  assert.deepEqual(await handle(chrome, { id: 2, op: "front" }, [10]),
    { id: 2, result: { mode: "normal", url: "https://b.example/", title: "B" } });
  chrome.state.lastFocused = 30;
  assert.deepEqual((await handle(chrome, { id: 3, op: "front" }, [])).result.mode, "incognito");
  // Focus went to a window the extension cannot see: no page, whatever was in front before.
  assert.deepEqual((await handle(chrome, { id: 4, op: "front" }, [10], true)).result, { mode: "hidden" });
});

test("front without any window has no mode", async () => {
  const chrome = fakeChrome({ windows: [] });
  chrome.state.lastFocused = null;
  assert.deepEqual(await handle(chrome, { id: 1, op: "front" }, []), { id: 1, result: { mode: null } });
});

test("list numbers windows and tabs from 1 and keeps every window's mode", async () => {
  const reply = await handle(fakeChrome(), { id: 7, op: "list" }, [20]);
  assert.deepEqual(reply, {
    id: 7,
    result: {
      windows: [
        { mode: "normal", tabs: [{ url: "https://c.example/", title: "" }] },
        { mode: "normal", tabs: [{ url: "https://a.example/", title: "A" }, { url: "https://b.example/", title: "B" }] },
        { mode: "incognito", tabs: [{ url: "https://secret.example/", title: "S" }] },
      ],
    },
  });
});

test("close and focus act on the numbered tab", async () => {
  const chrome = fakeChrome();
  const recent = [20];
  assert.deepEqual(await handle(chrome, { id: 1, op: "close", window: 2, tab: 1 }, recent), { id: 1, result: {} });
  assert.deepEqual(chrome.state.calls.at(-1), ["tabs.remove", 100]);

  assert.deepEqual(await handle(chrome, { id: 2, op: "focus", window: 2, tab: 1 }, recent), { id: 2, result: {} });
  assert.deepEqual(chrome.state.calls.slice(-2), [["windows.update", 10, { focused: true }], ["tabs.update", 101, { active: true }]]);
  assert.deepEqual(recent, [10, 20], "the focused window becomes window 1");
});

test("requests for tabs that are not there, and malformed requests", async () => {
  const chrome = fakeChrome();
  for (const request of [
    { id: 1, op: "close", window: 4, tab: 1 },
    { id: 1, op: "close", window: 2, tab: 2 },
    { id: 1, op: "focus", window: 0, tab: 1 },
    { id: 1, op: "focus", window: "1", tab: 1 },
    { id: 1, op: "close", window: 1.5, tab: 1 },
  ]) {
    assert.deepEqual(await handle(chrome, request, []), { id: 1, error: "Invalid index.", invalidIndex: true }, JSON.stringify(request));
  }
  assert.deepEqual(await handle(chrome, { id: 1, op: "toString" }, []), { id: 1, error: "Unknown request." });
  assert.deepEqual(await handle(chrome, { id: 1, op: "__proto__" }, []), { id: 1, error: "Unknown request." });
  for (const request of [null, "list", { op: "list" }, { id: -1, op: "list" }, { id: "1", op: "list" }]) {
    assert.equal(await handle(chrome, request, []), null);
  }
  assert.equal(chrome.state.calls.length, 0, "nothing was acted on");
});

test("a browser failure is answered as an error", async () => {
  const chrome = fakeChrome();
  chrome.tabs.remove = async () => { throw new Error("Tabs cannot be edited right now"); };
  assert.deepEqual(await handle(chrome, { id: 3, op: "close", window: 1, tab: 1 }, []),
    { id: 3, error: "Tabs cannot be edited right now" });
});

test("the bridge answers over the native port and reconnects after it closes", async () => {
  const chrome = fakeChrome();
  const timers = [];
  const state = startBridge(chrome, { retryDelayMs: 50, setTimer: (f, ms) => timers.push([f, ms]) });
  assert.deepEqual(chrome.state.calls, [["connectNative", HOST_NAME]]);
  const port = chrome.state.ports[0];

  chrome.windows.onFocusChanged.fire(10);
  port.onMessage.fire({ id: 5, op: "front" });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(port.sent, [{ id: 5, result: { mode: "normal", url: "https://b.example/", title: "B" } }]);

  chrome.windows.onFocusChanged.fire(chrome.windows.WINDOW_ID_NONE);
  port.onMessage.fire({ id: 6, op: "front" });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(port.sent.at(-1), { id: 6, result: { mode: "hidden" } });

  port.onDisconnect.fire();
  assert.equal(state.port, null);
  assert.equal(timers.length, 1);
  assert.equal(timers[0][1], 50);
  timers[0][0]();
  assert.equal(chrome.state.ports.length, 2);

  // Events while connected open no second port.
  chrome.tabs.onActivated.fire({});
  assert.equal(chrome.state.ports.length, 2);
});

test("a host that cannot be started is retried later", () => {
  const chrome = fakeChrome();
  chrome.runtime.connectNative = () => { throw new Error("Specified native messaging host not found."); };
  const timers = [];
  const state = startBridge(chrome, { retryDelayMs: 50, setTimer: (f, ms) => timers.push([f, ms]) });
  assert.equal(state.port, null);
  assert.equal(timers.length, 1);
});
