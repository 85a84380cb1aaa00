#include "Views/PermissionsRows.h"

#include "KestroveCore/FocusWatcher.h"
#include "Style/BrowserTheme.h"
#include "Style/VeskTypography.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrove {

StatusDot::StatusDot(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(8, 8);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(rect()));
}

namespace PermissionsRows {

QString notConnectedText(BrowserKind kind) {
    return QStringLiteral("Not connected — ") + QString::fromStdString(browser_kind::connectDirections(kind));
}

QString accessDetail(const BrowserAccessStatus& status) {
    switch (status.state.kind) {
    case BrowserAccessState::Kind::connected:
        return QString::fromStdString(status.state.path);
    case BrowserAccessState::Kind::needsAccess:
        return QString::fromStdString(status.state.message);
    case BrowserAccessState::Kind::notConnected:
        break;
    }
    return notConnectedText(status.kind);
}

QColor accessDot(const BrowserAccessState& state) {
    switch (state.kind) {
    case BrowserAccessState::Kind::connected:
        return BrowserTheme::mintInk();
    case BrowserAccessState::Kind::needsAccess:
        return BrowserTheme::coral();
    case BrowserAccessState::Kind::notConnected:
        break;
    }
    return BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.5);
}

QString automationText(Permissions::AutomationState state) {
    switch (state) {
    case Permissions::AutomationState::granted:
        return QStringLiteral("granted");
    case Permissions::AutomationState::denied:
        return QStringLiteral("denied — enable in Settings");
    case Permissions::AutomationState::notRunning:
        return QStringLiteral("browser not running");
    case Permissions::AutomationState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QColor automationDot(Permissions::AutomationState state) {
    switch (state) {
    case Permissions::AutomationState::granted:
        return BrowserTheme::mintInk();
    case Permissions::AutomationState::denied:
        return BrowserTheme::coral();
    case Permissions::AutomationState::notRunning:
    case Permissions::AutomationState::unknown:
        break;
    }
    return BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.5);
}

QStringList automationNames() {
    QStringList names;
    for (const auto& [bundleID, name] : FocusWatcher::tabCapableBrowsers()) {
        names << QString::fromStdString(name);
    }
    // Plain code-unit order, not the locale's.
    std::sort(names.begin(), names.end());
    return names;
}

QStringList lastLines(const QStringList& log, qsizetype count) {
    return log.mid(std::max<qsizetype>(0, log.size() - count));
}

QString consentLabel(const QString& host) {
    return QStringLiteral("Allow sending browsing text to ") + host;
}

QLabel* sectionLabel(const QString& value) {
    return text(
        value, VeskTypography::font(TextStyle::caption, QFont::DemiBold), BrowserTheme::secondaryInk());
}

QWidget* holder() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return box;
}

void replaceContent(QWidget* holder, QWidget* content) {
    QLayout* layout = holder->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    if (content) {
        layout->addWidget(content);
    }
}

} // namespace PermissionsRows

} // namespace kestrove

namespace kestrove {

MiddleElidedLabel::MiddleElidedLabel(const QString& text,
                                     const QFont& font,
                                     const QColor& color,
                                     QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setFont(font);
    setToolTip(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString MiddleElidedLabel::shownText() const {
    // Drawn on one line whatever the text holds.
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(flat, Qt::ElideMiddle, width());
}

QSize MiddleElidedLabel::sizeHint() const {
    return {std::min(fontMetrics().horizontalAdvance(text_), 520), fontMetrics().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    return {24, fontMetrics().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace kestrove
