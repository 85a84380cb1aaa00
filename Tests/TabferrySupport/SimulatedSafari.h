#pragma once

#include "Tabferry/Safari.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tabferry::testing {

// Safari as the extension sees it: windows in order, each with tabs in order, each showing a page or
// none. Answers come at once, when the test releases them, or each on a thread of its own; a page can
// be set never to answer.
class SimulatedSafari : public SafariApplication {
public:
    enum class Delivery { immediate, deferred, threads };

    struct Page {
        bool isPrivate = false;
        std::optional<std::string> url;
        std::optional<std::string> title;
        bool hasProperties = true; // false: Safari answers with no properties
        bool answers = true;       // false: Safari never answers the properties request
    };

    class Window;

    class Tab : public SafariTab, public std::enable_shared_from_this<Tab> {
    public:
        void getActivePage(std::function<void(std::shared_ptr<SafariPage>)> completion) override;
        void close() override;
        void activate(std::function<void()> completion) override;

        // What the page shows now; none for a tab without a page.
        void show(std::optional<Page> page);
        // The user closes the tab in Safari.
        void userCloses();
        bool isClosed() const;
        // What the tab shows now; none once it is closed.
        std::optional<Page> page() const;

    private:
        friend class SimulatedSafari;
        void removeLocked();
        SimulatedSafari* safari_ = nullptr;
        std::weak_ptr<Window> window_;
        std::optional<Page> page_;
        bool closed_ = false;
    };

    class Window : public SafariWindow {
    public:
        void getAllTabs(std::function<void(std::vector<std::shared_ptr<SafariTab>>)> completion) override;

    private:
        friend class SimulatedSafari;
        friend class Tab;
        SimulatedSafari* safari_ = nullptr;
        std::vector<std::shared_ptr<Tab>> tabs_;
        std::shared_ptr<Tab> active_;
    };

    explicit SimulatedSafari(Delivery delivery = Delivery::immediate);
    ~SimulatedSafari() override;

    std::shared_ptr<Window> addWindow();
    std::shared_ptr<Tab> addTab(const std::shared_ptr<Window>& window, std::optional<Page> page);
    std::shared_ptr<Tab> addWebTab(const std::shared_ptr<Window>& window, std::string url, std::string title);

    void getAllWindows(std::function<void(std::vector<std::shared_ptr<SafariWindow>>)> completion) override;

    // Deferred answers: how many wait, and releasing them (answers they lead to are released too).
    std::size_t pendingAnswers();
    // Releases the oldest waiting answer; false when none waits.
    bool answerOne();
    void answerAll();
    // Releases the newest waiting answer first, again and again, so later tabs answer earlier.
    void answerNewestFirst();
    // Waits for every answer running on a thread of its own.
    void joinThreads();

    // The open tabs' URLs, window by window.
    std::vector<std::vector<std::string>> openURLs();
    std::shared_ptr<Tab> activeTab(const std::shared_ptr<Window>& window);
    // Tabs closed and activated through the extension, in order.
    std::vector<std::string> closedURLs();
    std::vector<std::string> activatedURLs();
    int windowRequests();
    // Safari takes close requests but ignores them.
    void ignoreCloses(bool ignore);

private:
    void deliver(std::function<void()> answer);

    Delivery delivery_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Window>> windows_;
    std::deque<std::function<void()>> pending_;
    std::vector<std::thread> threads_;
    std::vector<std::string> closedURLs_;
    std::vector<std::string> activated_;
    int windowRequests_ = 0;
    bool ignoreCloses_ = false;
};

} // namespace tabferry::testing
