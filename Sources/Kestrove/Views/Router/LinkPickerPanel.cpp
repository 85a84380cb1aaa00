/*
 * Shows a small frameless panel that lists browser targets for a link and hands the chosen one to
 * a callback. The controller fills a shared state object, which the view reads whenever it paints
 * and which triggers a repaint when the selection changes. Each show() first dismisses an earlier
 * panel, then builds a new window and watches its keys and the application's focus. Clicks, Return
 * and digit keys all end in confirmSelection(), which closes the panel before it calls the
 * callback. Escape and loss of focus close it without a pick, and only Escape gives focus back to
 * the application that was in front.
 */
#include "Kestrove/Views/Router/LinkPickerPanel.h"

#include "Kestrove/Desktop/DesktopFamily.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Platform/Workspace.h"

#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <unistd.h>

namespace kestrove {

namespace {

// Rows are placed with these values, while the window's height comes from LinkPickerView::rowPitch
// and chrome, so a change to one set must be matched in the other.
constexpr int padding = 14;
constexpr int rowHeight = 34;
constexpr int rowSpacing = 2;

QFont headingFont() {
    return VeskTypography::font(TextStyle::caption, QFont::DemiBold);
}

QFont urlFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(VeskTypography::pointSize(TextStyle::callout)));
    return font;
}

int headerHeight() {
    // The 3 is the gap between heading and link; paintEvent() uses the same number when it places
    // the link, and the rows start below this height.
    return QFontMetrics(headingFont()).height() + 3 + QFontMetrics(urlFont()).height();
}

} // namespace

// The names are looked up by the target's id, not by its directory. A profile directory "Profile
// 1" known as "Work" gives "Browser · Work (Profile 1)"; with no known name, or one equal to the
// directory, it gives "Browser · Profile 1".
QString LinkPickerState::label(const LinkTarget& target) const {
    const QString name = QString::fromStdString(browser_kind::displayName(target.browser));
    if (target.profile.empty())
        return name;
    const QString directory = QString::fromStdString(target.profile);
    const auto known = profileNames.find(QString::fromStdString(target.id()));
    if (known != profileNames.end() && *known != directory) {
        return name + QStringLiteral(" · ") + *known + QStringLiteral(" (") + directory + QStringLiteral(")");
    }
    return name + QStringLiteral(" · ") + directory;
}

// Takes the index as it is, so callers keep it within the targets.
void LinkPickerState::setSelection(int index) {
    selection = index;
    emit changed();
}

LinkPickerView::LinkPickerView(LinkPickerState& state, std::function<void()> onConfirm, QWidget* parent)
    : QWidget(parent), state_(state), onConfirm_(std::move(onConfirm)) {
    setObjectName(QStringLiteral("linkPickerView"));
    setFocusPolicy(Qt::StrongFocus);
    // The size is fixed here from the number of targets, so a list of another length needs a new
    // view. The state is held by reference and must outlive the view.
    setFixedSize(width, rowPitch * static_cast<int>(state_.targets.size()) + chrome);
    connect(&state_, &LinkPickerState::changed, this, qOverload<>(&QWidget::update));
}

QString LinkPickerView::heading() const {
    if (!state_.matchedRule)
        return QStringLiteral("Open in…");
    return QStringLiteral("Rule “") + QString::fromStdString(state_.matchedRule->pattern) +
           QStringLiteral("” matched — pick a browser");
}

// Used both for painting and for finding the clicked row, so the two cannot drift apart. Rows
// repeat every 36 pixels: the row at index 2 starts 72 below the first.
QRect LinkPickerView::rowRect(int index) const {
    const int top = padding + headerHeight() + 10 + index * (rowHeight + rowSpacing);
    return QRect(padding, top, width - 2 * padding, rowHeight);
}

void LinkPickerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the one-pixel border falls on whole pixels and is not cut off
    // at the window's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 14, 14);
    p.fillPath(shape, QColor(0, 0, 0, qRound(255 * 0.96)));
    p.setPen(QPen(BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.35), 1));
    p.drawPath(shape);

    const int inner = width - 2 * padding;
    p.setFont(headingFont());
    p.setPen(BrowserTheme::secondaryInk());
    const int headingHeight = QFontMetrics(headingFont()).height();
    p.drawText(QRect(padding, padding, inner, headingHeight),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(headingFont()).elidedText(heading(), Qt::ElideRight, inner));
    p.setFont(urlFont());
    p.setPen(BrowserTheme::mintInk());
    const QFontMetrics urlMetrics(urlFont());
    // Elided in the middle, so that both the start of the link and its end stay readable.
    p.drawText(QRect(padding, padding + headingHeight + 3, inner, urlMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               urlMetrics.elidedText(state_.url, Qt::ElideMiddle, inner));

    const QFont numberFont = VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption));
    const QFont labelFont = VeskTypography::font(TextStyle::callout);
    for (int i = 0; i < state_.targets.size(); ++i) {
        const QRect row = rowRect(i);
        const bool selected = i == state_.selection;
        if (selected) {
            QPainterPath highlight;
            highlight.addRoundedRect(QRectF(row), 7, 7);
            p.fillPath(highlight, BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.16));
        }
        const QRect content = row.adjusted(10, 7, -10, -7);
        p.setFont(numberFont);
        p.setPen(BrowserTheme::secondaryInk());
        // Numbers start at 1 to match the digit keys in handleKey(), which reach the first nine
        // rows; later rows need the arrows or a click.
        p.drawText(QRect(content.left(), content.top(), 14, content.height()),
                   Qt::AlignCenter,
                   QString::number(i + 1));
        int right = content.right();
        if (selected) {
            p.setFont(labelFont);
            p.setPen(BrowserTheme::mintInk());
            const QString mark = QStringLiteral("⏎");
            const int markWidth = QFontMetrics(labelFont).horizontalAdvance(mark);
            // QRect's right() is the last pixel inside the rectangle, so the extra 1 makes the
            // mark end exactly on it.
            p.drawText(QRect(right - markWidth, content.top(), markWidth + 1, content.height()),
                       Qt::AlignCenter,
                       mark);
            // Only the selected row loses this space, so a long label may be elided earlier there
            // than in the other rows.
            right -= markWidth + 10;
        }
        p.setFont(labelFont);
        p.setPen(BrowserTheme::ink());
        const QRect labelRect(
            content.left() + 14 + 10, content.top(), right - content.left() - 24, content.height());
        p.drawText(labelRect,
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(labelFont).elidedText(
                       state_.label(state_.targets[i]), Qt::ElideRight, labelRect.width()));
    }
}

void LinkPickerView::mousePressEvent(QMouseEvent* event) {
    for (int i = 0; i < state_.targets.size(); ++i) {
        if (!rowRect(i).contains(event->position().toPoint()))
            continue;
        state_.setSelection(i);
        // This dismisses the panel that holds this view. The view survives the call because
        // dismiss() defers deletion, but the loop must not go on with the state afterwards.
        onConfirm_();
        return;
    }
    QWidget::mousePressEvent(event);
}

LinkPickerPanelController::LinkPickerPanelController(std::shared_ptr<platform::Workspace> workspace,
                                                     DesktopFamily* desktop,
                                                     QObject* parent)
    : QObject(parent), workspace_(std::move(workspace)), desktop_(desktop) {}

LinkPickerPanelController::~LinkPickerPanelController() {
    QObject::disconnect(resignObserver_);
    // Deleted at once, not later, because the view refers to state_, which goes away with the
    // controller.
    delete panel_.data();
}

