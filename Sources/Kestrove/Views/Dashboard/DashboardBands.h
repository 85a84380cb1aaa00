#pragma once

#include "KestroveCore/Report/ReportEngine.h"

class QWidget;

namespace kestrove {

class AppModel;

// Builds the content of each dashboard band from one report. A content is made afresh only for a
// report whose parts it reads changed (the parts each card names in DashboardView::cards: a band
// that reads another part of the report names it there too); the model is only written by the
// bands' own controls, and what a band shows of the model it follows through the model's signals.
class DashboardBands {
public:
    DashboardBands(AppModel& model, const ReportEngine::Report& report) : model_(model), report_(report) {}

    QWidget* changedLately() const;
    QWidget* spotCheck() const;
    QWidget* timeline() const;
    QWidget* trends() const;
    QWidget* categories() const;
    QWidget* topics() const;
    QWidget* sites() const;
    QWidget* deepRead() const;
    QWidget* profiles() const;
    QWidget* days() const;
    QWidget* dayEdges() const;
    QWidget* habits() const;
    QWidget* shared() const;
    QWidget* pace() const;
    QWidget* sessions() const;
    QWidget* searches() const;

    // The spot check's verdict: the change, both visit counts and the focus comparison.
    static QWidget* verdictLine(const ReportEngine::SiteCheck& check);

private:
    AppModel& model_;
    const ReportEngine::Report& report_;
};

} // namespace kestrove
