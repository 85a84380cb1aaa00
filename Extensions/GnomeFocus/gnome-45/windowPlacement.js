// Places Kestrove's window whose title begins so at the pointer, once Mutter has placed it. Mutter
// places a window as it first shows it, and a new window gets its title only after it is created:
// the window is moved now when it is there, and once it is shown. The pointer and the work area are
// read as the window is moved, so however late the Shell gets to the request, the window lands
// where the pointer is. Only the beginning of the title is matched: a toolkit cuts a long title.
// `shell`: windows() lists the Shell's windows, display tells of new ones, pointer() and workArea()
// where the pointer is and the work area of its monitor, after(seconds, run) runs later.

// The frame's top-left at the pointer plus the offset, kept inside the area; its top edge wins when
// the frame is taller than the area.
export function placement(pointer, area, frame, offset) {
    let x = pointer.x + offset.x;
    x = Math.max(x, area.x);
    x = Math.min(x, area.x + area.width - frame.width);
    let y = pointer.y + offset.y;
    y = Math.min(y, area.y + area.height - frame.height);
    y = Math.max(y, area.y);
    return {x, y};
}

export function moveWhenShown(shell, pid, titleStart, offset) {
    const ours = window => window.get_pid() === pid;
    const titled = window => titleStart.length > 0 && (window.get_title() || '').startsWith(titleStart);
    const move = window => {
        const frame = window.get_frame_rect();
        const to = placement(shell.pointer(), shell.workArea(), frame, offset);
        window.move_frame(true, to.x, to.y);
    };
    const watch = window => {
        if (titled(window)) {
            move(window);
        }
        const shown = window.connect('shown', () => {
            window.disconnect(shown);
            if (titled(window)) {
                move(window);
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
