/*
 * Starts an Xvfb child and learns its display number through a pipe, and runs other programs to
 * completion with their standard output captured. Both set up the child's descriptors with spawn
 * file actions and then close their own copy of the write end, so that the pipe reports end of
 * file once no process holds it. A constructor that fails leaves name_ empty and the cause in
 * reason_.
 */
#include "VirtualDisplay.h"

#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrove::testing {

namespace {

using namespace std::chrono;

// pread with explicit offsets reads from the start: the child's stderr shares this descriptor's
// file offset, which its writes have moved on.
std::string contents(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

} // namespace

std::string VirtualDisplay::nameForRestarts() {
    // Gives 2000 to 21999; process 45678 gets :7678.
    return ":" + std::to_string(2000 + getpid() % 20000);
}

VirtualDisplay::VirtualDisplay(const std::string& name) {
    int fds[2];
    if (pipe(fds) != 0) {
        reason_ = "no pipe";
        return;
    }
    // What the server says goes to memory, for the failure message should it not come up.
    const int log = memfd_create("xvfb-log", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (log >= 0) {
        posix_spawn_file_actions_adddup2(&actions, log, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<std::string> arguments{"Xvfb"};
    if (!name.empty())
        arguments.push_back(name);
    // -displayfd takes the pipe's write end by number, which works because pipe() sets no
    // close-on-exec flag and the child inherits it under the same number.
    arguments.insert(
        arguments.end(),
        {"-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
    pid_ = spawnChild(arguments, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (!pid_) {
        close(fds[0]);
        if (log >= 0)
            close(log);
        installed_ = false;
        reason_ = "Xvfb is not installed";
        return;
    }
    // Xvfb writes its display number once it accepts connections; on a machine this busy that can
    // take seconds.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = steady_clock::now() + 30s;
    // Reads byte by byte up to the newline: "57\n" becomes :57. A server that exits closes the
    // pipe, read returns 0 and the wait ends early; the 100 ms poll lets the deadline be checked
    // while nothing arrives.
    while (steady_clock::now() < deadline) {
        if (poll(&p, 1, 100) > 0) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n')
                break;
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty()) {
        stopChild(pid_);
        pid_ = 0;
        reason_ = "Xvfb" + (name.empty() ? std::string() : " on " + name) +
                  " did not report a display; it said:\n" +
                  (log >= 0 ? contents(log) : std::string("(no log)"));
    } else {
        name_ = ":" + number;
    }
    if (log >= 0)
        close(log);
}

VirtualDisplay::~VirtualDisplay() {
    stopChild(pid_);
}

ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& setEnvironment,
                         const std::vector<std::string>& unsetEnvironment) {
    ProgramResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = spawnChild(arguments, setEnvironment, &actions, unsetEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid) {
        char buffer[4096];
        ssize_t n;
        // Drained before waitpid: a program that writes more than the pipe holds would block, and
        // waiting for it first would never end.
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (!pid)
        return result;
    int status = 0;
    // A program ended by a signal did not exit in this sense, so status stays -1 while its output
    // is kept.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

} // namespace kestrove::testing
