/*
 * Builds the router's settings page as five bands in a scrolling column, and turns what the user
 * does there into edits of the model's RouterConfig. The constructor makes the fixed parts once;
 * the refresh methods then fill in what depends on the model, and run again when it signals a
 * change of configuration or profiles. Controls do not alter the stored configuration themselves:
 * their handlers go through edit(), which changes a copy, hands it to the model and saves it.
 * Rule, fallback and profile rows are thrown away and rebuilt on refresh, so handlers hold copies
 * and look rules up again by id. Text being typed and the default handler's id live in the view,
 * outside that configuration.
 */
#include "Kestrove/Views/Router/RouterView.h"

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Router/RouterMenuButton.h"
#include "KestroveCore/BrowserOpener.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrove {

namespace {

// Widest the column of bands may grow. A page 1200 wide has 1200 - 2 * 24 = 1152 inside its
// margins, so the column stops at 860 and the other 292 stay empty to its right.
constexpr int kMaxColumnWidth = 860;

using BandContent::text;

// The system's fixed-width font, with the style's point size taken as a pixel size. Rounded
// because setPixelSize takes whole numbers: 12.5 becomes 13.
QFont monospaced(TextStyle style) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(VeskTypography::pointSize(style)));
    return font;
}

QFont caption() {
    return VeskTypography::font(TextStyle::caption);
}

QString displayName(BrowserKind kind) {
    return QString::fromStdString(browser_kind::displayName(kind));
}

