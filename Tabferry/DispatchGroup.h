#pragma once

#include <functional>
#include <mutex>

namespace tabferry {

// Runs work somewhere else, later or at once.
using WorkQueue = std::function<void(std::function<void()>)>;

// Counts outstanding answers and hands one piece of work to a queue when the count falls to zero
// after the work was registered (or at once when nothing is outstanding then).
class DispatchGroup {
public:
    void enter();
    void leave();
    void notify(const WorkQueue& queue, std::function<void()> work);

private:
    std::mutex mutex_;
    long outstanding_ = 0;
    WorkQueue queue_;
    std::function<void()> work_;
};

} // namespace tabferry
