/*
 * Builds the first-run card once and afterwards keeps it in step with the model by swapping parts
 * of its content. The constructor places a fixed header and a fixed explanation among three
 * holders, connects the model's change signals to the rebuild methods, and fills the holders
 * through those same methods. The controls call the model and leave the card alone; what they
 * change comes back through the model's signals. finish() closes the sequence, and the view may be
 * gone before it returns.
 */
#include "Kestrove/Views/Setup/OnboardingView.h"

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskArtwork.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/PermissionsRows.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Classifier.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace kestrove {

namespace {

// The setup views build their rows from the same pieces.
using namespace PermissionsRows;

// With an inset of 40 on both sides, 640 - 2 * 40 = 560 is left for the card's content.
constexpr int kCardWidth = 640;
constexpr int kCardInset = 40;
constexpr int kPartSpacing = 26;

// The card itself: a surface-filled rectangle with continuous corners of radius 18.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the one-pixel outline inside the widget: on a card 640 wide
        // the path runs from 0.5 to 639.5, so the pen covers 0 to 640 and is not cut off at the
        // edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        p.fillPath(path, BrowserTheme::surface());
        // The house outline: the surface alone does not stand out from the page.
        p.setPen(QPen(BrowserTheme::divider(), 1));
        p.drawPath(path);
    }
};

} // namespace

// The layout is made once. Later changes replace what is inside access_, tagging_ and footer_, so
// the holders must exist before a rebuild method runs, and the model's signals are connected only
// after that.
OnboardingView::OnboardingView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("onboarding"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, BrowserTheme::fog());
    setPalette(palette);

    // The card is centred; on a window shorter than the card the page scrolls instead of clipping.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page grows to fill the viewport, which gives the stretches around the card room to
    // centre it. When the card is taller than the viewport the stretches shrink to nothing and the
    // area scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* pageWidget = new QWidget;
    pageWidget->setAutoFillBackground(true);
    pageWidget->setPalette(palette);
    auto* page = new QVBoxLayout(pageWidget);
    page->setContentsMargins(16, 16, 16, 16);
    page->addStretch(1);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);

    auto* card = new Card;
    card->setObjectName(QStringLiteral("onboardingCard"));
    card->setFixedWidth(kCardWidth);
    auto* parts = new QVBoxLayout(card);
    parts->setContentsMargins(kCardInset, kCardInset, kCardInset, kCardInset);
    parts->setSpacing(kPartSpacing);
    // The holders keep their places in the card, so a rebuilt part comes back between the same
    // neighbours. header() and honesty() are added directly because nothing they show changes
    // while the view lives.
    access_ = PermissionsRows::holder();
    tagging_ = PermissionsRows::holder();
    footer_ = PermissionsRows::holder();
    parts->addWidget(header());
    parts->addWidget(access_);
    parts->addWidget(honesty());
    parts->addWidget(tagging_);
    parts->addWidget(footer_);

    centre->addWidget(card);
    centre->addStretch(1);
    page->addLayout(centre);
    page->addStretch(1);
    scroll->setWidget(pageWidget);

    // The footer is rebuilt along with the access rows because its button title depends on whether
    // a browser is connected.
    connect(&model_, &AppModel::browserAccessChanged, this, [this] {
        rebuildAccess();
        rebuildFooter();
    });
    connect(&model_, &AppModel::browserAccessErrorChanged, this, &OnboardingView::rebuildAccess);
    connect(&model_, &AppModel::automationChanged, this, &OnboardingView::rebuildAccess);
    // The loop works because these signals share one signature, and therefore one pointer type. A
    // signal with other parameters would need its own connect() call.
    for (auto signal : {&AppModel::classifyOptinChanged,
                        &AppModel::classifyingChanged,
                        &AppModel::classifySummaryChanged,
                        &AppModel::classifyLogChanged}) {
        connect(&model_, signal, this, &OnboardingView::rebuildTagging);
    }
    // The first fill goes through the same methods as later updates, so there is a single way for
    // content to reach a holder.
    rebuildAccess();
    rebuildTagging();
    rebuildFooter();
}

