/*
 * Supplies the texts, dot colours and small widgets that the setup rows are made of, and paints
 * the status dot and a one-line label elided in the middle. The free functions keep no state: each
 * works from its arguments and the shared theme, and widgets come back without a parent, so the
 * layout that takes them in becomes responsible for them. holder() and replaceContent() belong
 * together: the first makes an empty box with a layout, the second swaps what that layout holds.
 * modelToggle() never decides its own state but passes a click on and keeps showing the value it
 * was built with.
 */
#include "Kestrove/Views/PermissionsRows.h"

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskTypography.h"
#include "KestroveCore/FocusWatcher.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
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

QString notConnectedText(BrowserKind kind, const platform::Paths& paths) {
    return QStringLiteral("Not connected — ") +
           QString::fromStdString(browser_kind::connectDirections(kind, paths));
}

// The switch has no default, so a new kind of state can draw a compiler warning; until it gets a
// case of its own it falls out of the switch and reads as not connected.
QString accessDetail(const BrowserAccessStatus& status, const platform::Paths& paths) {
    switch (status.state.kind) {
    case BrowserAccessState::Kind::connected:
        return QString::fromStdString(status.state.path);
    case BrowserAccessState::Kind::needsAccess:
        return QString::fromStdString(status.state.message);
    case BrowserAccessState::Kind::notConnected:
        break;
    }
    return notConnectedText(status.kind, paths);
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
        return desktopText(QStringLiteral("denied — enable in Settings"));
    case Permissions::AutomationState::notRunning:
        return QStringLiteral("browser not running");
    case Permissions::AutomationState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// A browser that is not running and an unknown state share the muted dot, so only automationText()
// tells them apart.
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
    // A log of 10 lines with a count of 4 starts at index 6; one of 3 lines with a count of 5
    // would start at -2, which the lower bound turns into 0, so the whole log comes back.
    return log.mid(std::max<qsizetype>(0, log.size() - count));
}

QString consentLabel(const QString& host) {
    return QStringLiteral("Allow sending browsing text to ") + host;
}

QLabel* sectionLabel(const QString& value) {
    return text(
        value, VeskTypography::font(TextStyle::caption, QFont::DemiBold), BrowserTheme::secondaryInk());
}

// Margins and spacing are zero so that swapped content sits exactly where it would if it had been
// added to the outer layout directly.
QWidget* holder() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return box;
}

void replaceContent(QWidget* holder, QWidget* content) {
    QLayout* layout = holder->layout();
    // takeAt() hands over the layout item but not the widget inside it, so the two are disposed of
    // separately: the item at once, the widget later. The loop ends when the layout is empty and
    // takeAt() gives null. Null content then simply leaves the holder empty.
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

QVBoxLayout* stackOf(QWidget* box) {
    // The cast is unchecked: the box must have been given a QVBoxLayout, as holder() does.
    return static_cast<QVBoxLayout*>(box->layout());
}

QHBoxLayout* rowLayout(QWidget* box, int spacing) {
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return line;
}

QPushButton* button(const QString& title, const char* name, bool prominent) {
    auto* pushButton = new QPushButton(title);
    pushButton->setObjectName(QString::fromLatin1(name));
    pushButton->setAutoDefault(false);
    if (prominent) {
        PrimaryActionButtonStyle::applyTo(pushButton);
    }
    return pushButton;
}

QFont monospaced(TextStyle style) {
    QFont font = VeskTypography::font(style);
    // Only the family comes from the system's fixed font; size and weight stay those of the text
    // style.
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    return font;
}

QCheckBox* modelToggle(const QString& title, const char* name, bool shown, std::function<void(bool)> change) {
    auto* toggle = new QCheckBox(title);
    toggle->setObjectName(QString::fromLatin1(name));
    QPalette palette = toggle->palette();
    palette.setColor(QPalette::WindowText, BrowserTheme::ink());
    palette.setColor(QPalette::Highlight, BrowserTheme::mintInk());
    toggle->setPalette(palette);
    toggle->setChecked(shown);
    // Connected to clicked, which setChecked() does not emit, so only the user's action reaches
    // the model. Qt has already flipped the box when this runs. With shown false, a click arrives
    // with on true, the box is put back to false, and change(true) is called.
    QObject::connect(
        toggle, &QCheckBox::clicked, toggle, [toggle, shown, change = std::move(change)](bool on) {
            {
                // Silences the toggled signal while the box is put back. The blocker's scope ends
                // before change() runs, and nothing touches the box after that call, so change()
                // may have it replaced.
                const QSignalBlocker quiet(toggle);
                toggle->setChecked(shown);
            }
            change(on);
        });
    return toggle;
}

void addClassifySummary(QHBoxLayout& line, const QString& summary) {
    if (summary.isEmpty()) {
        // The stretch has the same factor as the label below, so the widgets already in the line
        // stay packed to the left with or without a summary.
        line.addStretch(1);
        return;
    }
    QLabel* label = text(summary, VeskTypography::font(TextStyle::caption), BrowserTheme::mintInk(), true);
    label->setObjectName(QStringLiteral("classifySummary"));
    line.addWidget(label, 1);
}

} // namespace PermissionsRows

} // namespace kestrove

namespace kestrove {

MiddleElidedLabel::MiddleElidedLabel(const QString& text,
                                     const QFont& font,
                                     const QColor& color,
                                     QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    // Set on the widget, not just the painter, because shownText() and the size hints measure with
    // fontMetrics(), which follows the widget's font.
    setFont(font);
    setToolTip(text);
    // Ignored lets a layout give the label whatever width is left, so a long text is elided
    // instead of widening its row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString MiddleElidedLabel::shownText() const {
    // Drawn on one line whatever the text holds.
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(flat, Qt::ElideMiddle, width());
}

QSize MiddleElidedLabel::sizeHint() const {
    // Text 130 pixels wide asks for 130, text 900 wide asks for 520.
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