// Menu titles are shown as they are: an "&" is no shortcut marker.
QString menuText(const QString& title) {
    // Qt menus take a single "&" as the mark of a shortcut letter and hide it, and draw "&&" as
    // one "&". So "R&D" is passed as "R&&D" and appears as "R&D".
    QString shown = title;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

using BandContent::trimBlanks;

// Gives the box a row layout without margins. The alignment is set on the layout as a whole, so a
// caller that sets its own replaces this one and must name the vertical centre again.
QHBoxLayout* centredRow(QWidget* box, int spacing) {
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

// A flat button with only an icon, a little larger than the symbol: a side of 12 gives a button of
// 18 by 14. It has no text, so the accessible name is what a screen reader can announce.
QPushButton* symbolButton(const QString& symbol, const QString& accessibleName) {
    auto* button = new QPushButton;
    button->setFlat(true);
    const QFont font = VeskTypography::font(TextStyle::caption2);
    button->setIcon(QIcon(VeskSymbols::pixmap(symbol, font, BrowserTheme::secondaryInk(), 2.0)));
    const int side = VeskSymbols::side(font);
    button->setIconSize(QSize(side, side));
    button->setFixedSize(side + 6, side + 2);
    button->setAccessibleName(accessibleName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* symbolLabel(const QString& symbol, const QFont& font, const QColor& color) {
    auto* label = new QLabel;
    label->setPixmap(VeskSymbols::pixmap(symbol, font, color, label->devicePixelRatioF()));
    return label;
}

// Replaces a rebuilt part in place; the old part may hold the control whose signal is running.
void retire(QPointer<QWidget>& part) {
    // The part may be null, as on the first refresh. Hiding comes first because deleteLater waits
    // for the event loop, and until then the old rows would be on screen beside the new ones.
    if (part) {
        part->hide();
        part->deleteLater();
    }
    // Cleared at once, since the QPointer would keep pointing at the retired widget until it is
    // really deleted, and later code would take it for the current part.
    part = nullptr;
}

} // namespace

const QString& RouterView::draftPlaceholder() {
    // Static because the method returns a reference, which must stay valid after the call.
    static const QString text = QStringLiteral("pattern — github.com, *.google.com, *jira*");
    return text;
}

// The order matters: the band builders create the controls and host layouts that the refresh
// methods use without a null check, so no refresh may run before the last band is built.
RouterView::RouterView(AppModel& model, DesktopStatus desktop, QWidget* parent)
    : QWidget(parent), model_(model), desktop_(desktop) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("routerScroll"));
    // The page follows the width of the viewport, so the column narrows with the window and the
    // height is what scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport is a widget of its own that covers the inside of the scroll area, so it needs
    // the palette as well. The page on top does not fill its background, which lets this colour
    // through.
    QPalette fog = scroll_->palette();
    fog.setColor(QPalette::Window, BrowserTheme::fog());
    scroll_->setPalette(fog);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(fog);
    layout->addWidget(scroll_);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("routerColumn"));
    column->setMaximumWidth(kMaxColumnWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    stack->addWidget(
        new BrowserBand(QStringLiteral("ROUTE"),
                        desktopText(QStringLiteral("Intercept links clicked anywhere on this Mac")),
                        routeBand(),
                        model_.services().userDefaults));
    stack->addWidget(
        new BrowserBand(QStringLiteral("RULES"),
                        QStringLiteral("First match wins — host name, * glob, or *path* patterns"),
                        rulesBand(),
                        model_.services().userDefaults));
    stack->addWidget(
        new BrowserBand(QStringLiteral("FALLBACK"),
                        QStringLiteral("Where unmatched — or all, when routing is off — links open"),
                        fallbackBand(),
                        model_.services().userDefaults));
    stack->addWidget(new BrowserBand(
        QStringLiteral("PROFILES"),
        QStringLiteral("Chromium profile dirs — discovered under connected folders, or added here"),
        targetsBand(),
        model_.services().userDefaults));
    stack->addWidget(new BrowserBand(QStringLiteral("ACTIONS"),
                                     QStringLiteral("Explicit picks — the floating target chooser"),
                                     actionsBand(),
                                     model_.services().userDefaults));
    // Takes up spare height below the last band, so that the bands are not stretched in a tall
    // window.
    stack->addStretch(1);
    pageRow->addWidget(column, 1);
    pageRow->addStretch(0);
    scroll_->setWidget(page);

    // A change of configuration can touch any of these four parts. The actions band is left out
    // because nothing in it is drawn from the configuration.
    connect(&model_, &AppModel::routerConfigChanged, this, [this] {
        refreshRoute();
        refreshRules();
        refreshFallback();
        refreshTargets();
    });
    // Discovered profiles supply the names in the profile menus, so the rows that hold such menus
    // are rebuilt. The route band shows no profile and is left alone.
    connect(&model_, &AppModel::routerProfilesChanged, this, [this] {
        refreshRules();
        refreshFallback();
        refreshTargets();
    });
    // First fill. The signals connected above report later changes only, so without these calls
    // the bands would stay empty until one came.
    refreshRoute();
    refreshRules();
    refreshFallback();
    refreshTargets();
}

QList<BrowserBand*> RouterView::bands() const {
    // The search goes through all descendants, which it must: the bands sit below the scroll area,
    // its page and the column, not directly under the view.
    return findChildren<BrowserBand*>();
}

// The default browser can be changed outside the program, so it is asked for again whenever the
// view is shown.
void RouterView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    readDefaultHandler();
}

// Stores the handler's id and redraws the route band. refreshRoute works from this stored id and
// does not ask again, so a change made elsewhere shows up only after another call of this method.
void RouterView::readDefaultHandler() {
    defaultHandlerID_ = model_.currentDefaultHandlerID();
    refreshRoute();
}

bool RouterView::isDefault() const {
    const QString own = QString::fromStdString(model_.applicationIdentifier());
    // The test for an empty identifier is needed: where both the program's own id and the
    // handler's id are empty, the comparison alone would report Kestrove as the default.
    return !own.isEmpty() && defaultHandlerID_ == own;
}