// An unconnected browser gets the shared text for that case, closed here with a full stop to read
// as a sentence. Any other state is worded by accessDetail(), which PermissionsView uses for its
// rows as well.
QString OnboardingView::accessLabel(const BrowserAccessStatus& status, const platform::Paths& paths) {
    if (status.state.kind == BrowserAccessState::Kind::notConnected) {
        return PermissionsRows::notConnectedText(status.kind, paths) + QStringLiteral(".");
    }
    return PermissionsRows::accessDetail(status, paths);
}

QString OnboardingView::finishTitle(bool hasConnectedBrowser) {
    return hasConnectedBrowser ? QStringLiteral("Start watching")
                               : QStringLiteral("Continue without history");
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Refreshing is left to shows caused by the application itself, such as the card
    // first appearing.
    if (!event->spontaneous()) {
        model_.refreshBrowserAccess();
        model_.refreshPermissions();
    }
}

void OnboardingView::finish() {
    // Hiding the card may replace this view: only the model is used from here on.
    AppModel& model = model_;
    // The order matters. Completion is stored before the card is told to go, and the steps that
    // follow may run after this object has been destroyed, so they must not read members or call
    // methods of the view.
    model.store().metaSet("onboarded", "1");
    model.setNeedsOnboarding(false);
    // Read before boot(), so that it describes the situation the user started from. If collection
    // had not started, boot() is the last step; if it had, a sync follows.
    const bool started = model.didStartCollection();
    model.boot();
    if (started) {
        model.runExtract();
    }
}

