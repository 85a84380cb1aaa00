#pragma once

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace kestrove::testing {

// A process out of descriptors: every one left is taken, under a limit lowered to at most 4096 so the
// taking is quick. They and the limit come back with giveBack() or at the end of the scope, so a test
// that fails half-way leaves the rest of the program its descriptors.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        lowered_ = getrlimit(RLIMIT_NOFILE, &original_) == 0;
        rlimit lowered = original_;
        lowered.rlim_cur = std::min<rlim_t>(original_.rlim_cur, 4096);
        lowered_ = lowered_ && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
        error_ = errno;
    }
    ~DescriptorsTaken() { giveBack(); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    // Whether the limit was lowered; the errno of the open that found none left (EMFILE when all went).
    bool lowered() const { return lowered_; }
    int error() const { return error_; }

    void giveBack() {
        for (int fd : held_)
            ::close(fd);
        held_.clear();
        if (lowered_)
            setrlimit(RLIMIT_NOFILE, &original_);
        lowered_ = false;
    }

private:
    rlimit original_{};
    bool lowered_ = false;
    int error_ = 0;
    std::vector<int> held_;
};

} // namespace kestrove::testing
