#pragma once

#include "KestroveCore/Report/ReportEngine.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace kestrove {

class AppModel;
class BrowserBand;

// The dashboard workspace: the report filter row, a hero card and the bands of the current report
// in one vertical scroll; while the first report is being built, a page saying so; while there is
// no report with visits, an invitation to sync. A new report renews in place the hero card and the
// content of each band whose part of the report changed (the scroll position, the collapse states
// and the unchanged contents stay); it never reads the archive.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(AppModel& model, QWidget* parent = nullptr);

    // Shows `report` in place of the model's, until the model publishes a new one (previews, tests).
    void present(const std::optional<ReportEngine::Report>& report);

    bool showsReport() const { return showsReport_; }
    // The bands of the shown report, in order; empty while the empty state is shown.
    QList<BrowserBand*> bands() const;
    BrowserBand* band(const QString& label) const;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Card {
        QString label;
        QString subtitle;
        std::function<QWidget*()> content;
        // Whether two reports agree on what the content shows.
        std::function<bool(const ReportEngine::Report&, const ReportEngine::Report&)> same;
    };

    void rebuild();
    // The bands of `report` in the dashboard's order; each content is built when asked for.
    std::vector<Card> cards(const ReportEngine::Report& report) const;
    void renew(const ReportEngine::Report& report);
    // The spot check runs whenever its host menu comes on screen.
    void checkSpotHost();
    QWidget* reportColumn(const ReportEngine::Report& report);
    QWidget* verdict(const ReportEngine::Report& report);
    QWidget* emptyState();
    QWidget* buildingState();
    // The disc, a title and a line under it, centred: the start of the empty and the waiting page.
    static QWidget* placeholder(const QString& name, const QString& title, const QString& line);

    AppModel& model_;
    QScrollArea* scroll_;
    QWidget* column_ = nullptr;
    QWidget* hero_ = nullptr;
    QList<BrowserBand*> bandCards_;
    bool showsReport_ = false;
    // A report came while the view was hidden; it is shown when the view is.
    bool renewPending_ = false;
    // The report the column shows, for telling which cards a new one changes.
    std::optional<ReportEngine::Report> shown_;
};

} // namespace kestrove