// Called once from the constructor; the texts and the artwork are constant.
QWidget* OnboardingView::header() {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    auto* art = new VeskArtwork(true);
    art->setFixedSize(44, 44);
    line->addWidget(art, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(text(QStringLiteral("Kestrove"),
                          VeskTypography::font(TextStyle::title2, QFont::Bold),
                          BrowserTheme::ink()));
    lines->addWidget(text(QStringLiteral("archive your history. watch your attention."),
                          VeskTypography::font(TextStyle::callout),
                          BrowserTheme::secondaryInk()));
    line->addLayout(lines);
    line->addStretch(1);
    return box;
}

// Builds the whole access part from the model's present state: the explanation, the connect-all
// button, a row per browser, an error if there is one, and the automation note. It keeps no
// pointers to these widgets, since the next change signal builds a new set.
QWidget* OnboardingView::access() {
    QWidget* box = column(10);
    QVBoxLayout* stack = stackOf(box);
    stack->addWidget(sectionLabel(QStringLiteral("ACCESS")));
    stack->addWidget(
        text(QStringLiteral("Choose only the browser folders you want archived. Access is read-only, can be "
                            "removed later, and never includes the rest of your disk."),
             VeskTypography::font(TextStyle::caption),
             BrowserTheme::secondaryInk(),
             true));
    stack->addWidget(
        text(QStringLiteral("For each browser: Connect → the panel opens at the right folder → choose it → "
                            "“Connect read-only”."),
             VeskTypography::font(TextStyle::caption),
             BrowserTheme::mintInk(),
             true));

    QPushButton* all = button(QStringLiteral("Connect all detected browsers"), "connectAll", true);
    // With no browsers listed by the model there is nothing to connect, so the button is drawn but
    // disabled.
    all->setEnabled(!model_.browserAccess().isEmpty());
    connect(all, &QPushButton::clicked, this, [this] { model_.connectAllBrowsers(); });
    stack->addWidget(all, 0, Qt::AlignLeft);

    for (const BrowserAccessStatus& status : model_.browserAccess()) {
        const bool connected = status.state.kind == BrowserAccessState::Kind::connected;
        // The click handler runs long after this loop has ended, so it captures a copy of the kind
        // and not the reference to the status.
        const BrowserKind kind = status.kind;
        // A connected browser keeps its button, retitled "Change", and that button makes the same
        // connectBrowser() call as "Connect".
        QWidget* browser = row(connected,
                               QString::fromStdString(browser_kind::displayName(kind)),
                               accessLabel(status, *model_.services().paths),
                               connected ? QStringLiteral("Change") : QStringLiteral("Connect"),
                               [this, kind] { model_.connectBrowser(kind); });
        browser->setObjectName(QStringLiteral("browserRow"));
        stack->addWidget(browser);
    }

    // The error sits below the browser rows and disappears on the next rebuild after the model's
    // text has become empty.
    if (!model_.browserAccessError().isEmpty()) {
        QLabel* error = text(model_.browserAccessError(),
                             VeskTypography::font(TextStyle::caption),
                             BrowserTheme::coral(),
                             true);
        error->setObjectName(QStringLiteral("accessError"));
        stack->addWidget(error);
    }

    // Shown as granted only once some browser's bridge answers.
    const auto& states = model_.automation();
    // Iterating over the map yields its values, so the browser names play no part here. With
    // states unknown and granted the result is true; with an empty map any_of() returns false and
    // the row gets the coral dot.
    const bool automationGranted =
        std::any_of(states.begin(), states.end(), [](Permissions::AutomationState state) {
            return state == Permissions::AutomationState::granted;
        });
    // No action is passed, so row() draws this one without a button.
    QWidget* automation =
        row(automationGranted,
            QStringLiteral("Browser automation"),
            desktopText(QStringLiteral("Chromium-family tab capture verifies a normal window before reading "
                                       "URLs. Browsers that can't prove window mode record app-level time "
                                       "only.")));
    automation->setObjectName(QStringLiteral("automationNote"));
    stack->addWidget(automation);
    return box;
}

// Called once from the constructor. Each entry pairs a symbol name with a sentence, and the
// sentence goes through desktopText() before it is shown.
QWidget* OnboardingView::honesty() {
    QWidget* box = column(6);
    QVBoxLayout* stack = stackOf(box);
    stack->addWidget(sectionLabel(QStringLiteral("WHAT IT DOES")));
    const QFont font = VeskTypography::font(TextStyle::callout);
    const QColor colour = BrowserTheme::secondaryInk();
    const std::pair<const char*, const char*> lines[] = {
        {"archivebox", "Archives history permanently — survives browser pruning."},
        {"eye", "Records focused apps and verified normal Chrome tabs after you start."},
        {"hand.raised", "Private browsing is never reconstructed."},
        {"lock.shield", "The archive stays in a SQLite file on this Mac."},
    };
    for (const auto& [symbol, words] : lines) {
        auto* item = new QWidget;
        item->setObjectName(QStringLiteral("honestyLine"));
        auto* line = new QHBoxLayout(item);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* image = new QLabel;
        // Symbol names are plain ASCII, so Latin-1 is enough for them. The sentences contain a
        // dash outside that range and have to be read as UTF-8.
        image->setPixmap(VeskSymbols::pixmap(QString::fromLatin1(symbol), font, colour, devicePixelRatioF()));
        // The symbols share one column width, so the sentences start at the same horizontal
        // position whatever the symbol's own shape.
        image->setFixedWidth(VeskSymbols::side(font) + 2);
        line->addWidget(image);
        line->addWidget(text(desktopText(QString::fromUtf8(words)), font, colour, true), 1);
        stack->addWidget(item);
    }
    return box;
}

// Builds the consent switch and, once consent is given, the controls that depend on it. Flipping
// the switch reaches this method again through classifyOptinChanged, which is how those controls
// appear and disappear.
QWidget* OnboardingView::tagging() {
    QWidget* box = column(10);
    QVBoxLayout* stack = stackOf(box);
    stack->addWidget(sectionLabel(QStringLiteral("OPTIONAL — TOPIC TAGGING")));
    stack->addWidget(text(QString::fromStdString(Classifier::disclosure()),
                          VeskTypography::font(TextStyle::callout),
                          BrowserTheme::secondaryInk(),
                          true));

    stack->addWidget(modelToggle(PermissionsRows::consentLabel(model_.classifierHost()),
                                 "consent",
                                 model_.classifyOptin(),
                                 [this](bool on) { model_.setClassifyOptin(on); }));

    // Without consent the button, the summary and the log are not created at all. PermissionsView
    // differs here: it keeps its button in place and disables it.
    if (model_.classifyOptin()) {
        auto* actions = new QWidget;
        QHBoxLayout* line = rowLayout(actions, 12);
        QPushButton* tag = button(
            model_.classifying() ? QStringLiteral("Tagging…") : QStringLiteral("Tag now"), "tagNow", true);
        // While a run is going on the button is disabled, so a second run cannot be started from
        // here. classifyingChanged rebuilds the part and enables it again afterwards.
        tag->setEnabled(!model_.classifying());
        connect(tag, &QPushButton::clicked, this, [this] { model_.runClassification(); });
        line->addWidget(tag);
        PermissionsRows::addClassifySummary(*line, model_.classifySummary());
        stack->addWidget(actions);

        const QStringList& log = model_.classifyLog();
        if (!log.isEmpty()) {
            // The lines are joined into one wrapping label, so the log adds a single widget to the
            // stack however many lines it shows.
            QLabel* tail = text(PermissionsRows::lastLines(log, 4).join(QLatin1Char('\n')),
                                monospaced(TextStyle::caption),
                                BrowserTheme::secondaryInk(),
                                true);
            tail->setObjectName(QStringLiteral("classifyLog"));
            stack->addWidget(tail);
        }
    }
    return box;
}

// Rebuilt with the access part, so the title changes from "Continue without history" to "Start
// watching" as soon as the model reports a connected browser. Both titles lead to the same
// finish().
QWidget* OnboardingView::footer() {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    auto* finishButton = new QPushButton(finishTitle(model_.hasConnectedBrowser()));
    finishButton->setObjectName(QStringLiteral("finish"));
    // Inside a dialog a push button is auto-default and could be pressed by Return; this one asks
    // for a deliberate press.
    finishButton->setAutoDefault(false);
    // The large control size.
    finishButton->setFont(VeskTypography::system(15, QFont::Medium));
    finishButton->setMinimumHeight(36);
    PrimaryActionButtonStyle::applyTo(finishButton);
    connect(finishButton, &QPushButton::clicked, this, &OnboardingView::finish);
    line->addWidget(finishButton);
    return box;
}

// Lays out a status dot, a heading over a wrapping body, and an optional button at the right. A
// false ok gives the coral dot, which here marks something not connected or not granted as well as
// a failure.
QWidget* OnboardingView::row(bool ok,
                             const QString& title,
                             const QString& body,
                             const QString& actionTitle,
                             std::function<void()> action) {
    auto* box = new QWidget;
    QHBoxLayout* line = rowLayout(box, 12);
    line->setAlignment(Qt::AlignTop);

    auto* dotColumn = new QVBoxLayout;
    // The top margin of 6 lowers the dot towards the middle of the heading line, and the stretch
    // below holds it there when the body wraps over several lines.
    dotColumn->setContentsMargins(0, 6, 0, 0);
    dotColumn->addWidget(new StatusDot(ok ? BrowserTheme::mintInk() : BrowserTheme::coral()));
    dotColumn->addStretch(1);
    line->addLayout(dotColumn);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    QLabel* heading =
        text(title, VeskTypography::font(TextStyle::callout, QFont::DemiBold), BrowserTheme::ink());
    heading->setObjectName(QStringLiteral("rowTitle"));
    lines->addWidget(heading);
    QLabel* detail = text(body, VeskTypography::font(TextStyle::caption), BrowserTheme::secondaryInk(), true);
    detail->setObjectName(QStringLiteral("rowBody"));
    lines->addWidget(detail);
    line->addLayout(lines, 1);

    // Both parts are required: a title without a callable would give a dead button, and a callable
    // without a title a blank one.
    if (!actionTitle.isEmpty() && action) {
        QPushButton* rowAction = button(actionTitle, "rowAction");
        VeskButtonStyle::applyTo(rowAction, false);
        // With the view as context, the connection ends when the view is destroyed, so a captured
        // this cannot be used after that. The callable is moved because nothing below needs it.
        connect(rowAction, &QPushButton::clicked, this, std::move(action));
        line->addWidget(rowAction, 0, Qt::AlignTop);
    }
    return box;
}

// The new content is built in full from the model before the holder is given it; the other rebuild
// methods work the same way.
void OnboardingView::rebuildAccess() {
    PermissionsRows::replaceContent(access_, access());
}

void OnboardingView::rebuildTagging() {
    PermissionsRows::replaceContent(tagging_, tagging());
}

void OnboardingView::rebuildFooter() {
    PermissionsRows::replaceContent(footer_, footer());
}

} // namespace kestrove
