#pragma once

// What the extension uses of Safari. Every call answers through its completion, which may run on any
// thread, possibly in parallel with others, or never.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tabferry {

struct PageProperties {
    bool usesPrivateBrowsing = false;
    std::optional<std::string> url; // absolute URL text
    std::optional<std::string> title;
};

class SafariPage {
public:
    virtual ~SafariPage() = default;
    // None when Safari has no properties for the page.
    virtual void getPageProperties(std::function<void(std::optional<PageProperties>)> completion) = 0;
};

class SafariTab {
public:
    virtual ~SafariTab() = default;
    // None when the tab shows no page.
    virtual void getActivePage(std::function<void(std::shared_ptr<SafariPage>)> completion) = 0;
    // Returns at once; Safari confirms nothing.
    virtual void close() = 0;
    // Makes the tab the active tab of its window, then calls back.
    virtual void activate(std::function<void()> completion) = 0;
};

class SafariWindow {
public:
    virtual ~SafariWindow() = default;
    // The window's tabs in Safari's order.
    virtual void getAllTabs(std::function<void(std::vector<std::shared_ptr<SafariTab>>)> completion) = 0;
};

class SafariApplication {
public:
    virtual ~SafariApplication() = default;
    // Every window in Safari's order.
    virtual void
    getAllWindows(std::function<void(std::vector<std::shared_ptr<SafariWindow>>)> completion) = 0;
};

} // namespace tabferry
