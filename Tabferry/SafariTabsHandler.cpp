#include "Tabferry/SafariTabsHandler.h"

#include "KestroveCore/JsonFields.h"
#include "Tabferry/AtomicFile.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace tabferry {

using kestrove::SafariTabActionResult;
using kestrove::SafariTabEntry;
using kestrove::SafariTabSnapshot;
namespace SafariTabWire = kestrove::SafariTabWire;
using nlohmann::json;

namespace {

// A regular tab as the scan finds it, before numbering.
struct FoundTab {
    std::size_t windowPosition = 0;
    std::size_t tabPosition = 0;
    std::shared_ptr<SafariTab> tab;
    std::string url;
    std::string title;
};

struct FoundTabs {
    std::mutex lock;
    std::vector<FoundTab> tabs;
};

std::optional<std::string> stringValue(const json& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Whole numbers only; a Boolean, a string or a fraction is the wrong type.
std::optional<std::int64_t> integerValue(const json& info, const char* key) {
    try {
        return kestrove::json_fields::requiredInteger(info, key);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace

SafariTabsHandler::SafariTabsHandler(Host host) {
    if (!host.now)
        host.now = [] { return std::chrono::system_clock::now(); };
    if (!host.utility) {
        host.utility = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    }
    host_ = std::make_shared<const Host>(std::move(host));
}

void SafariTabsHandler::messageReceivedFromContainingApp(const std::string& name,
                                                         const std::optional<json>& userInfo) {
    const bool action = name == "close" || name == "focus";
    if (name != "inventory" && !action)
        return;
    if (!userInfo || !userInfo->is_object() || userInfo->empty())
        return;
    const json& info = *userInfo;
    Context host = host_;

    if (!action) {
        auto requestID = stringValue(info, "requestID");
        if (!requestID)
            return;
        scan(host, [host, id = *requestID](std::vector<ScannedTab> tabs) { collect(host, id, tabs); });
        return;
    }

    auto window = integerValue(info, "window");
    if (!window)
        return;
    auto index = integerValue(info, "index");
    if (!index)
        return;
    auto url = stringValue(info, "url");
    if (!url)
        return;
    auto requestID = stringValue(info, "requestID");
    if (!requestID)
        return;
    if (*window <= 0 || *index <= 0) {
        finishAction(host, *requestID, false);
        return;
    }
    scan(host,
         [host, name, w = *window, i = *index, u = *url, id = *requestID](std::vector<ScannedTab> tabs) {
             operate(host, name, w, i, u, id, tabs);
         });
}

void SafariTabsHandler::scan(const Context& host, std::function<void(std::vector<ScannedTab>)> completion) {
    host->safari->getAllWindows(
        [host, completion = std::move(completion)](std::vector<std::shared_ptr<SafariWindow>> windows) {
            auto windowGroup = std::make_shared<DispatchGroup>();
            auto found = std::make_shared<FoundTabs>();
            for (std::size_t w = 0; w < windows.size(); ++w) {
                windowGroup->enter();
                windows[w]->getAllTabs([host, windowGroup, found, w](
                                           std::vector<std::shared_ptr<SafariTab>> tabs) {
                    auto tabGroup = std::make_shared<DispatchGroup>();
                    for (std::size_t t = 0; t < tabs.size(); ++t) {
                        tabGroup->enter();
                        auto tab = tabs[t];
                        tab->getActivePage([tabGroup, found, tab, w, t](std::shared_ptr<SafariPage> page) {
                            if (!page) {
                                tabGroup->leave();
                                return;
                            }
                            page->getPageProperties([tabGroup, found, tab, w, t](
                                                        std::optional<PageProperties> p) {
                                if (p && !p->usesPrivateBrowsing) {
                                    auto entry = SafariTabWire::regularEntry(static_cast<std::int64_t>(w) + 1,
                                                                             static_cast<std::int64_t>(t) + 1,
                                                                             false,
                                                                             p->url,
                                                                             p->title);
                                    if (entry) {
                                        std::lock_guard guard(found->lock);
                                        found->tabs.push_back({w, t, tab, entry->url, entry->title});
                                    }
                                }
                                tabGroup->leave();
                            });
                        });
                    }
                    tabGroup->notify(host->utility, [windowGroup] { windowGroup->leave(); });
                });
            }
            windowGroup->notify(host->utility, [found, completion] {
                std::vector<FoundTab> sorted;
                {
                    std::lock_guard guard(found->lock);
                    sorted = found->tabs;
                }
                std::sort(sorted.begin(), sorted.end(), [](const FoundTab& a, const FoundTab& b) {
                    if (a.windowPosition != b.windowPosition)
                        return a.windowPosition < b.windowPosition;
                    return a.tabPosition < b.tabPosition;
                });
                // Numbers are positions among the regular tabs, so windows and tabs that share nothing
                // leave no gaps, and the next scan names the same tab the same way.
                std::vector<ScannedTab> scanned;
                scanned.reserve(sorted.size());
                std::int64_t windowNumber = 0;
                std::int64_t tabNumber = 0;
                std::optional<std::size_t> lastWindow;
                for (auto& tab : sorted) {
                    if (lastWindow != tab.windowPosition) {
                        lastWindow = tab.windowPosition;
                        ++windowNumber;
                        tabNumber = 0;
                    }
                    ++tabNumber;
                    scanned.push_back({SafariTabEntry{windowNumber, tabNumber, tab.url, tab.title}, tab.tab});
                }
                completion(std::move(scanned));
            });
        });
}

void SafariTabsHandler::collect(const Context& host,
                                const std::string& requestID,
                                const std::vector<ScannedTab>& tabs) {
    SafariTabSnapshot snapshot{requestID, host->now(), {}};
    snapshot.tabs.reserve(tabs.size());
    for (const auto& tab : tabs)
        snapshot.tabs.push_back(tab.entry);
    if (!host->containerURL)
        return;
    auto container = host->containerURL(SafariTabWire::groupID);
    if (!container)
        return;
    std::string bytes;
    try {
        bytes = SafariTabWire::encode(snapshot);
    } catch (const std::exception&) {
        return;
    }
    writeAtomically(*container / std::string(SafariTabWire::fileName), bytes);
}

void SafariTabsHandler::operate(const Context& host,
                                const std::string& name,
                                std::int64_t window,
                                std::int64_t index,
                                const std::string& expectedURL,
                                const std::string& requestID,
                                const std::vector<ScannedTab>& tabs) {
    auto match = std::find_if(tabs.begin(), tabs.end(), [&](const ScannedTab& tab) {
        return tab.entry.window == window && tab.entry.index == index && tab.entry.url == expectedURL;
    });
    if (match == tabs.end()) {
        finishAction(host, requestID, false);
        return;
    }
    if (name == "close") {
        match->tab->close();
        finishAction(host, requestID, true);
        return;
    }
    match->tab->activate([host, requestID] { finishAction(host, requestID, true); });
}

void SafariTabsHandler::finishAction(const Context& host, const std::string& requestID, bool applied) {
    if (!host->containerURL)
        return;
    auto container = host->containerURL(SafariTabWire::groupID);
    if (!container)
        return;
    // The id becomes part of a path: anything but UUID text gets no file.
    auto fileName = SafariTabWire::actionFileName(requestID);
    if (!fileName)
        return;
    std::string bytes;
    try {
        bytes = SafariTabWire::encode(SafariTabActionResult{requestID, applied});
    } catch (const std::exception&) {
        return;
    }
    writeAtomically(*container / *fileName, bytes);
}

} // namespace tabferry
