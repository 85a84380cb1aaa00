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

// A path with every symbolic link in it resolved, as the kernel names a running program's file;
// `readLink` answers a link's target and null for anything else. Null for a loop of links.
function realPath(path, readLink) {
    let rest = path.split('/').filter(part => part && part !== '.');
    let resolved = '';
    let links = 0;
    while (rest.length > 0) {
        const part = rest.shift();
        if (part === '..') {
            resolved = resolved.slice(0, resolved.lastIndexOf('/'));
            continue;
        }
        const target = readLink(`${resolved}/${part}`);
        if (target === null) {
            resolved = `${resolved}/${part}`;
            continue;
        }
        if (++links > 40) {
            return null;
        }
        if (target.startsWith('/')) {
            resolved = '';
        }
        rest = [...target.split('/').filter(step => step && step !== '.'), ...rest];
    }
    return resolved || '/';
}

// Kestrove's program as its launcher starts it: `kestrove-app` in the launcher's own folder, each
// resolved as the kernel names a running program's file. Null without an absolute launcher.
function programBeside(launcher, readLink) {
    if (!launcher || !launcher.startsWith('/')) {
        return null;
    }
    const real = realPath(launcher, readLink);
    return real ? realPath(`${real.slice(0, real.lastIndexOf('/'))}/kestrove-app`, readLink) : null;
}

// Whether a process running this file (as /proc/<pid>/exe names it) runs Kestrove's program, whose
// real path is `program`, also once an update has replaced the file. Its name proves nothing: any
// program can be copied under it.
function isKestroveProgram(executable, program) {
    if (!executable || !program) {
        return false;
    }
    return executable.replace(/ \(deleted\)$/, '') === program;
}
