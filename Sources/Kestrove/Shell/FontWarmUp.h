#pragma once

#include <future>

namespace kestrove {

// Reads the system's font configuration on a background thread while the rest of the start-up
// runs. The first window measures its menu bar's text before it can be shown, and the configuration
// with its caches takes milliseconds to read.
class FontWarmUp {
public:
    FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Call before the first use of a font. A first use while the reading still runs would not wait
    // for it but read the whole configuration a second time, taking a processor from the start.
    void finish();

private:
    std::shared_future<void> done_;
};

} // namespace kestrove
