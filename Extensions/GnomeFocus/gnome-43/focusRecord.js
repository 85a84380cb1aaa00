// What the extension publishes of the focused window: its application id and its process id, never
// its title. An application id is the desktop entry's name without ".desktop"; a window the Shell
// knows no desktop entry for is named by its Wayland application id or window class.
function focusRecord(window, tracker) {
    if (!window) {
        return {appId: '', pid: 0};
    }
    let appId = '';
    const app = tracker ? tracker.get_window_app(window) : null;
    const id = app ? app.get_id() : null;
    // The Shell names windows without a desktop entry "window:<n>", which identifies nothing.
    if (id && !id.startsWith('window:')) {
        appId = id.endsWith('.desktop') ? id.slice(0, -'.desktop'.length) : id;
    }
    if (!appId) {
        appId = window.get_gtk_application_id() || window.get_wm_class() || '';
    }
    const pid = window.get_pid();
    return {appId, pid: Number.isInteger(pid) && pid > 0 ? pid : 0};
}

// Whether a process running this file is Kestrove's whole program (the launcher hands over to it), also
// once an update has replaced the file.
function isKestroveProgram(executable) {
    const name = (executable || '').replace(/ \(deleted\)$/, '').split('/').pop();
    return name === 'kestrove-app';
}