// Goes from the best name to the plainest: a fixed text for no handler, the program's own name,
// the name the desktop knows, and last the id itself.
QString RouterView::defaultHandlerLabel() const {
    if (defaultHandlerID_.isEmpty()) {
        return QStringLiteral("unknown");
    }
    if (isDefault()) {
        return QStringLiteral("Kestrove");
    }
    if (const QString name = model_.applicationName(defaultHandlerID_); !name.isEmpty()) {
        return name;
    }
    // Where the desktop names none: the entry's file name without its extension.
    static const QString suffix = QStringLiteral(".desktop");
    // With "browser.desktop" the 8 characters of the suffix go and the 7 of "browser" stay. The
    // size test keeps an id that is nothing but the suffix from turning into an empty label.
    if (defaultHandlerID_.endsWith(suffix) && defaultHandlerID_.size() > suffix.size()) {
        return defaultHandlerID_.chopped(suffix.size());
    }
    return defaultHandlerID_;
}

// Looks the directory up among the discovered profiles: "Profile 1" with the name "Work" gives
// "Work (Profile 1)". A directory that was not discovered, such as one typed by hand, or one
// without a name is returned as it is.
QString RouterView::profileLabel(BrowserKind kind, const QString& directory) const {
    for (const ChromiumProfile& profile : model_.routerProfiles().value(kind)) {
        if (QString::fromStdString(profile.directory) == directory) {
            if (!profile.name.empty()) {
                return QString::fromStdString(profile.name) + QStringLiteral(" (") + directory +
                       QStringLiteral(")");
            }
            break;
        }
    }
    return directory;
}

// ROUTE

QWidget* RouterView::routeBand() {
    auto* box = BandContent::column(12);
    auto* layout = box->layout();

    routingSwitch_ = new QCheckBox(QStringLiteral("Route links through Kestrove"));
    routingSwitch_->setObjectName(QStringLiteral("routingSwitch"));
    QPalette switchPalette = routingSwitch_->palette();
    switchPalette.setColor(QPalette::WindowText, BrowserTheme::ink());
    switchPalette.setColor(QPalette::Highlight, BrowserTheme::mintInk());
    switchPalette.setColor(QPalette::Text, BrowserTheme::mintInk());
    routingSwitch_->setPalette(switchPalette);
    // Listens to clicked, not toggled: refreshRoute calls setChecked, which emits toggled but not
    // clicked. With toggled, a refresh that changes the box would start an edit of its own.
    connect(routingSwitch_, &QCheckBox::clicked, this, [this](bool on) {
        edit([on](RouterConfig& config) {
            config.enabled = on;
            return true;
        });
    });
    layout->addWidget(routingSwitch_);

    auto* handler = new QWidget;
    auto* row = centredRow(handler, 12);
    row->addWidget(text(
        QStringLiteral("Default browser"), VeskTypography::font(TextStyle::callout), BrowserTheme::ink()));
    // Starts empty; refreshRoute sets the text, as it does for the explanation below.
    handlerLabel_ = text(QString(), monospaced(TextStyle::caption), BrowserTheme::secondaryInk());
    handlerLabel_->setObjectName(QStringLiteral("defaultHandlerLabel"));
    row->addWidget(handlerLabel_);
    row->addStretch(1);
    makeDefault_ = new QPushButton(QStringLiteral("Make Kestrove default"));
    makeDefault_->setObjectName(QStringLiteral("makeDefaultButton"));
    PrimaryActionButtonStyle::applyTo(makeDefault_);
    // The handler is read back after the request rather than assumed, so the label and this button
    // follow what the model reports even if the default did not change.
    connect(makeDefault_, &QPushButton::clicked, this, [this] {
        model_.makeDefaultBrowser();
        readDefaultHandler();
    });
    row->addWidget(makeDefault_);
    layout->addWidget(handler);

    explanation_ = BandContent::note(QString(), caption(), BrowserTheme::secondaryInk());
    explanation_->setObjectName(QStringLiteral("defaultExplanation"));
    layout->addWidget(explanation_);
    return box;
}

void RouterView::refreshRoute() {
    routingSwitch_->setChecked(model_.routerConfig().enabled);
    handlerLabel_->setText(defaultHandlerLabel());
    const bool isDefaultNow = isDefault();
    // The button is offered only while another handler, or an unknown one, is in place; the
    // explanation changes along with it.
    makeDefault_->setVisible(!isDefaultNow);
    explanation_->setText(
        isDefaultNow ? QStringLiteral("Clicked links arrive here silently — first rule match wins, "
                                      "everything else goes to the fallback.")
                     : desktopText(QStringLiteral(
                           "Set Kestrove as the default browser to route clicked links. Or System Settings → "
                           "Desktop & Dock → Default web browser.")));
}

