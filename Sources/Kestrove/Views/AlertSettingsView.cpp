/*
 * Shows the alert configuration as widgets built afresh from the model and writes each edit back
 * through one path. An edit runs save(), which changes a copy, hands it to the model and stores
 * it; the model's alertConfigChanged signal then brings rebuild(), which replaces the content. The
 * host and minutes of a cap not yet added live in capHost_ and capMinutes_, outside the
 * configuration, so they outlast these rebuilds.
 */
#include "Kestrove/Views/AlertSettingsView.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/AlertDelivery.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskAppearance.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/AlertSettingsStepper.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/PermissionsRows.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrove {

namespace {

using PermissionsRows::text;

// Equal-width figures keep the minutes from shifting sideways as a value changes.
QLabel* minutesLabel(const QString& value, const char* name) {
    QLabel* label = text(value,
                         VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption)),
                         BrowserTheme::secondaryInk());
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

AlertSettingsView::AlertSettingsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = PermissionsRows::holder();
    layout->addWidget(content_);
    connect(&model_, &AppModel::alertConfigChanged, this, &AlertSettingsView::rebuild);
    rebuild();
}

QString AlertSettingsView::thresholdText(std::int64_t minutes) {
    // The engine ignores anything below one minute; a stored negative reads as what it does.
    if (minutes <= 0) {
        return QStringLiteral("off");
    }
    return QString::number(minutes) + QStringLiteral(" min");
}

std::optional<QString> AlertSettingsView::capKey(const QString& typed) {
    const QString trimmed = typed.trimmed().toLower();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Without a scheme QUrl would read a bare host as a path and host() would be empty.
    const QString address =
        trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("https://") + trimmed;
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) {
        QString key = url.host();
        // QUrl reports -1 when the address names no port, so a port typed out stays in the key
        // even if it is the scheme's default.
        if (url.port() != -1) {
            key += QStringLiteral(":") + QString::number(url.port());
        }
        return key;
    }
    return trimmed;
}

// Looser than capKey(), which trims every kind of white space: a lone no-break space enables the
// button, yet capKey() returns none for it and addCap() stops there.
bool AlertSettingsView::canAdd(const QString& typed) {
    return std::any_of(
        typed.begin(), typed.end(), [](QChar c) { return c != QLatin1Char(' ') && c != QLatin1Char('\t'); });
}

void AlertSettingsView::save(const std::function<void(AlertConfig&)>& change) {
    const AlertConfig current = model_.alertConfig();
    AlertConfig copy = current;
    change(copy);
    // Worked out before publishing, from the two copies. Just the change from off to on asks for
    // permission; editing a threshold while alerts are already on doesn't.
    const bool switchesOn = copy.enabled && !current.enabled;
    // Publishing can rebuild the content, including the control whose signal led here, so the
    // steps after it use the model and the local copy and touch no widget.
    model_.setAlertConfig(copy);
    model_.alerts().saveConfig(copy);
    if (switchesOn) {
        AlertDelivery::requestAuthorization(model_.notifications());
    }
}

void AlertSettingsView::rebuild() {
    const AlertConfig& config = model_.alertConfig();
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(13);

    auto* toggle = new QCheckBox(QStringLiteral("Notify on attention thresholds"));
    toggle->setObjectName(QStringLiteral("alertsEnabled"));
    QPalette palette = toggle->palette();
    palette.setColor(QPalette::Highlight, BrowserTheme::mintInk());
    palette.setColor(QPalette::WindowText, BrowserTheme::ink());
    toggle->setPalette(palette);
    // Set before the signal is connected; the other way round, building the box for an enabled
    // configuration would emit toggled and save again from within the rebuild.
    toggle->setChecked(config.enabled);
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        save([on](AlertConfig& copy) { copy.enabled = on; });
    });
    stack->addWidget(toggle);

    // The old button goes away with the old content. siteCaps() sets the pointer again, and with
    // alerts off it stays null.
    addButton_ = nullptr;
    // Switching alerts off hides the rows but changes just the enabled flag, so the thresholds and
    // caps are back when it is switched on again.
    if (config.enabled) {
        stack->addWidget(capRow(QStringLiteral("Focused minutes per day"),
                                QStringLiteral("dailyMinutes"),
                                config.dailyMinutes,
                                &AlertConfig::dailyMinutes));
        stack->addWidget(capRow(QStringLiteral("Minutes on one page before a nudge"),
                                QStringLiteral("streakMinutes"),
                                config.streakMinutes,
                                &AlertConfig::streakMinutes));
        stack->addWidget(capRow(QStringLiteral("Agent-driven minutes per day"),
                                QStringLiteral("agentMinutes"),
                                config.agentMinutes,
                                &AlertConfig::agentMinutes));
        stack->addWidget(
            text(QStringLiteral("Agent time is counted separately: it needs Chromium tab churn with no "
                                "input — other browsers can't qualify, and it doesn't count toward your "
                                "focused cap."),
                 VeskTypography::font(TextStyle::caption),
                 BrowserTheme::secondaryInk(),
                 true));
        stack->addWidget(siteCaps());
    }
    PermissionsRows::replaceContent(content_, column);
}

