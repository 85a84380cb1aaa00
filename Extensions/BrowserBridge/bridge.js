// The extension's whole logic, kept free of globals so it runs under Node's test runner with a
// stand-in `chrome` object.

export const HOST_NAME = "kestrove.browser_bridge";
export const RETRY_DELAY_MS = 2000;

// The windows whose page can be in front; tab lists and numbers keep to normal windows.
export const FRONT_WINDOW_TYPES = ["normal", "popup"];

class InvalidIndex extends Error {}

// Window numbers count from 1 in the order the user last focused the windows, the most recent first;
// windows never focused since the worker started follow in the browser's own order.
export function orderWindows(windows, recent) {
  const rank = (window) => {
    const at = recent.indexOf(window.id);
    return at < 0 ? Number.MAX_SAFE_INTEGER : at;
  };
  return [...windows].sort((a, b) => rank(a) - rank(b));
}

function mode(window) {
  return window.incognito ? "incognito" : "normal";
}

function tabFacts(tab) {
  return { url: tab.url || tab.pendingUrl || "", title: tab.title || "" };
}

function sortedTabs(window) {
  return [...(window.tabs || [])].sort((a, b) => a.index - b.index);
}

async function numberedWindows(chrome, recent) {
  const windows = await chrome.windows.getAll({ populate: true, windowTypes: ["normal"] });
  return orderWindows(windows, recent);
}

function positive(value) {
  return Number.isSafeInteger(value) && value > 0;
}

async function locate(chrome, recent, request) {
  if (!positive(request.window) || !positive(request.tab)) throw new InvalidIndex();
  const windows = await numberedWindows(chrome, recent);
  const window = windows[request.window - 1];
  const tab = window && sortedTabs(window)[request.tab - 1];
  if (!tab) throw new InvalidIndex();
  return { window, tab };
}

const operations = {
  // The active tab of the window in front, read when asked: focus events are no guide (some window
  // managers report focus going nowhere before every tab switch and never report it coming back).
  // A popup (a page's window.open) is a window with a page like any other; asking for normal windows
  // only would answer with its opener, which is not in front. No mode when there is no window. When
  // the last-focused window this extension can see is not the focused one (a private window it is
  // not allowed in is in front, or another program, or it is minimised), no page is reported.
  async front(chrome) {
    let front;
    try {
      front = await chrome.windows.getLastFocused({ populate: true, windowTypes: FRONT_WINDOW_TYPES });
    } catch {
      return { mode: null };
    }
    if (!front) return { mode: null };
    if (!front.focused || front.state === "minimized") return { mode: "hidden" };
    const active = (front.tabs || []).find((tab) => tab.active);
    return { mode: mode(front), ...(active ? tabFacts(active) : { url: "", title: "" }) };
  },

  async list(chrome, recent) {
    const windows = await numberedWindows(chrome, recent);
    return {
      windows: windows.map((window) => ({ mode: mode(window), tabs: sortedTabs(window).map(tabFacts) })),
    };
  },

  async close(chrome, recent, request) {
    const { tab } = await locate(chrome, recent, request);
    await chrome.tabs.remove(tab.id);
    return {};
  },

  async focus(chrome, recent, request) {
    const { window, tab } = await locate(chrome, recent, request);
    await chrome.windows.update(window.id, { focused: true });
    await chrome.tabs.update(tab.id, { active: true });
    remember(recent, window.id);
    return {};
  },
};

export function remember(recent, windowId) {
  const at = recent.indexOf(windowId);
  if (at >= 0) recent.splice(at, 1);
  recent.unshift(windowId);
}

// One request of the application, answered with its id: a result or an error text.
export async function handle(chrome, request, recent) {
  const id = request && typeof request === "object" ? request.id : undefined;
  if (!Number.isSafeInteger(id) || id < 0) return null;
  const operation = Object.hasOwn(operations, request.op) ? operations[request.op] : null;
  if (!operation) return { id, error: "Unknown request." };
  try {
    return { id, result: await operation(chrome, recent, request) };
  } catch (error) {
    if (error instanceof InvalidIndex) return { id, error: "Invalid index.", invalidIndex: true };
    return { id, error: String((error && error.message) || error) };
  }
}

// Keeps a port to the native host open, reconnecting after it closes; the host itself waits for the
// application, so the port stays open while the application is not running.
export function startBridge(chrome, { retryDelayMs = RETRY_DELAY_MS, setTimer = setTimeout } = {}) {
  const state = { port: null, recent: [], retry: null };

  const schedule = () => {
    if (state.retry !== null) return;
    state.retry = setTimer(() => {
      state.retry = null;
      connect();
    }, retryDelayMs);
  };

  const connect = () => {
    if (state.port) return;
    let port;
    try {
      port = chrome.runtime.connectNative(HOST_NAME);
    } catch {
      schedule();
      return;
    }
    state.port = port;
    port.onMessage.addListener(async (message) => {
      const reply = await handle(chrome, message, state.recent);
      if (reply === null || state.port !== port) return;
      try {
        port.postMessage(reply);
      } catch {
        // The port closed meanwhile; onDisconnect reconnects.
      }
    });
    port.onDisconnect.addListener(() => {
      void chrome.runtime.lastError;
      if (state.port === port) state.port = null;
      schedule();
    });
  };

  chrome.windows.onFocusChanged.addListener((windowId) => {
    if (windowId !== chrome.windows.WINDOW_ID_NONE) remember(state.recent, windowId);
    connect();
  });
  chrome.windows.onRemoved.addListener((windowId) => {
    const at = state.recent.indexOf(windowId);
    if (at >= 0) state.recent.splice(at, 1);
  });
  // Browser events wake a stopped worker: a good moment to reconnect.
  chrome.tabs.onActivated.addListener(connect);
  chrome.runtime.onStartup.addListener(connect);
  chrome.runtime.onInstalled.addListener(connect);
  connect();
  return state;
}
