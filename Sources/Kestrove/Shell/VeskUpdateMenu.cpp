#include "Kestrove/Shell/VeskUpdateMenu.h"

#include "Kestrove/Services/VeskAppUpdates.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>

namespace kestrove {

VeskUpdateMenu::VeskUpdateMenu(VeskAppUpdates& updates, QObject* parent)
    : QObject(parent), updates_(updates), check_(new QAction(checkTitle, this)),
      automatic_(new QAction(automaticTitle, this)), waiting_(new QAction(waitingText, this)),
      unavailable_(new QAction(unavailableText, this)) {
    automatic_->setCheckable(true);
    waiting_->setEnabled(false);
    unavailable_->setEnabled(false);
    connect(check_, &QAction::triggered, &updates_, [this] { updates_.checkForUpdates(); });
    connect(
        automatic_, &QAction::toggled, &updates_, [this](bool on) { updates_.setAutomaticallyChecks(on); });
    connect(&updates_, &VeskAppUpdates::changed, this, &VeskUpdateMenu::refresh);
    // The answer to the user's own check; the text may carry a network error, so it stays plain.
    connect(&updates_, &VeskAppUpdates::userCheckFinished, this, [](const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Kestrove"), message);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    refresh();
}

void VeskUpdateMenu::appendTo(QMenu& menu) const {
    menu.addAction(check_);
    menu.addAction(automatic_);
    menu.addAction(waiting_);
    menu.addAction(unavailable_);
    // The idle test reads the model, which may have changed since the last notification.
    connect(&menu, &QMenu::aboutToShow, this, &VeskUpdateMenu::refresh, Qt::UniqueConnection);
}

void VeskUpdateMenu::refresh() {
    check_->setEnabled(updates_.canCheck() && updates_.isIdle());
    automatic_->setEnabled(updates_.isAvailable());
    {
        const QSignalBlocker quiet(automatic_);
        automatic_->setChecked(updates_.automaticallyChecks());
    }
    waiting_->setVisible(updates_.waitingForIdle());
    unavailable_->setVisible(!updates_.isAvailable());
}

} // namespace kestrove
