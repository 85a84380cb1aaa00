/*
 * Builds and runs the modal form that sets or removes a local tag for one history row. The held
 * scope and category are its state: chooseScope and chooseCategory keep the category inside the
 * list of the current scope, and refreshScope redraws the buttons, the explanation and the combo
 * box from them. Saving and clearing hand the held row and scope to the model, and the sheet
 * accepts when that call returns true. Failure text comes back separately, through the model's
 * historyActionErrorChanged signal, which refreshError turns into the error row.
 */
#include "Kestrove/Views/History/HistoryTagSheet.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskArtwork.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "KestroveCore/Classifier.h"
#include "KestroveCore/Domain.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrove {

namespace {

using Scope = AppModel::HistoryTagScope;

using BandContent::text;

QLabel* sectionCaption(const QString& text) {
    QFont font = VeskTypography::font(TextStyle::caption2, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    // The parameter hides the helper of the same name brought in by the using-declaration, so the
    // call has to be qualified.
    return BandContent::text(text, font, BrowserTheme::secondaryInk());
}

QStringList qt(const std::vector<std::string>& list) {
    QStringList result;
    for (const auto& item : list) {
        result << QString::fromStdString(item);
    }
    return result;
}

QWidget* divider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain child widget does not paint its Window colour by itself; without this flag the line
    // would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, BrowserTheme::divider());
    line->setPalette(palette);
    return line;
}

} // namespace

// Each list is converted once, on the first call, and kept for the life of the program. Rollup has
// no list of its own and shares the domain one. Callers take first() of the result, so neither
// list may be empty.
QStringList HistoryTagSheet::labels(Scope scope) {
    static const QStringList page = qt(Classifier::pageLabels());
    static const QStringList domain = qt(Classifier::domainLabels());
    return scope == Scope::page ? page : domain;
}