QPoint LinkPickerPanelController::placement(QPoint pointer, const QRect& available, int height) {
    // Centred under the pointer with its top edge 12 below it; kept inside the available area, and
    // when it is taller than the area its top edge wins.
    int x = pointer.x() + pointerOffset.x();
    // Adds the width to left() because right() is one pixel short of the edge. The limit applied
    // last wins when both cannot hold: here the right edge, and for the height the top. In an area
    // 1000 high from 0, a panel of 300 wanted at 912 moves to 700; one of 1200 is first put at
    // -200, then at 0.
    x = std::max(x, available.left());
    x = std::min(x, available.left() + available.width() - LinkPickerView::width);
    int y = pointer.y() + pointerOffset.y();
    y = std::min(y, available.top() + available.height() - height);
    y = std::max(y, available.top());
    return {x, y};
}

QString LinkPickerPanelController::titleStart(const QString& title) {
    // Well below where Qt cuts (a little over 1200 characters on Wayland), and long enough to tell
    // one link from another.
    constexpr qsizetype length = 200;
    return title.left(length);
}

void LinkPickerPanelController::show(const QUrl& url,
                                     const QList<LinkTarget>& targets,
                                     const QMap<QString, QString>& profileNames,
                                     const std::optional<LinkTarget>& preselect,
                                     const std::optional<RouteRule>& matchedRule,
                                     std::function<void(const LinkTarget&)> onPick) {
    // Comes before dismiss(), so an empty list leaves a panel that is already open, and its
    // callback, as they are.
    if (targets.isEmpty())
        return;
    dismiss(false);

    state_.url = url.toString(QUrl::FullyEncoded);
    state_.targets = targets;
    state_.profileNames = profileNames;
    state_.matchedRule = matchedRule;
    state_.selection = 0;
    if (preselect) {
        // A preselected target that is not in the list gives -1, and the first row stays selected.
        if (auto index = targets.indexOf(*preselect); index >= 0)
            state_.selection = static_cast<int>(index);
    }
    state_.notify();
    onPick_ = std::move(onPick);

    previousApp_.reset();
    if (workspace_) {
        // Our own process is not remembered, so Escape then has nothing to reactivate.
        if (auto front = workspace_->frontmostApplication();
            front && front->processIdentifier != ::getpid()) {
            previousApp_ = front->processIdentifier;
        }
    }

    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setObjectName(QStringLiteral("linkPicker"));
    // Named by its link wherever the desktop lists windows. Written out with the program's name, as Qt
    // would show it, since the desktop's pieces of ours find the window by the beginning of the title
    // they see.
    const QString displayName = QGuiApplication::applicationDisplayName();
    const QString title =
        displayName.isEmpty() ? state_.url : state_.url + QString::fromUtf8(" \u2014 ") + displayName;
    panel->setWindowTitle(title);
    // Rounded where the program places its own windows (X11); elsewhere (Wayland) an opaque black square
    // behind the rounded panel, since a desktop may show a translucent window's alpha as it likes (GNOME
    // let what lay below show through).
    const bool atPointer = !desktop_ || desktop_->placesOwnWindows();
    if (atPointer) {
        panel->setAttribute(Qt::WA_TranslucentBackground);
    } else {
        QPalette black = panel->palette();
        black.setColor(QPalette::Window, Qt::black);
        panel->setPalette(black);
        panel->setAutoFillBackground(true);
    }
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // A dismissed view lives on until the event loop deletes it, possibly longer than the
    // controller, so its callback holds only a weak pointer.
    QPointer<LinkPickerPanelController> weak(this);
    auto* view = new LinkPickerView(state_, [weak] {
        if (weak)
            weak->confirmSelection();
    });
    layout->addWidget(view);
    // Must give the same height as the view's own fixed size, since the layout has no margins to
    // take up a difference.
    const int height = LinkPickerView::rowPitch * static_cast<int>(targets.size()) + LinkPickerView::chrome;
    panel->setFixedSize(LinkPickerView::width, height);

    // A Wayland session tells no client where the pointer is, natively or through Xwayland, nor lets
    // it move its windows: there the panel is centred on the screen, unless the desktop's own piece
    // of ours places it under the pointer as it shows.
    if (desktop_) {
        // Asked before the window is shown. The callback captures the height by value, so it can
        // run after show() has returned.
        desktop_->placeWindow({titleStart(title),
                               [height](QPoint pointer, const QRect& area) {
                                   return std::optional<QPoint>(placement(pointer, area, height));
                               },
                               pointerOffset});
    }
    const QPoint pointer = QCursor::pos();
    // No screen may lie under the pointer; then the primary one is used, and if there is none
    // either, the window is not moved.
    QScreen* screen = atPointer ? QGuiApplication::screenAt(pointer) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        panel->move(atPointer ? placement(pointer, available, height)
                              : available.center() - QPoint(LinkPickerView::width / 2, height / 2));
    }

    panel->installEventFilter(this);
    view->installEventFilter(this);
    panel_ = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
    view->setFocus();

    // Only once the panel has had the focus: the application's leaving of an earlier panel may be told
    // after this one showed, on a loaded machine.
    hadFocus_ = false;
    resignObserver_ =
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [weak](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive || !weak || !weak->hadFocus_)
                return;
            // Queued, so that the panel is not hidden and this connection not cut while the signal
            // is still being delivered.
            QMetaObject::invokeMethod(
                weak.data(),
                [weak] {
                    if (weak)
                        weak->dismiss(false);
                },
                Qt::QueuedConnection);
        });
}

