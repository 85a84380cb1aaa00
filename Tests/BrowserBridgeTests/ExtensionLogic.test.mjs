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

// Two normal windows and an incognito one; window 20 was focused last by the browser's own account and
// has the focus now. `focused: false` stands for a window the extension cannot see being in front (a
// private window it is not allowed in, or another program).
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
    focused: true,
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
        return structuredClone(state.windows.filter((w) => (w.type ?? "normal") === "normal"));
      },
      // As the browser answers: the last-focused window of the types asked for; when the one in front
      // is of another type, an earlier window that is not focused (here the first of those types).
      async getLastFocused(options) {
        assert.equal(options.populate, true);
        const types = options.windowTypes;
        const typed = state.windows.filter((w) => types.includes(w.type ?? "normal"));
        const front = typed.find((w) => w.id === state.lastFocused);
        const window = front ?? typed[0];
        if (!window) throw new Error("No last-focused window");
        return { ...structuredClone(window), focused: state.focused && window === front, state: window.state ?? "normal" };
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

test("front reports the active tab of the window in front when asked, whatever the window order", async () => {
  const chrome = fakeChrome();
  const cases = [
    { name: "focused normal window", lastFocused: 20, recent: [], result: { mode: "normal", url: "https://c.example/", title: "" } },
    { name: "numbering does not decide what is in front", lastFocused: 20, recent: [10], result: { mode: "normal", url: "https://c.example/", title: "" } },
    { name: "the other window", lastFocused: 10, recent: [20], result: { mode: "normal", url: "https://b.example/", title: "B" } },
    { name: "a private window the extension may see", lastFocused: 30, recent: [], result: { mode: "incognito", url: "https://secret.example/", title: "S" } },
    { name: "a private window it cannot see, or another program", lastFocused: 10, focused: false, recent: [10], result: { mode: "hidden" } },
    { name: "minimised", lastFocused: 10, minimised: true, recent: [10], result: { mode: "hidden" } },
  ];
  for (const [at, c] of cases.entries()) {
    chrome.state.lastFocused = c.lastFocused;
    chrome.state.focused = c.focused ?? true;
    for (const window of chrome.state.windows) window.state = c.minimised && window.id === c.lastFocused ? "minimized" : "normal";
    assert.deepEqual(await handle(chrome, { id: at, op: "front" }, c.recent), { id: at, result: c.result }, c.name);
  }
});

test("a popup in front reports its own page, and stays out of the numbered windows", async () => {
  const chrome = fakeChrome();
  chrome.state.windows.push({ id: 40, type: "popup", incognito: false, tabs: [
    { id: 400, index: 0, active: true, url: "https://popup.example/", title: "Popup" },
  ] });
  chrome.state.lastFocused = 40;
  assert.deepEqual(await handle(chrome, { id: 1, op: "front" }, [20]),
    { id: 1, result: { mode: "normal", url: "https://popup.example/", title: "Popup" } });
  chrome.state.focused = false;
  assert.deepEqual(await handle(chrome, { id: 2, op: "front" }, [20]), { id: 2, result: { mode: "hidden" } });
  const listed = await handle(chrome, { id: 3, op: "list" }, [40, 20]);
  assert.equal(listed.result.windows.length, 3);
  assert.ok(listed.result.windows.every((w) => w.tabs.every((tab) => tab.url !== "https://popup.example/")));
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

  chrome.state.lastFocused = 10;
  chrome.windows.onFocusChanged.fire(10);
  port.onMessage.fire({ id: 5, op: "front" });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(port.sent, [{ id: 5, result: { mode: "normal", url: "https://b.example/", title: "B" } }]);

  // Focus reported as gone before a tab switch, and never reported back: the switched-to tab is in
  // front all the same.
  chrome.windows.onFocusChanged.fire(chrome.windows.WINDOW_ID_NONE);
  chrome.state.lastFocused = 10;
  chrome.state.windows[0].tabs.forEach((tab) => { tab.active = tab.id === 100; });
  port.onMessage.fire({ id: 6, op: "front" });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(port.sent.at(-1), { id: 6, result: { mode: "normal", url: "https://a.example/", title: "A" } });

  // A private window the extension cannot see in front: no page until a window of ours has the focus.
  chrome.state.focused = false;
  port.onMessage.fire({ id: 7, op: "front" });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(port.sent.at(-1), { id: 7, result: { mode: "hidden" } });
  chrome.state.focused = true;
  port.onMessage.fire({ id: 8, op: "front" });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(port.sent.at(-1), { id: 8, result: { mode: "normal", url: "https://a.example/", title: "A" } });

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
