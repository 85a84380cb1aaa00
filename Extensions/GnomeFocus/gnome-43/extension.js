// Tells Kestrove which application's window has focus: the focused window's application id and
// process id, on the Shell's own session-bus connection. Nothing else of the window leaves the Shell.
/* exported init */
const {Gio, Shell} = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const {focusRecord} = Me.imports.focusRecord;

const PATH = '/com/plumhallow/Kestrove/GnomeFocus';
const INTERFACE = `<node>
  <interface name="com.plumhallow.Kestrove.GnomeFocus">
    <method name="Focus">
      <arg type="s" name="app_id" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
    </method>
  </interface>
</node>`;

class KestroveFocusExtension {
    enable() {
        this._published = Gio.DBusExportedObject.wrapJSObject(INTERFACE, {
            Focus() {
                const record = focusRecord(global.display.focus_window, Shell.WindowTracker.get_default());
                return [record.appId, record.pid];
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
