#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrove::testing {

// An Xvfb server on a display number it picks itself among the free ones, or on the given display
// (":N"); stopped with the object.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& name = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // A display number for a test that stops its server and starts it again on the same number:
    // far above those the servers of other tests pick for themselves (the lowest free ones), so none
    // takes it while it is free. Distinct per process.
    static std::string nameForRestarts();

    bool ok() const { return !name_.empty(); }
    // False only when there is no Xvfb to start: the one reason a test may skip instead of failing.
    bool installed() const { return installed_; }
    // ":N"
    const std::string& name() const { return name_; }
    // Why the server is not there, with what it said before it went.
    const std::string& reason() const { return reason_; }

private:
    pid_t pid_ = 0;
    bool installed_ = true;
    std::string name_;
    std::string reason_;
};

struct ProgramResult {
    int status = -1; // the exit status; -1 when the program could not be started or did not exit
    std::string output;
};

// Runs a program from an argument list and waits for it, with "NAME=value" entries set and the
// named variables removed from the environment; standard output is collected.
ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& setEnvironment = {},
                         const std::vector<std::string>& unsetEnvironment = {});

} // namespace kestrove::testing