// RULES

QWidget* RouterView::rulesBand() {
    auto* box = BandContent::column(8);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());

    auto* list = new QWidget;
    // Holds one widget with all the rule rows. refreshRules swaps that widget as a whole, so the
    // draft field below keeps its text and focus while the rules change.
    rulesList_ = new QVBoxLayout(list);
    rulesList_->setContentsMargins(0, 0, 0, 0);
    rulesList_->setSpacing(0);
    layout->addWidget(list);

    auto* add = new QWidget;
    auto* row = centredRow(add, 10);
    draftField_ = new QLineEdit;
    draftField_->setObjectName(QStringLiteral("draftPattern"));
    draftField_->setPlaceholderText(draftPlaceholder());
    draftField_->setFixedWidth(300);
    row->addWidget(draftField_);
    addRule_ = new QPushButton(QStringLiteral("Add rule"));
    addRule_->setObjectName(QStringLiteral("addRuleButton"));
    // The field starts empty and textChanged has not fired yet, so the button has to be disabled
    // by hand here.
    addRule_->setEnabled(false);
    row->addWidget(addRule_);
    row->addStretch(1);
    // Keeps the draft for addRule and enables the button only when something other than blanks is
    // typed.
    connect(draftField_, &QLineEdit::textChanged, this, [this](const QString& value) {
        draftPattern_ = value;
        addRule_->setEnabled(!trimBlanks(value).isEmpty());
    });
    connect(addRule_, &QPushButton::clicked, this, &RouterView::addRule);
    layout->addWidget(add);

    noRulesHint_ = BandContent::note(
        QStringLiteral(
            "No rules yet — unmatched links go to the fallback. A bare domain also covers its subdomains."),
        caption(),
        BrowserTheme::secondaryInk());
    noRulesHint_->setObjectName(QStringLiteral("noRulesHint"));
    layout->addWidget(noRulesHint_);
    return box;
}

// Rebuilds the whole list from the configuration, in its order. ruleRows_ is emptied together with
// the old widgets, because its entries point into them.
void RouterView::refreshRules() {
    retire(rulesHolder_);
    ruleRows_.clear();
    auto* holder = new QWidget;
    auto* rows = new QVBoxLayout(holder);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const RouteRule& rule : model_.routerConfig().rules) {
        RuleRow drawn = ruleRow(rule);
        rows->addWidget(drawn.row);
        ruleRows_.append(drawn);
    }
    holder->setVisible(!ruleRows_.isEmpty());
    rulesList_->addWidget(holder);
    rulesHolder_ = holder;
    noRulesHint_->setVisible(model_.routerConfig().rules.empty());
}

