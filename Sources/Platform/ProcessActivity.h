#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kestrove::platform {

// A declared long-running activity that asks the system not to throttle the process's timers while
// it has no visible window. Linux does not throttle background timers, so holding one changes
// nothing there; the token only records that an activity is held.
class ProcessActivity {
public:
    // User-initiated work that still lets the system sleep when idle.
    static constexpr std::uint64_t userInitiatedAllowingIdleSystemSleep = 0xEFFFFF;

    ProcessActivity(std::uint64_t options, std::string reason)
        : options_(options), reason_(std::move(reason)) {
        held_.fetch_add(1);
    }
    ~ProcessActivity() { held_.fetch_sub(1); }
    ProcessActivity(const ProcessActivity&) = delete;
    ProcessActivity& operator=(const ProcessActivity&) = delete;

    std::uint64_t options() const { return options_; }
    const std::string& reason() const { return reason_; }
    // Activities held by the process right now.
    static int held() { return held_.load(); }

private:
    std::uint64_t options_;
    std::string reason_;
    static inline std::atomic<int> held_{0};
};

} // namespace kestrove::platform
