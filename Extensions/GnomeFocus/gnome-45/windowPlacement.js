// Moves Kestrove's window of a title to a place once Mutter has placed it. Mutter places a window as
// it first shows it, and a new window gets its title only after it is created: the window is moved
// now when it is there, and once it is shown. `shell`: windows() lists the Shell's windows, display
// tells of new ones, after(seconds, run) runs later.
export function moveWhenShown(shell, pid, title, x, y) {
    const ours = window => window.get_pid() === pid;
    const titled = window => window.get_title() === title;
    const watch = window => {
        if (titled(window)) {
            window.move_frame(true, x, y);
        }
        const shown = window.connect('shown', () => {
            window.disconnect(shown);
            if (titled(window)) {
                window.move_frame(true, x, y);
            }
        });
    };
    const windows = shell.windows().filter(ours);
    const present = windows.filter(titled);
    if (present.length > 0) {
        present.forEach(watch);
        return;
    }
    // Created already but not titled yet: it may be the one, once it shows.
    windows.filter(window => !window.get_title()).forEach(watch);
    const created = shell.display.connect('window-created', (display, window) => {
        if (ours(window)) {
            watch(window);
        }
    });
    shell.after(5, () => shell.display.disconnect(created));
}