// Builds one row and returns its controls. The handlers capture the rule by value, because the
// caller's reference is into a list that an edit may replace before a click comes.
RouterView::RuleRow RouterView::ruleRow(const RouteRule& rule) {
    RuleRow drawn;
    drawn.row = new QWidget;
    drawn.row->setObjectName(QStringLiteral("ruleRow"));
    auto* row = centredRow(drawn.row, 10);

    auto* moves = new QWidget;
    auto* movesColumn = new QVBoxLayout(moves);
    movesColumn->setContentsMargins(0, 0, 0, 0);
    movesColumn->setSpacing(2);
    drawn.up = symbolButton(QStringLiteral("chevron.up"), QStringLiteral("Move up"));
    drawn.down = symbolButton(QStringLiteral("chevron.down"), QStringLiteral("Move down"));
    // Moving and removing use only the captured rule's id, so a copy whose other fields are out of
    // date does no harm.
    connect(drawn.up, &QPushButton::clicked, this, [this, rule] { moveRule(rule, -1); });
    connect(drawn.down, &QPushButton::clicked, this, [this, rule] { moveRule(rule, +1); });
    movesColumn->addWidget(drawn.up);
    movesColumn->addWidget(drawn.down);
    row->addWidget(moves);

    drawn.pattern = BandContent::line(
        QString::fromStdString(rule.pattern), monospaced(TextStyle::callout), BrowserTheme::ink());
    drawn.pattern->setObjectName(QStringLiteral("rulePattern"));
    drawn.pattern->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    drawn.pattern->setMinimumWidth(160);
    row->addWidget(drawn.pattern);

    row->addWidget(symbolLabel(QStringLiteral("arrow.right"), caption(), BrowserTheme::secondaryInk()));

    const RouteRule shown = readRule(rule);
    // The stored rule is read again at the moment of choosing, and only its target is changed.
    // Writing back the captured copy instead would undo any edit made since the row was drawn.
    drawn.browser = browserMenu(shown.target.browser, [this, rule](BrowserKind kind) {
        RouteRule changed = readRule(rule);
        changed.target.browser = kind;
        // Without this the rule would keep a profile directory for a browser that cannot be given
        // one.
        if (!BrowserOpener::supportsProfiles(kind)) {
            changed.target.profile.clear();
        }
        writeRule(changed);
    });
    row->addWidget(drawn.browser);
    // A browser without profile support gets no profile menu, so changing the browser can add the
    // menu to the row or take it away.
    if (BrowserOpener::supportsProfiles(shown.target.browser)) {
        drawn.profile = profileMenu(shown.target.browser,
                                    QString::fromStdString(shown.target.profile),
                                    [this, rule](const QString& directory) {
                                        RouteRule changed = readRule(rule);
                                        changed.target.profile = directory.toStdString();
                                        writeRule(changed);
                                    });
        row->addWidget(drawn.profile);
    }
    row->addStretch(1);

    drawn.remove = new QPushButton(QStringLiteral("Remove"));
    connect(drawn.remove, &QPushButton::clicked, this, [this, rule] { removeRule(rule); });
    row->addWidget(drawn.remove);
    return drawn;
}

// FALLBACK

QWidget* RouterView::fallbackBand() {
    auto* box = new QWidget;
    // Left empty here: the row comes from refreshFallback, which puts its replacement into this
    // same layout each time.
    fallbackHost_ = new QVBoxLayout(box);
    fallbackHost_->setContentsMargins(0, 0, 0, 0);
    return box;
}

// Replaces the row as a whole, since the profile menu exists only for a browser that supports
// profiles and the choice of browser can change that.
void RouterView::refreshFallback() {
    retire(fallbackRow_);
    auto* box = new QWidget;
    auto* row = centredRow(box, 10);
    // Replaces the alignment set by centredRow. Aligned left, the menus stay side by side at their
    // own size instead of spreading over the band's width.
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const LinkTarget& fallback = model_.routerConfig().fallback;
    auto* browser = browserMenu(fallback.browser, [this](BrowserKind kind) {
        // Changes only the fallback of the copied configuration. Rules hold targets of their own,
        // so those already made from the earlier fallback do not follow.
        edit([kind](RouterConfig& config) {
            config.fallback.browser = kind;
            if (!BrowserOpener::supportsProfiles(kind)) {
                config.fallback.profile.clear();
            }
            return true;
        });
    });
    browser->setObjectName(QStringLiteral("fallbackBrowserMenu"));
    row->addWidget(browser);
    if (BrowserOpener::supportsProfiles(fallback.browser)) {
        auto* profile = profileMenu(
            fallback.browser, QString::fromStdString(fallback.profile), [this](const QString& directory) {
                edit([directory](RouterConfig& config) {
                    config.fallback.profile = directory.toStdString();
                    return true;
                });
            });
        profile->setObjectName(QStringLiteral("fallbackProfileMenu"));
        row->addWidget(profile);
    }
    fallbackHost_->addWidget(box);
    box->show(); // rebuilt while the view may be on screen
    fallbackRow_ = box;
}

// PROFILES