// One builder serves the three thresholds; the member pointer says which field its stepper writes.
// With dailyMinutes at 120, a press on + emits 125 and save() stores it in copy.dailyMinutes.
QWidget* AlertSettingsView::capRow(const QString& title,
                                   const QString& name,
                                   std::int64_t value,
                                   std::int64_t AlertConfig::*field) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(text(title, VeskTypography::font(TextStyle::callout), BrowserTheme::ink()));
    line->addStretch(1);
    QLabel* shown = minutesLabel(thresholdText(value), "capValue");
    shown->setMinimumWidth(56);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(shown);
    // The range starts at 0 and not at capMinimum, because 0 is how a threshold is turned off:
    // from 5 one step down gives 0, shown as "off".
    auto* stepper = new AlertSettingsStepper(value, 0, thresholdMaximum, thresholdStep);
    line->addWidget(stepper);
    // The label isn't updated here: it gets its new text from the rebuild that follows the save.
    connect(stepper, &AlertSettingsStepper::valueStepped, this, [this, field](std::int64_t minutes) {
        save([field, minutes](AlertConfig& copy) { copy.*field = minutes; });
    });
    return row;
}

QWidget* AlertSettingsView::siteCaps() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("siteCaps"));
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(text(QStringLiteral("PER-SITE DAILY CAPS"),
                          VeskTypography::font(TextStyle::caption, QFont::DemiBold),
                          VeskAppearance::secondaryLabel()));

    // std::map keeps the hosts in byte order, which is code order for plain host names.
    for (const auto& [site, minutes] : model_.alertConfig().siteCaps) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("siteCapRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QFont mono = VeskTypography::font(TextStyle::callout);
        mono.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        // A long host is elided; the tooltip keeps all of it.
        QLabel* host = BandContent::line(QString::fromStdString(site), mono, BrowserTheme::ink());
        host->setObjectName(QStringLiteral("capHost"));
        host->setToolTip(host->text());
        line->addWidget(host, 1);
        line->addWidget(minutesLabel(QString::number(minutes) + QStringLiteral(" min"), "capMinutes"));
        auto* remove = new QPushButton(QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("removeCap"));
        remove->setAutoDefault(false);
        line->addWidget(remove);
        // The host is copied into the closure. The loop's name refers to a key inside the model's
        // map, which the next change may replace or erase while the button still exists.
        connect(remove, &QPushButton::clicked, this, [this, site = site] {
            save([site](AlertConfig& copy) { copy.siteCaps.erase(site); });
        });
        stack->addWidget(row);
    }

    auto* add = new QWidget;
    auto* line = new QHBoxLayout(add);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Seeded from capHost_, so half-typed text is still there after another control has caused a
    // rebuild.
    auto* field = new QLineEdit(capHost_);
    field->setObjectName(QStringLiteral("capHostField"));
    field->setPlaceholderText(QStringLiteral("host (e.g. github.com)"));
    field->setMaximumWidth(220);
    // The row's trailing space would otherwise squeeze the field below its own placeholder.
    field->setMinimumWidth(qMin(220, field->fontMetrics().horizontalAdvance(field->placeholderText()) + 24));
    line->addWidget(field, 1);
    QLabel* minutes = text(QString::number(capMinutes_) + QStringLiteral(" min"),
                           VeskTypography::font(TextStyle::body),
                           BrowserTheme::ink());
    minutes->setObjectName(QStringLiteral("capMinutesLabel"));
    line->addWidget(minutes);
    auto* stepper = new AlertSettingsStepper(capMinutes_, capMinimum, thresholdMaximum, thresholdStep);
    stepper->setObjectName(QStringLiteral("capMinutesStepper"));
    line->addWidget(stepper);
    addButton_ = new QPushButton(QStringLiteral("Add"));
    addButton_->setObjectName(QStringLiteral("addCap"));
    addButton_->setAutoDefault(false);
    addButton_->setEnabled(canAdd(capHost_));
    line->addWidget(addButton_);
    line->addStretch(1);
    stack->addWidget(add);

    connect(field, &QLineEdit::textChanged, this, [this](const QString& typed) {
        capHost_ = typed;
        // The pointer is null between the start of a rebuild and the creation of the new button.
        if (addButton_) {
            addButton_->setEnabled(canAdd(typed));
        }
    });
    // The pending minutes aren't part of the configuration, so no save and no rebuild follows, and
    // the label has to be set by hand. It sits in the same block as the stepper.
    connect(stepper, &AlertSettingsStepper::valueStepped, this, [this, minutes](std::int64_t value) {
        capMinutes_ = value;
        minutes->setText(QString::number(value) + QStringLiteral(" min"));
    });
    connect(addButton_, &QPushButton::clicked, this, &AlertSettingsView::addCap);

    stack->addWidget(
        text(QStringLiteral("Site caps use captured tab URLs — Chromium browsers only; a cap covers the "
                            "whole site including subdomains."),
             VeskTypography::font(TextStyle::caption),
             BrowserTheme::secondaryInk(),
             true));
    return block;
}

// Stores the pending cap under its key. A cap already held for that key is overwritten, so adding
// "github.com" at 30 over an existing 60 leaves one row at 30. The chosen minutes stay for the
// next host; just the text is cleared.
void AlertSettingsView::addCap() {
    const std::optional<QString> key = capKey(capHost_);
    if (!key) {
        return;
    }
    // Cleared first: saving rebuilds the field from it.
    capHost_.clear();
    const std::int64_t minutes = capMinutes_;
    save([&](AlertConfig& copy) { copy.siteCaps[key->toStdString()] = minutes; });
}

} // namespace kestrove
