#pragma once

#include "FakeSafariExtensions.h"
#include "SimulatedSafari.h"
#include "Tabferry/SafariTabsHandler.h"

#include <memory>

namespace kestrove::testing {

// The Safari extension running inside the test over a simulated Safari: the bridge's messages go to
// its handler, which answers into the same container folder the bridge polls.
class InProcessTabferry : public FakeSafariExtensions {
public:
    InProcessTabferry(std::filesystem::path folder,
                      std::function<std::chrono::system_clock::time_point()> now,
                      tabferry::testing::SimulatedSafari::Delivery delivery =
                          tabferry::testing::SimulatedSafari::Delivery::immediate)
        : safari(std::make_shared<tabferry::testing::SimulatedSafari>(delivery)) {
        container = folder;
        tabferry::SafariTabsHandler::Host host;
        host.safari = safari;
        host.containerURL = [folder](std::string_view) -> std::optional<std::filesystem::path> {
            return folder;
        };
        host.now = std::move(now);
        host.utility = [](std::function<void()> work) { work(); };
        handler = std::make_shared<tabferry::SafariTabsHandler>(std::move(host));
        onMessage = [handler = handler](const Message& message) {
            handler->messageReceivedFromContainingApp(message.name, message.userInfo);
        };
    }
    ~InProcessTabferry() override { safari->joinThreads(); }

    std::shared_ptr<tabferry::testing::SimulatedSafari> safari;
    std::shared_ptr<tabferry::SafariTabsHandler> handler;
};

} // namespace kestrove::testing
