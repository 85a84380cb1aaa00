/*
 * Imitates Safari's windows, tabs and pages in memory, with control over when its asynchronous
 * answers arrive. Requests for windows, tabs, pages and properties pass their completion to
 * deliver(), which runs it at once, queues it for the answer methods, or starts a thread for it.
 * One mutex in SimulatedSafari guards the state of its windows and tabs, and it is released before
 * an answer runs, because answers usually make further requests. Windows and tabs hold a plain
 * pointer back to the simulator, so it must outlive their use.
 */
#include "SimulatedSafari.h"

#include <algorithm>

namespace tabferry::testing {

namespace {

// The page a tab shows; Safari reads its properties when it answers, so a page that changes or a
// tab that closes while a request waits answers with what holds then.
class SimulatedPage : public SafariPage {
public:
    SimulatedPage(std::shared_ptr<SimulatedSafari::Tab> tab,
                  std::function<void(std::function<void()>)> deliver)
        : tab_(std::move(tab)), deliver_(std::move(deliver)) {}

    void getPageProperties(std::function<void(std::optional<PageProperties>)> completion) override {
        auto now = tab_->page();
        // A page set not to answer drops the completion without calling it. This is decided when
        // the request is made; a tab that is closed or has no page does get an answer, with no
        // properties.
        if (now && !now->answers)
            return;
        deliver_([tab = tab_, completion = std::move(completion)] {
            // Read again here, not taken from the request, so a show() or close in between decides
            // the answer. The tab is captured rather than this, so the page object may be gone by
            // then.
            auto page = tab->page();
            std::optional<PageProperties> properties;
            if (page && page->hasProperties)
                properties = PageProperties{page->isPrivate, page->url, page->title};
            completion(properties);
        });
    }

private:
    std::shared_ptr<SimulatedSafari::Tab> tab_;
    std::function<void(std::function<void()>)> deliver_;
};

} // namespace

SimulatedSafari::SimulatedSafari(Delivery delivery) : delivery_(delivery) {}

SimulatedSafari::~SimulatedSafari() {
    // Answers still running on threads use this object, so they must finish first. Queued answers
    // that were not asked for are dropped uncalled.
    joinThreads();
}

std::shared_ptr<SimulatedSafari::Window> SimulatedSafari::addWindow() {
    auto window = std::make_shared<Window>();
    window->safari_ = this;
    std::lock_guard guard(mutex_);
    windows_.push_back(window);
    return window;
}

std::shared_ptr<SimulatedSafari::Tab> SimulatedSafari::addTab(const std::shared_ptr<Window>& window,
                                                              std::optional<Page> page) {
    auto tab = std::make_shared<Tab>();
    tab->safari_ = this;
    // Held weakly, so that a window and its tabs do not keep each other alive.
    tab->window_ = window;
    tab->page_ = std::move(page);
    std::lock_guard guard(mutex_);
    window->tabs_.push_back(tab);
    // The first tab added becomes the active one; later tabs leave it as it is.
    if (!window->active_)
        window->active_ = tab;
    return tab;
}

std::shared_ptr<SimulatedSafari::Tab>
SimulatedSafari::addWebTab(const std::shared_ptr<Window>& window, std::string url, std::string title) {
    Page page;
    page.url = std::move(url);
    page.title = std::move(title);
    return addTab(window, page);
}

void SimulatedSafari::getAllWindows(
    std::function<void(std::vector<std::shared_ptr<SafariWindow>>)> completion) {
    std::vector<std::shared_ptr<SafariWindow>> windows;
    {
        // The list is fixed when the request is made, not when it is answered: a window added in
        // between is missing from it. The request counts even if its answer is never delivered.
        std::lock_guard guard(mutex_);
        ++windowRequests_;
        windows.assign(windows_.begin(), windows_.end());
    }
    deliver([completion = std::move(completion), windows] { completion(windows); });
}

void SimulatedSafari::Window::getAllTabs(
    std::function<void(std::vector<std::shared_ptr<SafariTab>>)> completion) {
    std::vector<std::shared_ptr<SafariTab>> tabs;
    {
        // Also a copy from the time of the request, so a tab closed before the answer is still
        // listed but then reports no page.
        std::lock_guard guard(safari_->mutex_);
        tabs.assign(tabs_.begin(), tabs_.end());
    }
    safari_->deliver([completion = std::move(completion), tabs] { completion(tabs); });
}

void SimulatedSafari::Tab::getActivePage(std::function<void(std::shared_ptr<SafariPage>)> completion) {
    // The shared pointer keeps the tab alive until the answer runs, even if its window has dropped
    // it by then. Whether there is a page is looked up only at that moment, and null is passed
    // when there is none.
    auto self = shared_from_this();
    safari_->deliver([self, completion = std::move(completion)] {
        std::shared_ptr<SafariPage> page;
        if (self->page()) {
            page =
                std::make_shared<SimulatedPage>(self, [safari = self->safari_](std::function<void()> answer) {
                    safari->deliver(std::move(answer));
                });
        }
        completion(page);
    });
}

std::optional<SimulatedSafari::Page> SimulatedSafari::Tab::page() const {
    std::lock_guard guard(safari_->mutex_);
    // A closed tab has no page any more.
    if (closed_)
        return std::nullopt;
    return page_;
}

// The URL is recorded even when closes are ignored or the tab is already closed, so closedURLs()
// lists the requests, not their effect. A tab without a URL is recorded as an empty string.
void SimulatedSafari::Tab::close() {
    std::lock_guard guard(safari_->mutex_);
    safari_->closedURLs_.push_back(page_ && page_->url ? *page_->url : std::string());
    if (!safari_->ignoreCloses_)
        removeLocked();
}

void SimulatedSafari::Tab::userCloses() {
    // Leaves no trace in closedURLs() and works even while ignoreCloses_ is set, which tells a
    // close by the user from one by the program.
    std::lock_guard guard(safari_->mutex_);
    removeLocked();
}

// The caller must hold the simulator's mutex. A second call does nothing.
void SimulatedSafari::Tab::removeLocked() {
    if (closed_)
        return;
    closed_ = true;
    if (auto window = window_.lock()) {
        std::erase_if(window->tabs_, [this](const std::shared_ptr<Tab>& tab) { return tab.get() == this; });
        // The first remaining tab takes over: closing active C in A, B, C makes A active, and
        // closing the last tab leaves none. Closing an inactive tab changes nothing here.
        if (window->active_.get() == this) {
            window->active_ = window->tabs_.empty() ? nullptr : window->tabs_.front();
        }
    }
}

void SimulatedSafari::Tab::activate(std::function<void()> completion) {
    {
        std::lock_guard guard(safari_->mutex_);
        safari_->activated_.push_back(page_ && page_->url ? *page_->url : std::string());
        if (auto window = window_.lock()) {
            // Searching the window's own list means a closed tab is not made active again, though
            // its URL is recorded and the completion still delivered.
            for (const auto& tab : window->tabs_) {
                if (tab.get() == this)
                    window->active_ = tab;
            }
        }
    }
    safari_->deliver(std::move(completion));
}

void SimulatedSafari::Tab::show(std::optional<Page> page) {
    std::lock_guard guard(safari_->mutex_);
    page_ = std::move(page);
}

bool SimulatedSafari::Tab::isClosed() const {
    std::lock_guard guard(safari_->mutex_);
    return closed_;
}

// Callers release mutex_ first: an immediate answer runs on the caller's stack and may ask for
// more, and the other two cases take the lock themselves.
void SimulatedSafari::deliver(std::function<void()> answer) {
    switch (delivery_) {
    case Delivery::immediate:
        answer();
        return;
    case Delivery::deferred: {
        std::lock_guard guard(mutex_);
        pending_.push_back(std::move(answer));
        return;
    }
    case Delivery::threads: {
        std::lock_guard guard(mutex_);
        threads_.emplace_back(std::move(answer));
        return;
    }
    }
}

std::size_t SimulatedSafari::pendingAnswers() {
    std::lock_guard guard(mutex_);
    return pending_.size();
}

bool SimulatedSafari::answerOne() {
    std::function<void()> answer;
    {
        std::lock_guard guard(mutex_);
        if (pending_.empty())
            return false;
        answer = std::move(pending_.front());
        pending_.pop_front();
    }
    // Runs on the calling thread, with the lock released so that the answer can queue further ones
    // through deliver().
    answer();
    return true;
}

void SimulatedSafari::answerAll() {
    // Takes one answer at a time until the queue is empty, so answers queued by earlier answers
    // run in the same call.
    for (;;) {
        std::function<void()> answer;
        {
            std::lock_guard guard(mutex_);
            if (pending_.empty())
                return;
            answer = std::move(pending_.front());
            pending_.pop_front();
        }
        answer();
    }
}

// Delivers out of order: with A and B waiting, B runs first, and if it queues C, C runs before A.
void SimulatedSafari::answerNewestFirst() {
    for (;;) {
        std::function<void()> answer;
        {
            std::lock_guard guard(mutex_);
            if (pending_.empty())
                return;
            answer = std::move(pending_.back());
            pending_.pop_back();
        }
        answer();
    }
}

void SimulatedSafari::joinThreads() {
    // Repeats until no threads are left, because a joined answer may have started more. The join
    // happens without the lock, which those threads need in order to finish.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard guard(mutex_);
            threads.swap(threads_);
        }
        if (threads.empty())
            return;
        for (auto& thread : threads)
            thread.join();
    }
}

