// The dashboard at the main window's narrowest: every band of the preview archive reads whole, in one
// layout per band.
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Views/Dashboard/DashboardView.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "TestPlatform.h"
#include "ViewTestSupport.h"

#include "Kestrove/Common/BackgroundTask.h"
#include <QLabel>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// The main window's minimum width less its widest sidebar.
constexpr int kNarrowestContent = 920 - 240;

// Every text of every band whole: ranked rows in one layout per band, labels not cut.
void expectNothingCut(DashboardView& view) {
    for (BrowserBand* band : view.bands()) {
        const std::string name = band->label().toStdString();
        std::optional<bool> twoLines;
        for (RankRow* row : band->content()->findChildren<RankRow*>()) {
            if (!row->isVisibleTo(&view)) {
                continue;
            }
            // The rows of one band take one layout: notes all beside their labels or all under them.
            if (!row->note().isEmpty()) {
                EXPECT_EQ(row->wrapped(), twoLines.value_or(row->wrapped()))
                    << name << ": " << row->label().toStdString();
                twoLines = row->wrapped();
            }
            EXPECT_EQ(row->shownLabel(), row->label()) << name;
            EXPECT_EQ(row->shownNote(), row->note()) << name << ": " << row->label().toStdString();
            // A note under the label is inside the row, not cut off below it.
            EXPECT_GE(row->height(), row->heightForWidth(row->width()))
                << name << ": " << row->label().toStdString();
        }
        for (QLabel* label : band->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&view) || label->wordWrap() || label->text().isEmpty() ||
                label->textFormat() == Qt::RichText) {
                continue;
            }
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << name << ": \"" << label->text().toStdString() << "\" is cut";
        }
    }
}

TEST(DashboardNarrow, NoTextOfAnyBandIsCutAtTheNarrowestWindow) {
    EnglishLocale english;
    TestPlatform platform;
    AppModelEnvironment environment;
    environment.services = platform.services;
    std::filesystem::create_directories(platform.root / "preview");
    AppModel model(
        PreviewArchive::make(platform.root / "preview"),
        [] {},
        false,
        std::make_shared<BrowserGrantStore>(platform.services),
        environment);
    bool built = false;
    model.reload([&] { built = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return built && model.report().has_value(); }, 60000));

    // A profile whose name is wider than its character line, as a user's own profile name can be.
    ReportEngine::Report longName = *model.report();
    ASSERT_FALSE(longName.personalities.empty());
    longName.personalities.front().label = "chrome/Research & Writing (Work)";
    const struct {
        const char* name;
        ReportEngine::Report report;
    } cases[] = {{"the preview archive", *model.report()}, {"a long profile name", longName}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DashboardView view(model);
        view.present(c.report);
        view.resize(kNarrowestContent, 900);
        view.show();
        QCoreApplication::processEvents();
        ASSERT_FALSE(view.bands().isEmpty());
        expectNothingCut(view);
    }
    background::waitForDone();
}

} // namespace