QWidget* RouterView::targetsBand() {
    auto* box = BandContent::column(10);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    auto* rows = new QWidget;
    // Holds the rows made by refreshTargets; the note below stays outside it and is not rebuilt.
    targetsHost_ = new QVBoxLayout(rows);
    targetsHost_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rows);
    layout->addWidget(BandContent::note(
        QStringLiteral(
            "Profile dirs come from the browser's own folder (Default, Profile 1, …). Connect a browser's "
            "data folder in Permissions to discover names — Safari can't be profile-targeted at all."),
        caption(),
        BrowserTheme::secondaryInk()));
    return box;
}

// One row for each installed browser. Those that support profiles list their directories and get a
// field to add one; the others get a short note in its place.
void RouterView::refreshTargets() {
    retire(targetsRows_);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (BrowserKind kind : model_.installedBrowsers()) {
        const QString raw = QString::fromStdString(browser_kind::rawValue(kind));
        auto* rowBox = new QWidget;
        // The browser's raw value makes the names in a row unique. addManualProfile finds the
        // field by the name given below, so both places must build it the same way.
        rowBox->setObjectName(QStringLiteral("profileRow-") + raw);
        auto* row = new QHBoxLayout(rowBox);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->setAlignment(Qt::AlignVCenter);
        auto* name = text(displayName(kind), VeskTypography::font(TextStyle::callout), BrowserTheme::ink());
        name->setMinimumWidth(120);
        row->addWidget(name);
        if (BrowserOpener::supportsProfiles(kind)) {
            const QStringList directories = model_.profilesFor(kind);
            auto* list = BandContent::line(directories.isEmpty() ? QStringLiteral("default profile only")
                                                                 : directories.join(QStringLiteral(" · ")),
                                           monospaced(TextStyle::caption),
                                           BrowserTheme::secondaryInk());
            list->setObjectName(QStringLiteral("profileList-") + raw);
            // The list takes the spare width, which moves the field and its button to the right
            // edge.
            row->addWidget(list, 1);
            // Puts back what was typed before the rebuild. Otherwise any change of rules or
            // profiles would wipe a half-written directory.
            auto* field = new QLineEdit(manualProfile_.value(kind));
            field->setObjectName(QStringLiteral("profileField-") + raw);
            field->setPlaceholderText(QStringLiteral("add profile dir"));
            field->setFixedWidth(130);
            auto* add = new QPushButton(QStringLiteral("Add"));
            add->setObjectName(QStringLiteral("profileAdd-") + raw);
            // Set from the restored text, because the constructor's text arrives before
            // textChanged is connected.
            add->setEnabled(!trimBlanks(field->text()).isEmpty());
            connect(field, &QLineEdit::textChanged, this, [this, kind, add](const QString& value) {
                manualProfile_[kind] = value;
                add->setEnabled(!trimBlanks(value).isEmpty());
            });
            // Return works even while the button is disabled, so addManualProfile has to check for
            // an empty entry itself.
            connect(field, &QLineEdit::returnPressed, this, [this, kind] { addManualProfile(kind); });
            connect(add, &QPushButton::clicked, this, [this, kind] { addManualProfile(kind); });
            row->addWidget(field);
            row->addWidget(add);
        } else {
            auto* none =
                text(QStringLiteral("no profile targeting"), caption(), BrowserTheme::secondaryInk());
            none->setObjectName(QStringLiteral("profileList-") + raw);
            row->addWidget(none);
            row->addStretch(1);
        }
        column->addWidget(rowBox);
    }
    targetsHost_->addWidget(box);
    box->show(); // rebuilt while the view may be on screen
    targetsRows_ = box;
}

// ACTIONS