// Works with or without an open panel. The remembered application is read before it is cleared,
// and activated last, when the panel is already hidden.
void LinkPickerPanelController::dismiss(bool restoreFocus) {
    const std::optional<int> reactivate = restoreFocus ? previousApp_ : std::nullopt;
    previousApp_.reset();
    QObject::disconnect(resignObserver_);
    resignObserver_ = {};
    onPick_ = nullptr;
    if (QWidget* panel = panel_.data()) {
        // Cleared before hide(), so that events raised while the window goes away no longer find a
        // current panel in eventFilter().
        panel_ = nullptr;
        panel->removeEventFilter(this);
        panel->hide();
        // Deferred because the call often comes from inside the panel's own key or mouse handling.
        panel->deleteLater();
    }
    if (reactivate) {
        if (workspace_)
            workspace_->activate(*reactivate);
    }
}

void LinkPickerPanelController::confirmSelection() {
    if (state_.selection < 0 || state_.selection >= state_.targets.size())
        return;
    // Target and callback are taken out first because dismiss() clears onPick_. The callback runs
    // last, when this panel is fully put away, so it may open another one.
    const LinkTarget target = state_.targets[state_.selection];
    auto pick = std::move(onPick_);
    dismiss(false);
    if (pick)
        pick(target);
}

bool LinkPickerPanelController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && watched == panel_)
        hadFocus_ = true;
    // Watches both panel and view, since key presses go to the focused view. Dismissal takes the
    // filter off the panel only; the check of panel_ keeps a late key to the old view from acting.
    if (event->type() == QEvent::KeyPress && panel_)
        return handleKey(static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}

// True consumes the key, false lets it travel on. With three targets, "2" selects index 1 and
// confirms, while "7" is passed on. The arrows stop at the ends: Down on index 2 stays at 2, Up on
// 0 stays at 0.
bool LinkPickerPanelController::handleKey(QKeyEvent* event) {
    const int count = static_cast<int>(state_.targets.size());
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirmSelection();
        return true;
    case Qt::Key_Escape:
        dismiss(true);
        return true;
    case Qt::Key_Down:
        state_.setSelection(std::min(count - 1, state_.selection + 1));
        return true;
    case Qt::Key_Up:
        state_.setSelection(std::max(state_.selection - 1, 0));
        return true;
    default:
        break;
    }
    // Shift and the keypad are not excluded, and the typed text is examined instead of the key
    // code, so digits count on keyboard layouts that need Shift for them.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first < QLatin1Char('1') || first > QLatin1Char('9'))
        return false;
    const int n = first.digitValue();
    if (n > count)
        return false;
    state_.setSelection(n - 1);
    confirmSelection();
    return true;
}

} // namespace kestrove
