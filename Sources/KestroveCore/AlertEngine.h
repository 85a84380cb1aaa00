#pragma once

#include "KestroveCore/ISO8601.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace kestrove {

class ArchiveStore;

namespace platform {
class Clock;
} // namespace platform

// The user's attention caps. Stored as JSON under "alerts.config".
struct AlertConfig {
    bool enabled = false;
    std::int64_t dailyMinutes = 0;
    std::int64_t streakMinutes = 0;
    std::int64_t agentMinutes = 0;
    std::map<std::string, std::int64_t> siteCaps; // site → minutes per local day

    bool operator==(const AlertConfig&) const = default;

    std::string toJSON() const; // throws when a site is not valid UTF-8
    // All five keys with their types, or none: there is no partial reading.
    static std::optional<AlertConfig> fromJSON(const std::string& text);
};

// Checks the caps against the focus table and hands each reached cap's notice to the delivery hook
// at most once per local day and cap.
class AlertEngine {
public:
    // The least number of distinct pages in a suspected agent-driven run.
    static constexpr std::int64_t suspicionMinURLs = 3;
    // Active seconds per wall second below which such a run counts.
    static constexpr double suspicionInputRatio = 0.05;

    // Tells the time by the clock given; none means the system's.
    AlertEngine(ArchiveStore& store, std::shared_ptr<platform::Clock> clock);
    AlertEngine(const AlertEngine&) = delete;
    AlertEngine& operator=(const AlertEngine&) = delete;

    ArchiveStore& store;

    // The stored configuration, or the defaults when it is missing or unreadable. Read afresh each call.
    AlertConfig config();
    // Stores the configuration; nothing is written when it cannot be encoded. The fired state stays.
    void saveConfig(const AlertConfig& config);

    // Delivers the notices now due. Never throws; returns at once while another evaluation runs.
    void evaluate(Date now);
    // Wall seconds of the local day ("yyyy-MM-dd") that look driven by an agent rather than the user.
    double suspectedAgentSeconds(const std::string& day);

    // The delivery hook, called with (title, body) on the evaluating thread outside every lock.
    // Replace it before evaluations begin.
    std::function<void(const std::string&, const std::string&)> deliver = [](const std::string&,
                                                                             const std::string&) {};

private:
    struct Streak {
        std::int64_t id;
        std::string label;
        double seconds;
    };

    void loadFired();
    void persistFired(); // with lock_ held
    std::optional<Streak> currentStreak(Date now);

    std::shared_ptr<platform::Clock> clock_;
    std::mutex lock_;
    std::string firedDay_;
    std::set<std::string> fired_;
    bool evaluating_ = false;
};

} // namespace kestrove