std::vector<std::vector<std::string>> SimulatedSafari::openURLs() {
    std::lock_guard guard(mutex_);
    std::vector<std::vector<std::string>> result;
    for (const auto& window : windows_) {
        // A window without tabs still adds an empty list, so positions in the result match the
        // order in which windows were added.
        auto& urls = result.emplace_back();
        for (const auto& tab : window->tabs_)
            urls.push_back(tab->page_ && tab->page_->url ? *tab->page_->url : "");
    }
    return result;
}

std::shared_ptr<SimulatedSafari::Tab> SimulatedSafari::activeTab(const std::shared_ptr<Window>& window) {
    std::lock_guard guard(mutex_);
    return window->active_;
}

std::vector<std::string> SimulatedSafari::closedURLs() {
    std::lock_guard guard(mutex_);
    return closedURLs_;
}

std::vector<std::string> SimulatedSafari::activatedURLs() {
    std::lock_guard guard(mutex_);
    return activated_;
}

int SimulatedSafari::windowRequests() {
    std::lock_guard guard(mutex_);
    return windowRequests_;
}

void SimulatedSafari::ignoreCloses(bool ignore) {
    std::lock_guard guard(mutex_);
    // Affects only later calls to close(); tabs already closed stay closed.
    ignoreCloses_ = ignore;
}

} // namespace tabferry::testing