HistoryTagSheet::HistoryTagSheet(AppModel& model, AppModel::HistoryRow row, QWidget* parent)
    : QDialog(parent), model_(model), row_(std::move(row)) {
    setObjectName(QStringLiteral("historyTagSheet"));
    setWindowTitle(QStringLiteral("Retag this visit"));
    setModal(true);
    setFixedWidth(560);

    // Only the stored text "page" opens the sheet on the page scope. A row with no tag scope, or
    // with any other text, opens on domain.
    scope_ = row_.tagScope && *row_.tagScope == QStringLiteral("page") ? Scope::page : Scope::domain;
    const QStringList opening = labels(scope_);
    // A row without a category, or with one that the opening list lacks, starts on the first
    // label. This keeps category_ a member of the current list before the combo box is filled.
    category_ = row_.category && opening.contains(*row_.category) ? *row_.category : opening.first();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);
    // The window takes its size from the layout, so it grows and shrinks as the error row or a
    // longer explanation comes and goes. The width therefore rests on the children too: 512 of
    // fixed content plus two margins of 24 gives 560.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* art = new VeskArtwork(true);
    art->setFixedSize(36, 36);
    header->addWidget(art, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(text(QStringLiteral("Retag this visit"),
                           VeskTypography::font(TextStyle::title2, QFont::Bold),
                           BrowserTheme::ink()));
    QLabel* host = text(row_.host, VeskTypography::font(TextStyle::callout), BrowserTheme::secondaryInk());
    host->setObjectName(QStringLiteral("sheetHost"));
    // What is left beside the artwork: 560 less 48 of margins, 36 of art and 12 of spacing is 464.
    host->setFixedWidth(560 - 48 - 36 - 12);
    // The width must be fixed before this line, because host->width() is read here, ahead of any
    // layout pass. Eliding in the middle keeps both ends of a long host readable.
    host->setText(host->fontMetrics().elidedText(row_.host, Qt::ElideMiddle, host->width()));
    titles->addWidget(host);
    header->addLayout(titles);
    header->addStretch(1);
    stack->addLayout(header);

    QLabel* intro = text(
        QStringLiteral("Choose how broadly the local override applies. Browser history is never changed, "
                       "and saving here makes no network request."),
        VeskTypography::font(TextStyle::callout),
        BrowserTheme::secondaryInk());
    intro->setWordWrap(true);
    intro->setFixedWidth(560 - 48);
    stack->addWidget(intro);

    // Scope: a segmented choice, the chosen segment drawn in the prominent look.
    auto* scopeSection = new QVBoxLayout;
    scopeSection->setSpacing(8);
    scopeSection->addWidget(sectionCaption(QStringLiteral("SCOPE")));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(6);
    for (Scope scope : AppModel::historyTagScopes()) {
        auto* button = new QPushButton(AppModel::rawValue(scope));
        button->setCheckable(true);
        button->setAccessibleDescription(QStringLiteral("Scope"));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, scope] { chooseScope(scope); });
        scopeButtons_.insert(scope, button);
        segments->addWidget(button, 1);
    }
    scopeSection->addLayout(segments);
    // Starts empty; the refreshScope call at the end of the constructor writes the first text.
    explanation_ = text(QString(), VeskTypography::font(TextStyle::caption), BrowserTheme::secondaryInk());
    explanation_->setObjectName(QStringLiteral("scopeExplanation"));
    explanation_->setWordWrap(true);
    explanation_->setFixedWidth(560 - 48);
    scopeSection->addWidget(explanation_);
    stack->addLayout(scopeSection);

    // Category.
    auto* categorySection = new QVBoxLayout;
    categorySection->setSpacing(8);
    categorySection->addWidget(sectionCaption(QStringLiteral("CATEGORY")));
    categoryBox_ = new QComboBox;
    categoryBox_->setObjectName(QStringLiteral("categoryPicker"));
    categoryBox_->setAccessibleName(QStringLiteral("Category"));
    categoryBox_->setFixedWidth(560 - 48);
    // The activated signal comes from a user's choice, not from code that changes the index, so
    // refilling the box or calling setCurrentText does not lead back into chooseCategory.
    connect(categoryBox_, &QComboBox::activated, this, [this](int index) {
        chooseCategory(categoryBox_->itemText(index));
    });
    categorySection->addWidget(categoryBox_);
    stack->addLayout(categorySection);

    if (row_.category) {
        // A source of "user" is shown as the reader's own override. Any other source, or none at
        // all, is credited to the model's classifier host.
        const bool user = row_.tagSource && *row_.tagSource == QStringLiteral("user");
        currentTag_ =
            text(QStringLiteral("Current effective tag: ") + *row_.category + QStringLiteral(" · ") +
                     (user ? QStringLiteral("your override") : model_.classifierHost()),
                 VeskTypography::font(TextStyle::caption),
                 BrowserTheme::secondaryInk());
        currentTag_->setObjectName(QStringLiteral("currentTag"));
        stack->addWidget(currentTag_);
    }

    // The last failure, above the buttons.
    errorRow_ = new QWidget;
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(6);
    const QFont errorFont = VeskTypography::font(TextStyle::caption);
    auto* warning = new QLabel;
    warning->setPixmap(VeskSymbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                           errorFont,
                                           BrowserTheme::coral(),
                                           devicePixelRatioF()));
    errorLine->addWidget(warning);
    error_ = text(QString(), errorFont, BrowserTheme::coral());
    error_->setObjectName(QStringLiteral("tagError"));
    errorLine->addWidget(error_, 1);
    // While hidden, the row takes no space in the layout, so a sheet without a failure shows no
    // gap here.
    stack->addWidget(errorRow_);

    stack->addWidget(divider());

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    clear_ = new QPushButton(QStringLiteral("Clear this scope"));
    clear_->setObjectName(QStringLiteral("clearScope"));
    clear_->setToolTip(QStringLiteral("Remove only the derived tag at this scope; visits remain archived"));
    VeskButtonStyle::applyTo(clear_, false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    VeskButtonStyle::applyTo(cancel_, false);
    save_ = new QPushButton(QStringLiteral("Save local tag"));
    save_->setObjectName(QStringLiteral("saveTag"));
    PrimaryActionButtonStyle::applyTo(save_);
    // Pressing Enter in the dialog triggers this button.
    save_->setDefault(true);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    stack->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, &HistoryTagSheet::save);
    connect(clear_, &QPushButton::clicked, this, &HistoryTagSheet::clearScope);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // The wording is picked once, from the opt-in state at construction; no signal connected here
    // updates it while the sheet is open.
    consent_ = text(
        model_.classifyOptin()
            ? QStringLiteral("Optional external classification is enabled separately. It only runs when you "
                             "choose Tag in Permissions.")
            : QStringLiteral("Optional external classification is off. You can manage its explicit consent "
                             "in Permissions."),
        VeskTypography::font(TextStyle::caption2, QFont::Normal),
        BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.6));
    consent_->setObjectName(QStringLiteral("consentNote"));
    consent_->setWordWrap(true);
    consent_->setFixedWidth(560 - 48);
    stack->addWidget(consent_);

    // The sheet holds a reference to the model, so the model must outlive it. With the sheet as
    // receiver, the connection ends when the sheet is destroyed.
    connect(&model_, &AppModel::historyActionErrorChanged, this, &HistoryTagSheet::refreshError);
    // Both refreshes write to widgets created above, so they have to stay after the last of them
    // is built.
    refreshScope();
    refreshError();
}

