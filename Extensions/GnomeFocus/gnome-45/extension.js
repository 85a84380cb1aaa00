// Tells Kestrove which application's window has focus: the focused window's application id and
// process id, on the Shell's own session-bus connection. Nothing else of the window leaves the Shell.
import Gio from 'gi://Gio';
import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {focusRecord} from './focusRecord.js';

const PATH = '/com/plumhallow/Kestrove/GnomeFocus';
const INTERFACE = `<node>
  <interface name="com.plumhallow.Kestrove.GnomeFocus">
    <method name="Focus">
      <arg type="s" name="app_id" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
    </method>
  </interface>
</node>`;

export default class KestroveFocusExtension extends Extension {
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
        this._published?.unexport();
        this._published = null;
    }
}
