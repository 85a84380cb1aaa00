#include "Kestrove/Shell/PreviewArchive.h"

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/HostExpression.h"
#include "KestroveCore/Models.h"

#include <QDir>
#include <QUuid>
#include <chrono>

namespace kestrove {

namespace {

constexpr const char* documentationURL = "https://developer.apple.com/documentation/swiftui";
constexpr const char* documentationTitle = "SwiftUI";
constexpr const char* pullsURL = "https://github.com/example/project/pulls";
constexpr const char* pullsTitle = "Pull requests · example/project";

HistoryVisit visit(std::int64_t id, Date at, std::string url, std::string title) {
    HistoryVisit visit;
    visit.visitID = id;
    visit.url = std::move(url);
    visit.title = std::move(title);
    visit.visitedAt = at;
    visit.visitCount = 1;
    visit.typedCount = 0;
    visit.transition = "link";
    return visit;
}

} // namespace

std::shared_ptr<ArchiveStore> PreviewArchive::make() {
    return make(QDir::tempPath().toStdString());
}

std::shared_ptr<ArchiveStore> PreviewArchive::make(const std::filesystem::path& folder) {
    const std::string name = "Kestrove-preview-" +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() +
                             ".db";
    const std::filesystem::path file = folder / name;
    auto store = std::make_shared<ArchiveStore>(file);
    store->metaSet("onboarded", "1");

    const Date now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
    auto ago = [&](int seconds) { return now - std::chrono::seconds(seconds); };

    const HistorySource work{"chrome", "Work", file, HistorySource::Engine::chromium};
    const HistorySource personal{"safari", "Personal", file, HistorySource::Engine::safari};

    store->merge(
        std::vector<HistoryVisit>{
            visit(1, now, documentationURL, documentationTitle),
            visit(2, ago(840), pullsURL, pullsTitle),
            visit(3, ago(2400), "https://news.ycombinator.com/", "Hacker News"),
            visit(4, ago(8400), "https://docs.example.com/performance", "Performance guide"),
        },
        work);
    store->merge(
        std::vector<HistoryVisit>{
            visit(10, ago(1500), "https://www.youtube.com/watch", "Design systems talk"),
            visit(11, ago(12000), "https://music.example.net/album", "Morning playlist"),
            visit(12, ago(92000), "https://travel.example.org/itinerary", "Weekend itinerary"),
        },
        personal);

    store->setDomainCategory("developer.apple.com", "documentation");
    store->setPageCategory(pullsURL, "programming");
    store->db->execute("INSERT OR REPLACE INTO domain_categories (host, category, confidence, source) "
                       "VALUES (?, ?, ?, 'auto')",
                       {std::string("www.youtube.com"), std::string("video"), 0.94});
    return store;
}

const QList<AppModel::TabGroup>& PreviewArchive::tabGroups() {
    static const QList<AppModel::TabGroup> groups = [] {
        std::vector<BrowserTab> tabs{
            BrowserTab{BrowserKind::chrome, 1, 1, pullsURL, pullsTitle},
            BrowserTab{BrowserKind::chrome, 1, 2, documentationURL, documentationTitle},
        };
        return QList<AppModel::TabGroup>{{BrowserKind::chrome, TabSourceState::withTabs(std::move(tabs))}};
    }();
    return groups;
}

} // namespace kestrove
