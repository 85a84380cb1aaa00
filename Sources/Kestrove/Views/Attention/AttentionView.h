#pragma once

#include "Kestrove/Desktop/DesktopFamily.h"
#include "KestroveCore/Report/ReportEngine.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace kestrove {

class AppModel;
class BrowserBand;

// The attention workspace: what has the focus now, one day's focus segments, where the active time
// goes per application and per site, and the hours real attention happens. It shows the model's
// published attention state and writes only the day of the timeline.
class AttentionView : public QWidget {
    Q_OBJECT
public:
    // The attention state the view shows, as the model publishes it.
    struct State {
        QString nowApp;
        QString nowURL;
        bool watching = false;
        QString focusDay;
        QStringList focusDaysList;
        QList<ReportEngine::FocusSegRow> daySegments;
        QList<ReportEngine::Count> apps;
        QList<ReportEngine::Count> sites;
        QList<std::int64_t> hourly;
        // Said in place of the window in front while the desktop does not tell it.
        QString desktopNotice;
    };

    explicit AttentionView(AppModel& model, DesktopStatus desktop = {}, QWidget* parent = nullptr);

    // Shows `state` in place of the model's until the model publishes a change (previews, tests).
    void present(const State& state);
    // `desktop`: the session's desktop, which may keep the window in front to itself; none says nothing.
    static State stateOf(const AppModel& model, const DesktopFamily* desktop = nullptr);

    QList<BrowserBand*> bands() const;
    BrowserBand* band(const QString& label) const;
    QScrollArea* scrollArea() const { return scroll_; }

    // The line under the application name while no page is known.
    static QString nowSubtitle(const QString& nowApp);
    // At most six applications of the segments, most active seconds first.
    static QList<QPair<QString, double>> topApps(const QList<ReportEngine::FocusSegRow>& segments);
    static QColor appColor(const QString& app);
    // Seconds since local midnight of `start`, and the duration of at least 2 seconds.
    static std::pair<double, double> position(const Date& start, const Date& end);
    // Where a segment's bar lies on a strip `width` wide standing for 24 hours; none without times.
    static std::optional<QRectF>
    segmentBar(const ReportEngine::FocusSegRow& segment, qreal width, qreal height);
    // The bar's hover text: application, page (or "—") and active time.
    static QString segmentHelp(const ReportEngine::FocusSegRow& segment);

protected:
    void showEvent(QShowEvent* event) override;

private:
    const DesktopFamily* desktop_ = nullptr;

    void rebuildNow();
    void rebuildTimeline();
    void rebuildWhere();
    void rebuildPattern();
    void refresh(void (AttentionView::*section)());
    using Section = void (AttentionView::*)();
    // Sections whose figures changed while the view was hidden; they are rebuilt as it shows.
    std::vector<Section> pending_;

    AppModel& model_;
    State state_;
    QScrollArea* scroll_;
    QVBoxLayout* now_;
    QVBoxLayout* timeline_;
    QVBoxLayout* where_;
    QVBoxLayout* pattern_;
};

} // namespace kestrove