QWidget* RouterView::actionsBand() {
    auto* box = BandContent::column(12);
    auto* layout = box->layout();
    layout->addWidget(BandContent::note(
        QStringLiteral("Nothing reacts to copying on its own — the picker only appears when you ask for it."),
        caption(),
        BrowserTheme::secondaryInk()));
    auto* buttons = new QWidget;
    auto* row = centredRow(buttons, 12);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* clipboard = new QPushButton(QStringLiteral("Open clipboard link"));
    clipboard->setObjectName(QStringLiteral("openClipboardLink"));
    connect(clipboard, &QPushButton::clicked, this, [this] { model_.openClipboardLink(); });
    auto* current = new QPushButton(QStringLiteral("Move current tab here"));
    current->setObjectName(QStringLiteral("moveCurrentTab"));
    connect(current, &QPushButton::clicked, this, [this] { model_.moveCurrentTab(); });
    row->addWidget(clipboard);
    row->addWidget(current);
    layout->addWidget(buttons);
    layout->addWidget(BandContent::note(
        desktopText(QStringLiteral("⌃⌥O — open the copied link in a browser you pick\n"
                                   "⌃⌥Space — take the frontmost browser's current tab elsewhere\n"
                                   "In the picker: ↑↓ choose, ⏎ open, 1–9 jump, esc cancel")),
        caption(),
        BrowserTheme::secondaryInk()));
    // Where the desktop binds no key for the program, how to bind the commands by hand.
    HotKeyBinding* hotKeys = desktop_.hotKeys;
    // The desktop may supply no hot key object at all; the label is made in either case, with an
    // empty text and hidden.
    QLabel* unbound =
        BandContent::note(hotKeys ? hotKeys->notice() : QString(), caption(), BrowserTheme::ink());
    unbound->setObjectName(QStringLiteral("hotKeyNotice"));
    unbound->setVisible(!unbound->text().isEmpty());
    if (hotKeys) {
        // The label is the connection's context object, so the connection ends when the label is
        // destroyed and the lambda cannot reach a dead one.
        connect(hotKeys, &HotKeyBinding::changed, unbound, [unbound, hotKeys] {
            unbound->setText(hotKeys->notice());
            unbound->setVisible(!unbound->text().isEmpty());
        });
    }
    layout->addWidget(unbound);
    layout->addWidget(BandContent::note(
        desktopText(QStringLiteral(
            "The current-tab hotkey reads normal Chrome windows after Automation consent. Safari tabs are "
            "managed from Tabs after enabling its extension.")),
        caption(),
        BrowserTheme::secondaryInk()));
    return box;
}

// Menus

RouterMenuButton* RouterView::browserMenu(BrowserKind selection, std::function<void(BrowserKind)> choose) {
    auto* button = new RouterMenuButton(QStringLiteral("chevron.up.chevron.down"));
    button->setTitle(displayName(selection));
    // The button is the menu's parent because setMenu does not take ownership; retiring a row then
    // deletes its menus too.
    auto* menu = new QMenu(button);
    for (BrowserKind kind : model_.installedBrowsers()) {
        connect(menu->addAction(menuText(displayName(kind))), &QAction::triggered, this, [choose, kind] {
            choose(kind);
        });
    }
    button->setMenu(menu);
    return button;
}

// An empty string stands for the default profile both ways: as the selection it gives that title,
// and the first action passes it to the callback.
RouterMenuButton* RouterView::profileMenu(BrowserKind kind,
                                          const QString& selection,
                                          std::function<void(const QString&)> choose) {
    auto* button = new RouterMenuButton(QStringLiteral("person.crop.circle"));
    button->setTitle(selection.isEmpty() ? QStringLiteral("default profile") : profileLabel(kind, selection));
    auto* menu = new QMenu(button);
    connect(menu->addAction(QStringLiteral("default profile")), &QAction::triggered, this, [choose] {
        choose(QString());
    });
    for (const QString& directory : model_.profilesFor(kind)) {
        // The entry shows the label but hands over the bare directory: picking "Work (Profile 1)"
        // passes "Profile 1".
        connect(menu->addAction(menuText(profileLabel(kind, directory))),
                &QAction::triggered,
                this,
                [choose, directory] { choose(directory); });
    }
    button->setMenu(menu);
    return button;
}

// Edits

void RouterView::edit(const std::function<bool(RouterConfig&)>& change) {
    RouterConfig copy = model_.routerConfig();
    if (!change(copy)) {
        return;
    }
    model_.setRouterConfig(copy);
    model_.routerStore().save(copy);
}

