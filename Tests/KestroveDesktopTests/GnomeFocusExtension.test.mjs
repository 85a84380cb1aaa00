// The GNOME Shell extension's record of the focused window, for both of its builds (ES module for
// GNOME 45 and later, the older importer's script for GNOME 43 and 44), against stand-in windows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

import { focusRecord as moduleRecord, isKestroveProgram as modulePeer }
  from "../../Extensions/GnomeFocus/gnome-45/focusRecord.js";

const folder = new URL("../../Extensions/GnomeFocus/", import.meta.url);

function scriptContext() {
  const context = {};
  vm.runInNewContext(readFileSync(new URL("gnome-43/focusRecord.js", folder), "utf8"), context);
  return context;
}
const scriptRecord = () => scriptContext().focusRecord;

function window({ wmClass = null, gtkId = null, pid = 0, title = "Inbox — private" } = {}) {
  return {
    get_wm_class: () => wmClass,
    get_gtk_application_id: () => gtkId,
    get_pid: () => pid,
    get_title: () => title,
  };
}

function tracker(id) {
  return { get_window_app: () => (id === undefined ? null : { get_id: () => id }) };
}

const cases = [
  { name: "a desktop entry names the application", window: window({ wmClass: "Google-chrome", pid: 4242 }),
    tracker: tracker("google-chrome.desktop"), expected: { appId: "google-chrome", pid: 4242 } },
  { name: "an id without the .desktop suffix stays", window: window({ pid: 7 }),
    tracker: tracker("org.gnome.Nautilus"), expected: { appId: "org.gnome.Nautilus", pid: 7 } },
  { name: "a window without desktop entry falls back to its Wayland id",
    window: window({ gtkId: "org.example.Editor", wmClass: "editor", pid: 12 }),
    tracker: tracker("window:3"), expected: { appId: "org.example.Editor", pid: 12 } },
  { name: "then to its window class", window: window({ wmClass: "xterm", pid: 99 }),
    tracker: tracker(undefined), expected: { appId: "xterm", pid: 99 } },
  { name: "an unknown process is 0", window: window({ wmClass: "remote", pid: -1 }),
    tracker: null, expected: { appId: "remote", pid: 0 } },
  { name: "nothing focused", window: null, tracker: tracker("x.desktop"), expected: { appId: "", pid: 0 } },
];

for (const [build, record] of [["GNOME 45+", moduleRecord], ["GNOME 43/44", scriptRecord()]]) {
  test(`${build}: the record names the application and process, never the title`, () => {
    for (const { name, window, tracker, expected } of cases) {
      const published = record(window, tracker);
      assert.deepEqual({ ...published }, expected, name);
      assert.ok(!JSON.stringify(published).includes("Inbox"), name);
    }
  });
}

for (const [build, isKestrove] of [["GNOME 45+", modulePeer], ["GNOME 43/44", scriptContext().isKestroveProgram]]) {
  test(`${build}: the clipboard goes only to Kestrove's own program`, () => {
    const cases = [
      ["/usr/lib/kestrove/kestrove-app", true],
      ["/opt/kestrove/kestrove-app (deleted)", true],
      ["/usr/bin/kestrove", false], // the launcher hands over and ends
      ["/usr/bin/wl-paste", false],
      ["/tmp/kestrove-app-evil", false],
      ["", false],
      [null, false],
    ];
    for (const [executable, expected] of cases) {
      assert.equal(isKestrove(executable), expected, String(executable));
    }
  });
}

test("both builds publish the same object and method the program asks", () => {
  const sources = ["gnome-45/extension.js", "gnome-43/extension.js"].map((file) =>
    readFileSync(new URL(file, folder), "utf8"));
  for (const source of sources) {
    assert.match(source, /const PATH = '\/com\/plumhallow\/Kestrove\/GnomeFocus';/);
    assert.match(source, /<interface name="com\.plumhallow\.Kestrove\.GnomeFocus">/);
    assert.match(source, /<method name="Focus">\s*<arg type="s" name="app_id" direction="out"\/>\s*<arg type="u" name="pid" direction="out"\/>/);
    assert.match(source, /<method name="ClipboardText">\s*<arg type="s" name="text" direction="out"\/>/);
    assert.match(source, /ClipboardTextAsync\(parameters, invocation\) \{\s*whenKestrove\(invocation,/);
  }
  const [modern, legacy] = ["gnome-45", "gnome-43"].map((build) =>
    JSON.parse(readFileSync(new URL(`${build}/metadata.json`, folder), "utf8")));
  assert.equal(modern.uuid, legacy.uuid);
  assert.deepEqual([...legacy["shell-version"], ...modern["shell-version"]].slice(0, 3), ["43", "44", "45"]);
});
