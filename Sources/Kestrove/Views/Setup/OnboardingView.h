#pragma once

#include "KestroveCore/BrowserAccess.h"

#include <QString>
#include <QWidget>
#include <functional>

namespace kestrove {

class AppModel;

// The first-run card: connect browser folders, read what the application records, opt in to topic
// tagging, then one button that marks onboarding done and starts collection. It keeps no state of
// its own; everything it shows is the model's.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(AppModel& model, QWidget* parent = nullptr);

    // The row body for one browser, its folder among the paths.
    static QString accessLabel(const BrowserAccessStatus& status, const platform::Paths& paths);
    // "Start watching" once a browser is connected, else "Continue without history".
    static QString finishTitle(bool hasConnectedBrowser);

    // The footer button's sequence: records onboarding as done, hides the card and starts
    // collection, or a sync when collection had already started.
    void finish();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header();
    QWidget* access();
    QWidget* honesty();
    QWidget* tagging();
    QWidget* footer();
    QWidget* row(bool ok,
                 const QString& title,
                 const QString& body,
                 const QString& actionTitle = {},
                 std::function<void()> action = {});

    void rebuildAccess();
    void rebuildTagging();
    void rebuildFooter();

    AppModel& model_;
    QWidget* access_ = nullptr;
    QWidget* tagging_ = nullptr;
    QWidget* footer_ = nullptr;
};

} // namespace kestrove
