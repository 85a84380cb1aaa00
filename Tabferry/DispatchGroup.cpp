#include "Tabferry/DispatchGroup.h"

#include <utility>

namespace tabferry {

void DispatchGroup::enter() {
    std::lock_guard guard(mutex_);
    ++outstanding_;
}

void DispatchGroup::leave() {
    WorkQueue queue;
    std::function<void()> work;
    {
        std::lock_guard guard(mutex_);
        if (outstanding_ > 0)
            --outstanding_;
        if (outstanding_ > 0 || !work_)
            return;
        queue = std::move(queue_);
        work = std::move(work_);
        queue_ = nullptr;
        work_ = nullptr;
    }
    queue(std::move(work));
}

void DispatchGroup::notify(const WorkQueue& queue, std::function<void()> work) {
    {
        std::lock_guard guard(mutex_);
        if (outstanding_ > 0) {
            queue_ = queue;
            work_ = std::move(work);
            return;
        }
    }
    queue(std::move(work));
}

} // namespace tabferry
