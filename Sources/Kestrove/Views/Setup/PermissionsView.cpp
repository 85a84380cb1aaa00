/*
 * Lays out the settings page as a scrolling column of titled bands and keeps four of them current
 * from the model. The access, automation, collection and tagging bands show holders that are
 * refilled when a related signal arrives, while the alert and data bands get their content once.
 * Build methods read the model afresh and return a new widget; button handlers only call the model
 * or the grant store, and the page follows through the signals. The desktop services are optional,
 * so their pointers are tested before use.
 */
#include "Kestrove/Views/Setup/PermissionsView.h"

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Desktop/DesktopFamily.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskAppearance.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/AlertSettingsView.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/PermissionsRows.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Classifier.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace kestrove {

namespace {

// The setup views build their rows from the same pieces.
using namespace PermissionsRows;

// The limit includes the margins, so the bands get at most 900 - 2 * 28 = 844.
constexpr int kMaxWidth = 900;
constexpr int kMargin = 28;

// The object name is shared by the lines of one log, so looking it up finds a group of labels and
// not a single one.
QLabel* logLine(const QString& line, const char* name) {
    QLabel* label = text(line, monospaced(TextStyle::caption), BrowserTheme::secondaryInk(), true);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QWidget* busyIndicator(const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QString::fromLatin1(name));
    // A range of 0 to 0 puts QProgressBar in its busy state, which shows activity without a
    // percentage. Neither the sync nor the tagging run gives this view a measure of progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 6);
    return bar;
}

} // namespace

// The order is layout, holders, bands, connections, first fill. The refill closures copy the
// holder pointers, so the holders have to be created before the closures are.
PermissionsView::PermissionsView(AppModel& model, DesktopStatus desktop, QWidget* parent)
    : QWidget(parent), model_(model), desktop_(desktop) {
    setObjectName(QStringLiteral("permissions"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, BrowserTheme::fog());
    setPalette(palette);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("permissionsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(scroll_);

    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* columnWidget = new QWidget;
    columnWidget->setMaximumWidth(kMaxWidth);
    auto* stack = new QVBoxLayout(columnWidget);
    stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    stack->setSpacing(16);
    // The stretches have factor 0 and the column factor 1, so the column takes the width first, up
    // to its maximum. A page 1200 wide gives the column 900 and leaves 150 on either side; one 700
    // wide gives it everything.
    centre->addStretch();
    centre->addWidget(columnWidget, 1);
    centre->addStretch();

    // These four hold content that changes. A band is handed its holder once, and later updates go
    // into the holder without the band being created again.
    access_ = PermissionsRows::holder();
    automation_ = PermissionsRows::holder();
    collection_ = PermissionsRows::holder();
    tagging_ = PermissionsRows::holder();
    stack->addWidget(new BrowserBand(QStringLiteral("HISTORY"),
                                     QStringLiteral("Read-only access to browser folders you choose"),
                                     access_,
                                     model_.services().userDefaults));
    stack->addWidget(new BrowserBand(QStringLiteral("TABS"),
                                     QStringLiteral("Browser automation and Safari extension access"),
                                     automation_,
                                     model_.services().userDefaults));
    stack->addWidget(new BrowserBand(QStringLiteral("COLLECTION"),
                                     QStringLiteral("What runs while the app is alive"),
                                     collection_,
                                     model_.services().userDefaults));
    // AlertSettingsView is a widget with its own handling of the model, so it goes in directly and
    // no refill is connected for it here.
    stack->addWidget(new BrowserBand(
        QStringLiteral("ALERTS"),
        desktopText(QStringLiteral("Local notifications on measured attention — nothing leaves the Mac")),
        new AlertSettingsView(model_),
        model_.services().userDefaults));
    stack->addWidget(
        new BrowserBand(QStringLiteral("TAGGING"),
                        QStringLiteral("Optional topic classification via ") + model_.classifierHost(),
                        tagging_,
                        model_.services().userDefaults));
    // The content comes straight from data(), without a holder, so the archive path shown is the
    // one worked out when the page was built.
    stack->addWidget(
        new BrowserBand(QStringLiteral("DATA"),
                        QStringLiteral("Local archive location · external tagging stays optional"),
                        data(),
                        model_.services().userDefaults));
    stack->addStretch(1);
    scroll_->setWidget(page);

    // Makes a slot from a holder and a build method. The returned closure copies both, so it stays
    // valid after the constructor has ended, and it can be connected to several signals as well as
    // called directly.
    const auto refill = [this](QWidget* holder, QWidget* (PermissionsView::*build)()) {
        return [this, holder, build] { PermissionsRows::replaceContent(holder, (this->*build)()); };
    };
    const auto accessRefill = refill(access_, &PermissionsView::access);
    const auto automationRefill = refill(automation_, &PermissionsView::automation);
    const auto collectionRefill = refill(collection_, &PermissionsView::collection);
    const auto taggingRefill = refill(tagging_, &PermissionsView::tagging);
    connect(&model_, &AppModel::browserAccessChanged, this, accessRefill);
    connect(&model_, &AppModel::browserAccessErrorChanged, this, accessRefill);
    connect(&model_, &AppModel::automationChanged, this, automationRefill);
    // Without a desktop object there is no signal to follow, and automation() leaves the focus
    // notice out as well.
    if (desktop_.desktop) {
        connect(desktop_.desktop, &DesktopFamily::changed, this, automationRefill);
    }
    // The launch switch, the sync button and the log live in the same band, so a change in one of
    // them rebuilds all three.
    for (auto signal :
         {&AppModel::launchAtLoginChanged, &AppModel::extractingChanged, &AppModel::extractLogChanged}) {
        connect(&model_, signal, this, collectionRefill);
    }
    // A hot key that becomes bound or unbound changes the notice in this band, so the band is
    // refilled for that too.
    if (desktop_.hotKeys) {
        connect(desktop_.hotKeys, &HotKeyBinding::changed, this, collectionRefill);
    }
    for (auto signal : {&AppModel::classifyOptinChanged,
                        &AppModel::classifyingChanged,
                        &AppModel::classifySummaryChanged,
                        &AppModel::classifyLogChanged}) {
        connect(&model_, signal, this, taggingRefill);
    }
    // The holders are empty until now; these calls give the page its first content without waiting
    // for a signal.
    accessRefill();
    automationRefill();
    collectionRefill();
    taggingRefill();
}

// Searches the scrolled page at any depth, so a band nested inside another widget would be
// returned as well. The list is gathered anew on each call.
QList<BrowserBand*> PermissionsView::bands() const {
    return scroll_->widget()->findChildren<BrowserBand*>();
}

// Compares the label exactly, including case, as in "HISTORY". The first match wins, and a label
// that no band carries gives a null pointer, which the caller has to check for.
BrowserBand* PermissionsView::band(const QString& label) const {
    for (BrowserBand* band : bands()) {
        if (band->label() == label) {
            return band;
        }
    }
    return nullptr;
}

// Puts the rows between two optional messages: the settings notice above them and the access error
// below the connect-all button. An empty text means no label, so no blank gap is left in the
// stack.
QWidget* PermissionsView::access() {
    QWidget* box = column(13);
    QVBoxLayout* stack = stackOf(box);
    stack->addWidget(
        text(desktopText(QStringLiteral(
                 "Kestrove does not need Full Disk Access. Connect only the browser folders you want "
                 "archived. Access is read-only and revocable; disconnecting a folder stops future reads "
                 "but keeps existing archive rows.")),
             VeskTypography::font(TextStyle::callout),
             BrowserTheme::secondaryInk(),
             true));
    if (!model_.settingsNotice().isEmpty()) {
        QLabel* notice = text(
            model_.settingsNotice(), VeskTypography::font(TextStyle::caption), BrowserTheme::coral(), true);
        notice->setObjectName(QStringLiteral("settingsNotice"));
        // Selectable, so that the user can copy the notice.
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(notice);
    }
    for (const BrowserAccessStatus& status : model_.browserAccess()) {
        stack->addWidget(browserRow(status));
    }
    auto* all = new QWidget;
    QHBoxLayout* line = rowLayout(all, 8);
    line->addStretch(1);
    QPushButton* connectAll = button(QStringLiteral("Connect all detected browsers"), "connectAll");
    connect(connectAll, &QPushButton::clicked, this, [this] { model_.connectAllBrowsers(); });
    line->addWidget(connectAll);
    stack->addWidget(all);
    if (!model_.browserAccessError().isEmpty()) {
        QLabel* error = text(model_.browserAccessError(),
                             VeskTypography::font(TextStyle::caption),
                             BrowserTheme::coral(),
                             true);
        error->setObjectName(QStringLiteral("accessError"));
        stack->addWidget(error);
    }
    return box;
}

// Builds one browser's row. The state decides the dot, the detail text, the title of the first
// button and whether there is a second one.
QWidget* PermissionsView::browserRow(const BrowserAccessStatus& status) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("browserRow"));
    QHBoxLayout* line = rowLayout(box, 10);
    line->setContentsMargins(0, 2, 0, 2);
    line->addWidget(new StatusDot(PermissionsRows::accessDot(status.state)), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    QLabel* name = text(QString::fromStdString(browser_kind::displayName(status.kind)),
                        VeskTypography::font(TextStyle::callout, QFont::DemiBold),
                        BrowserTheme::ink());
    name->setObjectName(QStringLiteral("browserName"));
    lines->addWidget(name);
    auto* detail = new MiddleElidedLabel(PermissionsRows::accessDetail(status, *model_.services().paths),
                                         VeskTypography::font(TextStyle::caption),
                                         BrowserTheme::secondaryInk());
    detail->setObjectName(QStringLiteral("browserDetail"));
    lines->addWidget(detail);
    line->addLayout(lines, 1);

    // Copied out because the handlers below outlive the status reference, which is valid only
    // while the access part is being built.
    const BrowserKind kind = status.kind;
    // A connected browser offers "Change", one in the needsAccess state "Reconnect", and any other
    // state "Connect". The title is the only difference: the click makes the same call in all
    // three cases.
    const QString title = status.state.kind == BrowserAccessState::Kind::connected ? QStringLiteral("Change")
                          : status.state.kind == BrowserAccessState::Kind::needsAccess
                              ? QStringLiteral("Reconnect")
                              : QStringLiteral("Connect");
    QPushButton* connectButton = button(title, "connectBrowser");
    connect(connectButton, &QPushButton::clicked, this, [this, kind] { model_.connectBrowser(kind); });
    line->addWidget(connectButton);
    // The needsAccess state gets no "Disconnect" button; from there the row only offers to connect
    // again.
    if (status.state.kind == BrowserAccessState::Kind::connected) {
        QPushButton* disconnect = button(QStringLiteral("Disconnect"), "disconnectBrowser");
        connect(disconnect, &QPushButton::clicked, this, [this, kind] { disconnectBrowser(kind); });
        line->addWidget(disconnect);
    }
    return box;
}

// The refresh comes after the try block, so it runs whether the grant was removed or not. The row
// is never altered here; it follows the model's access list.
void PermissionsView::disconnectBrowser(BrowserKind kind) {
    try {
        model_.browserGrantStore().remove(kind);
    } catch (const BrowserGrantError&) {
        // The settings could not be written: the grant stays, and the row keeps showing it.
    }
    model_.refreshBrowserAccess();
}

// Shows the focus notice if there is one, a state line per scripted browser, the Safari extension
// and the way to grant consent. Both the model's automation states and the desktop object can
// cause it to be rebuilt.
QWidget* PermissionsView::automation() {
    QWidget* box = column(10);
    QVBoxLayout* stack = stackOf(box);
    stack->addWidget(
        text(desktopText(QStringLiteral(
                 "Chrome tabs are read only from windows verified as normal. Safari tabs come from its "
                 "optional extension, which excludes Private Browsing before sharing URLs. Anything "
                 "unverifiable stays app-only.")),
             VeskTypography::font(TextStyle::callout),
             BrowserTheme::secondaryInk(),
             true));
    // A missing desktop object yields an empty string, so one test covers both "no desktop object"
    // and "nothing to report".
    if (const QString notice = desktop_.desktop ? desktop_.desktop->focusNotice() : QString();
        !notice.isEmpty()) {
        QLabel* line = text(notice, VeskTypography::font(TextStyle::callout), BrowserTheme::ink(), true);
        line->setObjectName(QStringLiteral("desktopFocusNotice"));
        stack->addWidget(line);
    }
    for (const QString& name : PermissionsRows::automationNames()) {
        // The names come from a fixed list and not from the map, so a browser the model has no
        // entry for still gets a row, shown as unknown. constFind() looks it up without adding an
        // entry.
        const auto found = model_.automation().constFind(name);
        const auto state =
            found == model_.automation().constEnd() ? Permissions::AutomationState::unknown : found.value();
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("automationRow"));
        QHBoxLayout* line = rowLayout(row, 8);
        line->addWidget(new StatusDot(PermissionsRows::automationDot(state)), 0, Qt::AlignVCenter);
        QLabel* label = text(name, VeskTypography::font(TextStyle::callout), BrowserTheme::ink());
        label->setObjectName(QStringLiteral("automationName"));
        line->addWidget(label);
        line->addStretch(1);
        QLabel* stateText = text(PermissionsRows::automationText(state),
                                 VeskTypography::font(TextStyle::caption),
                                 VeskAppearance::secondaryLabel());
        stateText->setObjectName(QStringLiteral("automationState"));
        line->addWidget(stateText);
        stack->addWidget(row);
    }

    auto* safari = new QWidget;
    QHBoxLayout* safariLine = rowLayout(safari, 8);
    // This dot has a fixed, half-strength colour because no state of the extension is read here.
    // The granted or denied colours of the rows above do not apply to it.
    safariLine->addWidget(
        new StatusDot(BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.5)), 0, Qt::AlignVCenter);
    safariLine->addWidget(text(
        QStringLiteral("Safari extension"), VeskTypography::font(TextStyle::callout), BrowserTheme::ink()));
    safariLine->addStretch(1);
    QPushButton* extensions = button(QStringLiteral("Open Safari Extensions"), "openSafariExtensions");
    connect(
        extensions, &QPushButton::clicked, this, [this] { model_.requestTabConsent(BrowserKind::safari); });
    safariLine->addWidget(extensions);
    stack->addWidget(safari);

    auto* actions = new QWidget;
    QHBoxLayout* actionLine = rowLayout(actions, 8);
    // This desktop has no settings page for scripting consent: the way to it is told instead, with a
    // folder the user may copy.
    QLabel* steps = text(
        desktopText(QStringLiteral("Open Automation Settings"), desktop_wording::places(model_.services())),
        VeskTypography::font(TextStyle::caption),
        BrowserTheme::secondaryInk(),
        true);
    steps->setObjectName(QStringLiteral("extensionSteps"));
    steps->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The stretch gives the text the width left over by the button, and it wraps inside that.
    actionLine->addWidget(steps, 1);
    QPushButton* recheck = button(QStringLiteral("Re-check"), "recheck");
    // Consent can be changed outside the application, so this asks the model to look again at both
    // folder access and permissions. OnboardingView makes the same pair of calls when it is shown.
    connect(recheck, &QPushButton::clicked, this, [this] {
        model_.refreshBrowserAccess();
        model_.refreshPermissions();
    });
    actionLine->addWidget(recheck);
    stack->addWidget(actions);
    return box;
}

