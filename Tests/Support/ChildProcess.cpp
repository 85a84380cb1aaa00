/*
 * Starts programs through posix_spawnp with an adjusted environment, and ends them with SIGTERM,
 * then SIGKILL if needed. The pid from spawnChild goes to stopChild, which also collects the exit
 * status.
 */
#include "ChildProcess.h"

#include <csignal>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace kestrove::testing {

pid_t spawnChild(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& extraEnvironment,
                 posix_spawn_file_actions_t* actions,
                 const std::vector<std::string>& unset) {
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The extra entries go in first and inherited ones of the same name are skipped, so
    // "HOME=/tmp/a" here drops an inherited "HOME=/Users/b".
    std::vector<std::string> envStrings(extraEnvironment);
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool removed = false;
        for (const auto& u : unset)
            removed = removed || u == name;
        for (const auto& s : extraEnvironment)
            removed = removed || s.substr(0, s.find('=')) == name;
        if (!removed)
            envStrings.push_back(entry);
    }
    // These pointers refer into envStrings, so they are taken only once it has stopped growing.
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return 0;
    return pid;
}

void stopChild(pid_t pid, std::chrono::milliseconds grace) {
    // Covers the 0 of a failed start; kill(0, ...) would signal this process's own group.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        // Ended, or not ours to wait for any more.
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace kestrove::testing
