#pragma once

#include "KestroveCore/ReportEngine.h"

#include <QList>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace kestrove {

class AppModel;
class BrowserBand;

// The dashboard workspace: the report filter row, a hero card and the bands of the current report
// in one vertical scroll, or, while there is no report with visits, an invitation to sync. It
// rebuilds from the model's report whenever a new one is published and never reads the archive.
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
    void rebuild();
    // The spot check runs whenever its host menu comes on screen.
    void checkSpotHost();
    QWidget* reportColumn(const ReportEngine::Report& report);
    QWidget* verdict(const ReportEngine::Report& report);
    QWidget* emptyState();

    AppModel& model_;
    QScrollArea* scroll_;
    bool showsReport_ = false;
};

} // namespace kestrove
