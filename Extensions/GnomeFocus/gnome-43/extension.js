// Tells Kestrove which application's window has focus: the focused window's application id and
// process id, on the Shell's own session-bus connection. Nothing else of the window leaves the Shell.
// The clipboard's text, which GNOME shows no program in the background, and the pointer with the
// moving of Kestrove's own windows, which GNOME lets no client do, serve Kestrove alone.
/* exported init */
const {Gio, GLib, Shell} = imports.gi;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const {installedProgram, readClipboard} = Me.imports.clipboard;
const {focusRecord, isKestroveProgram} = Me.imports.focusRecord;
const {moveWhenShown} = Me.imports.windowPlacement;

const PATH = '/com/plumhallow/Kestrove/GnomeFocus';
const OWNER_SILENT = 'com.plumhallow.Kestrove.GnomeFocus.Error.OwnerSilent';
const INTERFACE = `<node>
  <interface name="com.plumhallow.Kestrove.GnomeFocus">
    <method name="Focus">
      <arg type="s" name="app_id" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
    </method>
    <method name="ClipboardText">
      <arg type="u" name="limit" direction="in"/>
      <arg type="u" name="wait_ms" direction="in"/>
      <arg type="s" name="text" direction="out"/>
    </method>
    <method name="Pointer">
      <arg type="i" name="x" direction="out"/>
      <arg type="i" name="y" direction="out"/>
      <arg type="i" name="area_x" direction="out"/>
      <arg type="i" name="area_y" direction="out"/>
      <arg type="i" name="area_width" direction="out"/>
      <arg type="i" name="area_height" direction="out"/>
    </method>
    <method name="MoveWindow">
      <arg type="s" name="title" direction="in"/>
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
  </interface>
</node>`;

// Runs the answer only for a caller of this user running Kestrove's program; others are refused.
function whenKestrove(invocation, answer) {
    Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
        'GetConnectionCredentials', new GLib.Variant('(s)', [invocation.get_sender()]),
        new GLib.VariantType('(a{sv})'), Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
            let known = false;
            let pid = 0;
            try {
                const [credentials] = bus.call_finish(result).deepUnpack();
                pid = credentials.ProcessID ? credentials.ProcessID.deepUnpack() : 0;
                const uid = credentials.UnixUserID ? credentials.UnixUserID.deepUnpack() : -1;
                known = pid > 0 && uid === new Gio.Credentials().get_unix_user() &&
                    isKestroveProgram(GLib.file_read_link(`/proc/${pid}/exe`), installedProgram());
            } catch (e) {
                known = false;
            }
            if (known) {
                answer(pid);
            } else {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied', 'Only Kestrove may ask this');
            }
        });
}

// The Shell as moveWhenShown sees it.
const shell = {
    windows: () => global.get_window_actors().map(actor => actor.meta_window),
    get display() {
        return global.display;
    },
    after: (seconds, run) => GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, seconds, () => {
        run();
        return GLib.SOURCE_REMOVE;
    }),
};

class KestroveFocusExtension {
    enable() {
        this._published = Gio.DBusExportedObject.wrapJSObject(INTERFACE, {
            Focus() {
                const record = focusRecord(global.display.focus_window, Shell.WindowTracker.get_default());
                return [record.appId, record.pid];
            },
            // Where the pointer is, and the work area of the monitor it is on.
            PointerAsync(parameters, invocation) {
                whenKestrove(invocation, () => {
                    const [x, y] = global.get_pointer();
                    const area = Main.layoutManager.getWorkAreaForMonitor(global.display.get_current_monitor());
                    invocation.return_value(new GLib.Variant('(iiiiii)', [x, y, area.x, area.y, area.width, area.height]));
                });
            },
            // Moves the caller's window of that title there, now and once it is first drawn (Mutter
            // places a new window as it maps it).
            MoveWindowAsync([title, x, y], invocation) {
                whenKestrove(invocation, pid => {
                    moveWhenShown(shell, pid, title, x, y);
                    invocation.return_value(null);
                });
            },
            // The clipboard's text up to the caller's limit; an owner silent past the caller's wait is
            // said as such, before the caller stops waiting.
            ClipboardTextAsync([limit, waitMs], invocation) {
                whenKestrove(invocation, () => {
                    readClipboard(limit, waitMs, text => invocation.return_value(new GLib.Variant('(s)', [text])),
                        () => invocation.return_dbus_error(OWNER_SILENT, 'The clipboard\'s owner handed nothing over'));
                });
            },
        });
        this._published.export(Gio.DBus.session, PATH);
    }

    disable() {
        if (this._published) {
            this._published.unexport();
        }
        this._published = null;
    }
}

function init() {
    return new KestroveFocusExtension();
}
