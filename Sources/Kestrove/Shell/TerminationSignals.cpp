/*
 * Carries a signal from its handler to the Qt event loop through a pipe: the handler writes a
 * byte, the notifier sees the read end become readable, and drain() empties it and emits
 * requested().
 */
#include "Kestrove/Shell/TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kestrove {

namespace {

int writeEnd = -1;
TerminationSignals* installed = nullptr;

// Only async-signal-safe work here: one byte into the pipe, read on the main thread.
void onSignal(int) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals* TerminationSignals::install() {
    if (installed) {
        return installed;
    }
    int ends[2];
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the loop in drain()
    // ends once the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    // Set before sigaction(), since the handler may run right after it.
    writeEnd = ends[1];
    installed = new TerminationSignals(ends[0]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
    return installed;
}

TerminationSignals::TerminationSignals(int readEnd)
    : readEnd_(readEnd), notifier_(new QSocketNotifier(readEnd, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

void TerminationSignals::drain() {
    char bytes[64];
    bool any = false;
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {
        any = true;
    }
    // Signals that pile up are merged: three bytes waiting give one requested().
    if (any) {
        emit requested();
    }
}

} // namespace kestrove
