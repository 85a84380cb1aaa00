#pragma once

#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/Permissions.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestrove {

// The 8-point status dot of the setup views' rows.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(const QColor& color, QWidget* parent = nullptr);
    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// Texts and colours the onboarding card and the permissions view share, and the small widgets
// they build their rows from.
namespace PermissionsRows {

// "Not connected — " and the kind's directions to its folder among the paths.
QString notConnectedText(BrowserKind kind, const platform::Paths& paths);
// The folder row's detail: the path, the message, or the not-connected text.
QString accessDetail(const BrowserAccessStatus& status, const platform::Paths& paths);
QColor accessDot(const BrowserAccessState& state);
// The Automation row's state text and dot.
QString automationText(Permissions::AutomationState state);
QColor automationDot(Permissions::AutomationState state);
// The application names of the tab-capable browsers, sorted.
QStringList automationNames();
// The last `count` entries of a log, in their order; all of them when there are fewer.
QStringList lastLines(const QStringList& log, qsizetype count);
// "Allow sending browsing text to " and the host.
QString consentLabel(const QString& host);

using BandContent::text;
// A label for a section: caption, semibold, secondary ink.
QLabel* sectionLabel(const QString& value);
// Replaces whatever `holder`'s layout holds with `content`; the old content goes at once from the
// widget tree and is deleted once control returns to the event loop, so a button may rebuild the
// view that holds it.
void replaceContent(QWidget* holder, QWidget* content);
// A holder for replaceContent().
QWidget* holder();

// A leading column without margins, and the layout it holds.
using BandContent::column;
QVBoxLayout* stackOf(QWidget* box);
// A row layout without margins on `box`.
QHBoxLayout* rowLayout(QWidget* box, int spacing);
// A push button that does not act on Return, in the prominent look when asked.
QPushButton* button(const QString& title, const char* name, bool prominent = false);
QFont monospaced(TextStyle style);
// A consent or login toggle: it shows the model's value and hands a click to the model, which
// decides what is shown next.
QCheckBox* modelToggle(const QString& title, const char* name, bool shown, std::function<void(bool)> change);
// The classification summary beside the tag button, or the space it would take.
void addClassifySummary(QHBoxLayout& line, const QString& summary);

} // namespace PermissionsRows

} // namespace kestrove

namespace kestrove {

// One line of outside text, elided in the middle when it does not fit; the whole text is its
// tooltip.
class MiddleElidedLabel : public QWidget {
    Q_OBJECT
public:
    MiddleElidedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    // What is drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

} // namespace kestrove
