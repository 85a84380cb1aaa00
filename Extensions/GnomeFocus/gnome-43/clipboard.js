// The clipboard's text as the Shell reads it for Kestrove, and which program file is Kestrove's.
/* exported installedProgram readClipboard */
const {Gio, GLib, Meta} = imports.gi;
const {programBeside} = imports.misc.extensionUtils.getCurrentExtension().imports.focusRecord;

// The text types asked for, best first, as St.Clipboard asks them.
const TEXT_TYPES = ['text/plain;charset=utf-8', 'UTF8_STRING', 'text/plain', 'STRING'];

function readLink(path) {
    try {
        return GLib.file_read_link(path);
    } catch (e) {
        return null;
    }
}

// The real path of Kestrove's program as the launcher that Kestrove's desktop entry (in the user's
// data folder, where the program and its installer write it) starts it; null without one.
function installedProgram() {
    try {
        const entry = Gio.DesktopAppInfo.new_from_filename(
            GLib.build_filenamev([GLib.get_user_data_dir(), 'applications', 'kestrove.desktop']));
        const launcher = entry ? GLib.find_program_in_path(entry.get_executable()) : null;
        return programBeside(launcher, readLink);
    } catch (e) {
        return null;
    }
}

// Hands `answer` the clipboard's text, read no further than `limit` bytes: a longer text, like none,
// answers ''. An owner that has handed nothing over after `waitMs` is given up on, through `silent`.
function readClipboard(limit, waitMs, answer, silent) {
    const selection = global.display.get_selection();
    const offered = selection.get_mimetypes(Meta.SelectionType.SELECTION_CLIPBOARD);
    const type = TEXT_TYPES.find(each => offered.includes(each));
    if (!type) {
        answer('');
        return;
    }
    const output = Gio.MemoryOutputStream.new_resizable();
    const cancellable = new Gio.Cancellable();
    // Said once: an owner inside the Shell may never hand over, cancelled or not.
    let answered = false;
    const once = say => {
        if (!answered) {
            answered = true;
            say();
        }
    };
    let timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, waitMs, () => {
        timer = 0;
        once(silent);
        cancellable.cancel();
        return GLib.SOURCE_REMOVE;
    });
    selection.transfer_async(Meta.SelectionType.SELECTION_CLIPBOARD, type, limit + 1, output, cancellable,
        (source, result) => {
            if (timer) {
                GLib.source_remove(timer);
                timer = 0;
            }
            try {
                selection.transfer_finish(result);
                output.close(null);
            } catch (e) {
                once(() => answer(''));
                return;
            }
            const bytes = output.steal_as_bytes();
            if (bytes.get_size() > limit) {
                once(() => answer(''));
                return;
            }
            once(() => answer(new TextDecoder().decode(bytes.get_data() || new Uint8Array())));
        });
}
