#pragma once

#include "KestroveCore/SafariTabWire.h"
#include "Tabferry/DispatchGroup.h"
#include "Tabferry/Safari.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabferry {

// Answers the application's tab requests by scanning Safari and writing the answer file into the
// shared container. Nothing is answered through the message itself, and no file is ever deleted.
class SafariTabsHandler {
public:
    // What the handler reaches outside itself.
    struct Host {
        std::shared_ptr<SafariApplication> safari;
        // The application group's shared folder; none when the group has none.
        std::function<std::optional<std::filesystem::path>(std::string_view groupID)> containerURL;
        // The wall clock for capture times.
        std::function<std::chrono::system_clock::time_point()> now;
        // Where the end of a scan and the answers after it run.
        WorkQueue utility;
    };

    explicit SafariTabsHandler(Host host);

    // One message from the application; userInfo is none when the message carried no dictionary.
    void messageReceivedFromContainingApp(const std::string& name,
                                          const std::optional<nlohmann::json>& userInfo);

private:
    struct ScannedTab {
        kestrove::SafariTabEntry entry;
        std::shared_ptr<SafariTab> tab;
    };
    using Context = std::shared_ptr<const Host>;

    // Calls the completion once with the regular tabs, numbered by their positions among the regular
    // tabs; never when Safari leaves a request unanswered.
    static void scan(const Context& host, std::function<void(std::vector<ScannedTab>)> completion);
    static void
    collect(const Context& host, const std::string& requestID, const std::vector<ScannedTab>& tabs);
    static void operate(const Context& host,
                        const std::string& name,
                        std::int64_t window,
                        std::int64_t index,
                        const std::string& expectedURL,
                        const std::string& requestID,
                        const std::vector<ScannedTab>& tabs);
    static void finishAction(const Context& host, const std::string& requestID, bool applied);

    Context host_;
};

} // namespace tabferry