void RouterView::addRule() {
    const QString pattern = trimBlanks(draftPattern_);
    if (pattern.isEmpty()) {
        return;
    }
    edit([&pattern](RouterConfig& config) {
        // A new rule goes to the end, so it has the lowest precedence, and starts with the
        // fallback's present target until the menus in its row change it. The pattern is stored in
        // lower case: "GitHub.com" becomes "github.com".
        config.rules.emplace_back(pattern.toLower().toStdString(), config.fallback);
        return true;
    });
    // Clearing the field also fires textChanged, which empties draftPattern_ and disables the
    // button.
    draftField_->clear();
}

// Swaps the rule with its neighbour, -1 for up and +1 for down. Since the first match wins, this
// changes which rule applies when two match the same link.
void RouterView::moveRule(const RouteRule& rule, int step) {
    edit([&rule, step](RouterConfig& config) {
        auto& rules = config.rules;
        const auto found =
            std::find_if(rules.begin(), rules.end(), [&rule](const RouteRule& r) { return r.id == rule.id; });
        if (found == rules.end()) {
            return false;
        }
        const std::ptrdiff_t i = found - rules.begin();
        // Signed, so that a step up from the first rule gives -1 and is caught below. With three
        // rules, a step down from index 2 gives 3, which is past the end; both cases leave
        // everything as it was.
        const std::ptrdiff_t j = i + step;
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(rules.size())) {
            return false;
        }
        std::swap(rules[static_cast<std::size_t>(i)], rules[static_cast<std::size_t>(j)]);
        return true;
    });
}

void RouterView::removeRule(const RouteRule& rule) {
    edit([&rule](RouterConfig& config) {
        // Matches by id, not by pattern, so another rule with the same pattern stays. An id that
        // is no longer there removes nothing.
        std::erase_if(config.rules, [&rule](const RouteRule& r) { return r.id == rule.id; });
        return true;
    });
}

// The rule as it is stored now, found by id. When it has been removed, the drawn copy comes back;
// writeRule then finds no such id either, so a late choice cannot bring the rule back.
RouteRule RouterView::readRule(const RouteRule& drawn) const {
    for (const RouteRule& stored : model_.routerConfig().rules) {
        if (stored.id == drawn.id) {
            return stored;
        }
    }
    return drawn;
}

// Replaces the stored rule with the same id in place, so its position and with it its precedence
// stay the same.
void RouterView::writeRule(const RouteRule& rule) {
    edit([&rule](RouterConfig& config) {
        for (RouteRule& stored : config.rules) {
            if (stored.id == rule.id) {
                stored = rule;
                return true;
            }
        }
        return false;
    });
}

// Adds the typed directory to the configuration's list for the browser. Blanks around it are
// dropped, while the case is kept.
void RouterView::addManualProfile(BrowserKind kind) {
    const QString directory = manualProfile_.value(kind).trimmed();
    if (directory.isEmpty()) {
        return;
    }
    // Emptied before the edit, so rows rebuilt by it show an empty field.
    manualProfile_[kind].clear();
    const std::string raw = browser_kind::rawValue(kind);
    edit([&](RouterConfig& config) {
        // The index operator creates an empty list for a browser without one, but only in the
        // copy. A directory already in the list returns false, and the copy is dropped.
        std::vector<std::string>& list = config.profiles[raw];
        if (std::find(list.begin(), list.end(), directory.toStdString()) != list.end()) {
            return false;
        }
        list.push_back(directory.toStdString());
        return true;
    });
    // The edit may have replaced the rows, so the field is looked up in the current ones. This
    // matters for a duplicate, where nothing was edited and the old field still shows its text;
    // clearing it also disables the button through textChanged.
    if (targetsRows_) {
        const QString name = QStringLiteral("profileField-") + QString::fromStdString(raw);
        if (auto* field = targetsRows_->findChild<QLineEdit*>(name)) {
            field->clear();
        }
    }
}

} // namespace kestrove
