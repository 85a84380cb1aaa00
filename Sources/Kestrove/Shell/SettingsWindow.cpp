/*
 * Builds a fixed-width window whose whole body is one replaceable widget. The constructor sets up
 * the outer layout once, then rebuild() fills it and runs again whenever the startup object
 * signals a model change. Each pass fetches the current model afresh: without one it shows a
 * single line of text, otherwise the optional alert view, a divider and the setup button with its
 * caption.
 */
#include "Kestrove/Shell/SettingsWindow.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrove {

namespace {

using BandContent::paintText;

} // namespace

SettingsWindow::SettingsWindow(AppStartup& startup, ViewFactory alertSettings, QWidget* parent)
    : QWidget(parent, Qt::Window), startup_(startup), alertSettingsView_(std::move(alertSettings)) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedWidth(fixedWidth);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(20, 20, 20, 20);
    // The window takes its size from this layout, so its height follows each new body. rebuild()
    // adds to the layout, which must therefore exist first.
    frame->setSizeConstraint(QLayout::SetFixedSize);
    rebuild();
    connect(&startup_, &AppStartup::modelChanged, this, &SettingsWindow::rebuild);
}

void SettingsWindow::rebuild() {
    // Deleting the body deletes its children too, so both pointers into it are cleared and stay
    // null without a model. On the first pass content_ is null and the delete does nothing.
    delete content_;
    alertSettings_ = nullptr;
    reviewSetup_ = nullptr;
    content_ = new QWidget(this);
    // The layout's side margins make up the rest: 480 - 40 = 440, plus 20 + 20.
    content_->setFixedWidth(fixedWidth - 40);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    AppModel* model = startup_.model();
    if (!model) {
        auto* unavailable = new QLabel(ArchiveUnavailable::settingsText, content_);
        unavailable->setObjectName(QStringLiteral("archiveUnavailable"));
        paintText(unavailable, BrowserTheme::secondaryInk());
        column->addWidget(unavailable);
    } else {
        if (alertSettingsView_) {
            alertSettings_ = alertSettingsView_(*model, content_);
        }
        // Null both without a factory and when the factory returns no view.
        if (alertSettings_) {
            column->addWidget(alertSettings_);
        }
        auto* divider = new QFrame(content_);
        divider->setObjectName(QStringLiteral("divider"));
        divider->setFixedHeight(1);
        divider->setStyleSheet(
            QStringLiteral("background: %1;").arg(BrowserTheme::divider().name(QColor::HexArgb)));
        column->addWidget(divider);
        reviewSetup_ = new QPushButton(QStringLiteral("Review first-run setup…"), content_);
        reviewSetup_->setObjectName(QStringLiteral("reviewSetup"));
        // Only the model's flag: the main window, if open, switches to the onboarding card itself.
        connect(reviewSetup_, &QPushButton::clicked, model, [model] { model->setNeedsOnboarding(true); });
        column->addWidget(reviewSetup_, 0, Qt::AlignLeft);
        auto* caption = new QLabel(
            QStringLiteral("Reopens onboarding — connect browsers, review what's collected."), content_);
        caption->setObjectName(QStringLiteral("reviewSetupCaption"));
        caption->setFont(VeskTypography::font(TextStyle::caption));
        caption->setWordWrap(true);
        paintText(caption, BrowserTheme::secondaryInk());
        column->addWidget(caption);
    }
    layout()->addWidget(content_);
}

} // namespace kestrove
