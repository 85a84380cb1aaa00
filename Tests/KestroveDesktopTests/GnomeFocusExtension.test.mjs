// The GNOME Shell extension's record of the focused window, for both of its builds (ES module for
// GNOME 45 and later, the older importer's script for GNOME 43 and 44), against stand-in windows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, realpathSync, rmSync, symlinkSync }
  from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import vm from "node:vm";

import * as moduleRecords from "../../Extensions/GnomeFocus/gnome-45/focusRecord.js";
import { moveWhenShown as modulePlacement, placement as modulePlace }
  from "../../Extensions/GnomeFocus/gnome-45/windowPlacement.js";

const folder = new URL("../../Extensions/GnomeFocus/", import.meta.url);

function scriptContext(file = "focusRecord.js") {
  const context = {};
  vm.runInNewContext(readFileSync(new URL(`gnome-43/${file}`, folder), "utf8"), context);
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

for (const [build, record] of [["GNOME 45+", moduleRecords.focusRecord], ["GNOME 43/44", scriptRecord()]]) {
  test(`${build}: the record names the application and process, never the title`, () => {
    for (const { name, window, tracker, expected } of cases) {
      const published = record(window, tracker);
      assert.deepEqual({ ...published }, expected, name);
      assert.ok(!JSON.stringify(published).includes("Inbox"), name);
    }
  });
}

function readLink(path) {
  try {
    return readlinkSync(path);
  } catch {
    return null;
  }
}

// An installed program in a folder of its own, reached through links as installs reach it: a linked
// launcher in a linked folder, a relative link to the program. Beside it, a renamed copy of another
// program under the program's name.
function installedTree() {
  const root = mkdtempSync(join(tmpdir(), "kestrove-gate-"));
  mkdirSync(join(root, "opt/kestrove/bin"), { recursive: true });
  copyFileSync(process.execPath, join(root, "opt/kestrove/bin/kestrove"));
  copyFileSync(process.execPath, join(root, "opt/kestrove/bin/kestrove-app-1.2"));
  symlinkSync("kestrove-app-1.2", join(root, "opt/kestrove/bin/kestrove-app"));
  symlinkSync(join(root, "opt/kestrove"), join(root, "current"));
  mkdirSync(join(root, "home/.local/bin"), { recursive: true });
  symlinkSync("../../../current/bin/kestrove", join(root, "home/.local/bin/kestrove"));
  mkdirSync(join(root, "tmp/renamed"), { recursive: true });
  copyFileSync(process.execPath, join(root, "tmp/renamed/kestrove-app"));
  // The kernel's name for a running program's file is its real path.
  const real = (path) => realpathSync(join(root, path));
  return { root, real, cleanUp: () => rmSync(root, { recursive: true, force: true }) };
}

for (const [build, records] of [["GNOME 45+", moduleRecords], ["GNOME 43/44", scriptContext()]]) {
  test(`${build}: the clipboard goes only to the file the launcher starts, whatever another is named`, () => {
    const tree = installedTree();
    try {
      const launcher = join(tree.root, "home/.local/bin/kestrove");
      const program = records.programBeside(launcher, readLink);
      assert.equal(program, tree.real("opt/kestrove/bin/kestrove-app-1.2"));
      const cases = [
        [tree.real("opt/kestrove/bin/kestrove-app-1.2"), true],
        [`${tree.real("opt/kestrove/bin/kestrove-app-1.2")} (deleted)`, true], // replaced by an update
        [tree.real("tmp/renamed/kestrove-app"), false], // another program's copy under its name
        [tree.real("opt/kestrove/bin/kestrove"), false], // the launcher hands over and ends
        ["/usr/bin/wl-paste", false],
        ["", false],
        [null, false],
      ];
      for (const [executable, expected] of cases) {
        assert.equal(records.isKestroveProgram(executable, program), expected, String(executable));
      }
      assert.equal(records.isKestroveProgram(tree.real("tmp/renamed/kestrove-app"), null), false,
        "no installed program, no answer");
      assert.equal(records.programBeside("kestrove", readLink), null, "a launcher found by name proves nothing");
      assert.equal(records.programBeside(null, readLink), null);
      symlinkSync("loop-b", join(tree.root, "loop-a"));
      symlinkSync("loop-a", join(tree.root, "loop-b"));
      assert.equal(records.programBeside(join(tree.root, "loop-a"), readLink), null, "a loop of links");
      assert.equal(records.realPath(join(tree.root, "current/bin/../bin/./kestrove"), readLink),
        tree.real("opt/kestrove/bin/kestrove"));
    } finally {
      tree.cleanUp();
    }
  });
}

// A Mutter window as the placement sees it: its title may come after it is created, and it tells
// when it is shown.
class StandInWindow {
  constructor(pid, title = null) {
    this.pid = pid;
    this.title = title;
    this.moves = [];
    this.handlers = new Map();
  }
  get_pid() { return this.pid; }
  get_title() { return this.title; }
  get_frame_rect() { return { x: 0, y: 0, width: 400, height: 152 }; }
  move_frame(user, x, y) { this.moves.push([x, y]); }
  connect(signal, handler) {
    const id = this.handlers.size + 1;
    this.handlers.set(id, [signal, handler]);
    return id;
  }
  disconnect(id) { this.handlers.delete(id); }
  emit(signal, ...rest) {
    for (const [name, handler] of [...this.handlers.values()]) {
      if (name === signal) handler(this, ...rest);
    }
  }
}

function standInShell(windows) {
  const display = new StandInWindow(0);
  const later = [];
  return {
    windows: () => windows,
    display,
    at: { x: 300, y: 200 },
    pointer() { return this.at; },
    workArea: () => ({ x: 0, y: 32, width: 1024, height: 736 }),
    after: (seconds, run) => later.push(run),
    created(window) { windows.push(window); display.emit("window-created", window); },
    timeUp() { later.splice(0).forEach((run) => run()); },
  };
}

const scriptPlacement = scriptContext("windowPlacement.js");

for (const [build, place] of [["GNOME 45+", modulePlace], ["GNOME 43/44", scriptPlacement.placement]]) {
  test(`${build}: the window goes to the pointer plus the offset, kept inside the work area`, () => {
    const area = { x: 0, y: 32, width: 1024, height: 736 };
    const frame = { width: 400, height: 152 };
    const offset = { x: -200, y: 12 };
    const cases = [
      ["room all round", { x: 300, y: 200 }, { x: 100, y: 212 }],
      ["near the left edge", { x: 50, y: 200 }, { x: 0, y: 212 }],
      ["near the right edge", { x: 1000, y: 200 }, { x: 624, y: 212 }],
      ["near the bottom", { x: 300, y: 760 }, { x: 100, y: 616 }],
      ["above the work area", { x: 300, y: 0 }, { x: 100, y: 32 }],
    ];
    for (const [name, pointer, expected] of cases) {
      assert.deepEqual({ ...place(pointer, area, frame, offset) }, expected, name);
    }
    // Taller than the area: its top edge stays visible.
    assert.equal(place({ x: 300, y: 700 }, area, { width: 400, height: 900 }, offset).y, 32);
  });
}

for (const [build, moveWhenShown] of [["GNOME 45+", modulePlacement], ["GNOME 43/44", scriptPlacement.moveWhenShown]]) {
  test(`${build}: Kestrove's window of the title is placed at the pointer once it shows, however far it had come`, () => {
    const start = "https://example.org/copied?q=aaaa";
    const title = `${start}aaaaaaaa — Kestrove`;
    const stages = [
      { name: "not created yet", present: () => [], create: true },
      { name: "created without its title yet", present: (w) => [w], create: false },
      { name: "created with its title", present: (w) => [w], create: false, titled: true },
    ];
    for (const { name, present, create, titled } of stages) {
      for (const seen of [title, title.slice(0, start.length + 3)]) { // whole, or cut by the toolkit
        const picker = new StandInWindow(42, titled ? seen : null);
        const main = new StandInWindow(42, "Kestrove");
        const other = new StandInWindow(7, seen); // another program's window of that title
        const shell = standInShell([main, other, ...present(picker)]);
        moveWhenShown(shell, 42, start, { x: -200, y: 12 });
        if (create) shell.created(picker);
        picker.title = seen;
        // The pointer as the window shows counts, not where it was when the program asked.
        shell.at = { x: 500, y: 300 };
        picker.emit("shown");
        assert.deepEqual(picker.moves.at(-1), [300, 312], name);
        assert.deepEqual(main.moves, [], name);
        assert.deepEqual(other.moves, [], name);
        // Shown once: a later showing is the user's business.
        const moves = picker.moves.length;
        picker.emit("shown");
        assert.equal(picker.moves.length, moves, name);
      }
    }
  });

  test(`${build}: a window created after the wait, or asked for with no title, is left where Mutter put it`, () => {
    const shell = standInShell([]);
    moveWhenShown(shell, 42, "Picker", { x: 0, y: 0 });
    shell.timeUp();
    const late = new StandInWindow(42, "Picker");
    shell.created(late);
    late.emit("shown");
    assert.deepEqual(late.moves, []);

    const untitled = new StandInWindow(42, "Kestrove");
    moveWhenShown(standInShell([untitled]), 42, "", { x: 0, y: 0 });
    untitled.emit("shown");
    assert.deepEqual(untitled.moves, []);
  });
}

// The GNOME 43/44 build's extension.js run as the Shell would, over stand-ins for its libraries: what
// its methods answer, for a caller that is Kestrove's program with that process id.
function legacyExtension(windows, callerPid) {
  let methods = null;
  const variant = class { constructor(type, value) { Object.assign(this, { type, value }); } };
  const credentials = [{ ProcessID: { deepUnpack: () => callerPid }, UnixUserID: { deepUnpack: () => 1000 } }];
  const imports = {
    gi: {
      Gio: {
        DBus: { session: { call: (...call) => call.at(-1)({ call_finish: () => ({ deepUnpack: () => credentials }) }) } },
        DBusCallFlags: { NONE: 0 },
        DBusExportedObject: { wrapJSObject: (xml, object) => ((methods = object), { export() {}, unexport() {} }) },
        Credentials: class { get_unix_user() { return 1000; } },
      },
      GLib: {
        Variant: variant,
        VariantType: variant,
        PRIORITY_DEFAULT: 0,
        SOURCE_REMOVE: false,
        file_read_link: () => "/usr/lib/kestrove/kestrove-app",
        timeout_add_seconds: () => 1,
      },
      Shell: {},
      St: {},
    },
    ui: { main: { layoutManager: { getWorkAreaForMonitor: () => ({ x: 0, y: 0, width: 1280, height: 800 }) } } },
    misc: {
      extensionUtils: {
        getCurrentExtension: () => ({
          imports: {
            clipboard: { installedProgram: () => "/usr/lib/kestrove/kestrove-app", readClipboard() {} },
            focusRecord: scriptContext(),
            windowPlacement: scriptContext("windowPlacement.js"),
          },
        }),
      },
    },
  };
  const global = {
    get_window_actors: () => windows.map((meta_window) => ({ meta_window })),
    get_pointer: () => [300, 200],
    display: Object.assign(new StandInWindow(0), { get_current_monitor: () => 0 }),
  };
  const context = { imports, global };
  vm.runInNewContext(readFileSync(new URL("gnome-43/extension.js", folder), "utf8"), context);
  context.init().enable();
  return methods;
}

test("GNOME 43/44: the extension shows placement Kestrove's windows not titled yet", () => {
  const picker = new StandInWindow(42);
  const main = new StandInWindow(42, "Kestrove");
  const methods = legacyExtension([main, picker], 42);
  const invocation = {
    get_sender: () => ":1.7",
    return_value() { this.answered = true; },
    return_dbus_error(name) { this.refused = name; },
  };
  methods.PlaceWindowAsync(["Picker", -200, 12], invocation);
  assert.ok(invocation.answered, invocation.refused);
  picker.title = "Picker";
  picker.emit("shown");
  assert.deepEqual(picker.moves, [[100, 212]]);
  assert.deepEqual(main.moves, []);
});

test("both builds publish the same object and method the program asks", () => {
  const sources = ["gnome-45/extension.js", "gnome-43/extension.js"].map((file) =>
    readFileSync(new URL(file, folder), "utf8"));
  for (const source of sources) {
    assert.match(source, /const PATH = '\/com\/plumhallow\/Kestrove\/GnomeFocus';/);
    assert.match(source, /<interface name="com\.plumhallow\.Kestrove\.GnomeFocus">/);
    assert.match(source, /<method name="Focus">\s*<arg type="s" name="app_id" direction="out"\/>\s*<arg type="u" name="pid" direction="out"\/>/);
    assert.match(source, /<method name="ClipboardText">\s*<arg type="u" name="limit" direction="in"\/>\s*<arg type="u" name="wait_ms" direction="in"\/>\s*<arg type="s" name="text" direction="out"\/>/);
    assert.match(source, /ClipboardTextAsync\(\[limit, waitMs\], invocation\) \{\s*whenKestrove\(invocation,/);
    assert.match(source, /const OWNER_SILENT = 'com\.plumhallow\.Kestrove\.GnomeFocus\.Error\.OwnerSilent';/);
    assert.match(source, /<method name="PlaceWindow">\s*<arg type="s" name="title_start" direction="in"\/>\s*<arg type="i" name="offset_x" direction="in"\/>\s*<arg type="i" name="offset_y" direction="in"\/>/);
    assert.match(source, /PlaceWindowAsync\(\[titleStart, offsetX, offsetY\], invocation\) \{\s*whenKestrove\(invocation,/);
  }
  const [modern, legacy] = ["gnome-45", "gnome-43"].map((build) =>
    JSON.parse(readFileSync(new URL(`${build}/metadata.json`, folder), "utf8")));
  assert.equal(modern.uuid, legacy.uuid);
  assert.deepEqual([...legacy["shell-version"], ...modern["shell-version"]].slice(0, 3), ["43", "44", "45"]);
});