// Holds the login switch, a notice from the hot key binding, the manual sync and the sync log. It
// is rebuilt as a whole, so the button, the busy bar and the log describe the same moment.
QWidget* PermissionsView::collection() {
    QWidget* box = column(13);
    QVBoxLayout* stack = stackOf(box);
    stack->addWidget(modelToggle(
        QStringLiteral("Launch at login"), "launchAtLogin", model_.launchAtLogin(), [this](bool on) {
            model_.setLaunchAtLogin(on);
        }));

    // As with the focus notice, a missing binding object counts as having nothing to say.
    if (const QString unbound = desktop_.hotKeys ? desktop_.hotKeys->notice() : QString();
        !unbound.isEmpty()) {
        QLabel* line = text(unbound, VeskTypography::font(TextStyle::callout), BrowserTheme::ink(), true);
        line->setObjectName(QStringLiteral("hotKeyNotice"));
        stack->addWidget(line);
    }

    auto* sync = new QWidget;
    QHBoxLayout* line = rowLayout(sync, 12);
    // Read once, so the button's title, its enabled state and the busy bar cannot disagree within
    // one build.
    const bool extracting = model_.extracting();
    QPushButton* syncButton =
        button(extracting ? QStringLiteral("Syncing…") : QStringLiteral("Sync history now"), "syncNow", true);
    // Prevents a second sync from being started here during a running one. extractingChanged
    // refills the band, and the button is enabled again once the model is idle.
    syncButton->setEnabled(!extracting);
    connect(syncButton, &QPushButton::clicked, this, [this] { model_.runExtract(); });
    line->addWidget(syncButton);
    if (extracting) {
        line->addWidget(busyIndicator("syncProgress"), 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    stack->addWidget(sync);

    // The divider belongs to the log, so an empty log leaves out both. Unlike the tagging log,
    // this one is shown in full.
    if (!model_.extractLog().isEmpty()) {
        QWidget* divider = BandContent::rule();
        divider->setObjectName(QStringLiteral("extractLogDivider"));
        stack->addWidget(divider);
        for (const QString& entry : model_.extractLog()) {
            stack->addWidget(logLine(entry, "extractLogLine"));
        }
    }
    return box;
}

// Builds the disclosure, the consent switch, the tagging button with its summary, and the end of
// the log. The layout stays the same with or without consent; only the button's enabled state
// depends on it.
QWidget* PermissionsView::tagging() {
    QWidget* box = column(10);
    QVBoxLayout* stack = stackOf(box);
    stack->addWidget(text(QString::fromStdString(Classifier::disclosure()),
                          VeskTypography::font(TextStyle::callout),
                          BrowserTheme::secondaryInk(),
                          true));
    stack->addWidget(modelToggle(PermissionsRows::consentLabel(model_.classifierHost()),
                                 "consent",
                                 model_.classifyOptin(),
                                 [this](bool on) { model_.setClassifyOptin(on); }));

    auto* actions = new QWidget;
    QHBoxLayout* line = rowLayout(actions, 12);
    const bool classifying = model_.classifying();
    QPushButton* tag = button(
        classifying ? QStringLiteral("Tagging…") : QStringLiteral("Tag new domains + pages"), "tagNow", true);
    // Two conditions have to hold: consent is given and no run is going on. With consent given
    // during a run, the button reads "Tagging…" and stays disabled until classifyingChanged
    // refills the band.
    tag->setEnabled(!classifying && model_.classifyOptin());
    connect(tag, &QPushButton::clicked, this, [this] { model_.runClassification(); });
    line->addWidget(tag);
    if (classifying) {
        line->addWidget(busyIndicator("classifyProgress"), 0, Qt::AlignVCenter);
    }
    PermissionsRows::addClassifySummary(*line, model_.classifySummary());
    stack->addWidget(actions);

    const QStringList& log = model_.classifyLog();
    // Passes a limit of 6, against 4 on the onboarding card, and makes a label per line where the
    // card joins them into one.
    for (const QString& entry : PermissionsRows::lastLines(log, 6)) {
        stack->addWidget(logLine(entry, "classifyLogLine"));
    }
    return box;
}

// Called once, from the constructor. The path comes from ArchiveStore::defaultURL(), given the
// same path and file system services the model holds.
QWidget* PermissionsView::data() {
    auto* box = new QWidget;
    QHBoxLayout* line = rowLayout(box, 8);
    auto* drive = new QLabel;
    drive->setPixmap(VeskSymbols::pixmap(QStringLiteral("internaldrive"),
                                         VeskTypography::font(TextStyle::body),
                                         BrowserTheme::mintInk(),
                                         devicePixelRatioF()));
    line->addWidget(drive, 0, Qt::AlignVCenter);
    const auto& services = model_.services();
    QLabel* path =
        text(QString::fromStdString(ArchiveStore::defaultURL(*services.paths, *services.fileSystem).string()),
             monospaced(TextStyle::caption),
             BrowserTheme::secondaryInk());
    path->setObjectName(QStringLiteral("archivePath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path would otherwise set a large minimum width for the page. With its width hint
    // ignored, the label takes what the symbol and the button leave over.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(path, 1, Qt::AlignVCenter);
    QPushButton* reveal = button(QStringLiteral("Reveal"), "reveal");
    connect(reveal, &QPushButton::clicked, this, [this] { model_.revealArchive(); });
    line->addWidget(reveal);
    return box;
}

} // namespace kestrove