QStringList HistoryTagSheet::labels() const {
    return labels(scope_);
}

QString HistoryTagSheet::scopeExplanation() const {
    switch (scope_) {
    case Scope::page:
        return QStringLiteral("Only this exact URL. A page tag takes precedence in the timeline.");
    case Scope::domain:
        return QStringLiteral("Every archived visit to ") + row_.host + QStringLiteral(".");
    case Scope::rollup:
        // The site name is derived from the row's host on each call; the row itself keeps the full
        // host.
        return QStringLiteral("Every seen subdomain under ") +
               QString::fromStdString(Domain::rollup(row_.host.toStdString())) + QStringLiteral(".");
    }
    // Reached only if scope_ holds a value outside the three enumerators.
    return {};
}

// Moving between domain and rollup always keeps the category, since both use one list. Between
// page and domain it may fall back to the first label. The category has to be settled before
// refreshScope, which looks up its index in the new list.
void HistoryTagSheet::chooseScope(Scope scope) {
    scope_ = scope;
    if (!labels().contains(category_)) {
        category_ = labels().first();
    }
    refreshScope();
}

// A label outside the current list is ignored, and the box is then set back to the category still
// held, so display and state agree in either case.
void HistoryTagSheet::chooseCategory(const QString& category) {
    if (labels().contains(category)) {
        category_ = category;
    }
    categoryBox_->setCurrentText(category_);
}

void HistoryTagSheet::refreshScope() {
    for (auto it = scopeButtons_.cbegin(); it != scopeButtons_.cend(); ++it) {
        // The buttons are checkable and flip themselves when clicked. Setting each state from
        // scope_ keeps the chosen segment checked even when it is clicked again, and unchecks the
        // others.
        it.value()->setChecked(it.key() == scope_);
        VeskButtonStyle::applyTo(it.value(), it.key() == scope_);
    }
    explanation_->setText(scopeExplanation());
    const QStringList list = labels();
    // Clearing and refilling pass through indexes that are not choices; blocking signals until the
    // method returns keeps listeners from seeing them.
    QSignalBlocker quiet(categoryBox_);
    categoryBox_->clear();
    categoryBox_->addItems(list);
    // indexOf would give -1, a box with nothing selected, if the category were not in the list;
    // the constructor and both choose methods rule that out.
    categoryBox_->setCurrentIndex(int(list.indexOf(category_)));
}

// The presence of a message decides visibility, not its length: a present but empty text would
// still show the row with its icon.
void HistoryTagSheet::refreshError() {
    const auto& message = model_.historyActionError();
    error_->setText(message.value_or(QString()));
    errorRow_->setVisible(message.has_value());
    error_->setVisible(message.has_value());
}

void HistoryTagSheet::showEvent(QShowEvent* event) {
    // A failure from an earlier sheet is not this sheet's.
    model_.setHistoryActionError(std::nullopt);
    QDialog::showEvent(event);
}

// Fills the whole sheet with black in place of the style's dialog background; the child widgets
// draw on top.
void HistoryTagSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void HistoryTagSheet::save() {
    if (model_.setHistoryTag(row_, scope_, category_)) {
        accept();
    }
}

// The scope is the one chosen on the buttons, not the scope of the row's present tag, and the
// selected category plays no part.
void HistoryTagSheet::clearScope() {
    if (model_.clearHistoryTag(row_, scope_)) {
        accept();
    }
}

} // namespace kestrove
