#include "Kestrove/Style/BrowserBand.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Platform/UserDefaults.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <array>
#include <climits>
#include <optional>
#include <utility>

namespace kestrove {

namespace {

constexpr int kInset = 24;
constexpr int kHeadingColumn = 124;
constexpr int kWideSpacing = 24;
constexpr int kNarrowSpacing = 16;
constexpr qreal kCorner = 18;
constexpr int kChevronSpacing = 6;
constexpr int kSubtitleSpacing = 7;

QFont chevronFont() {
    return VeskTypography::font(TextStyle::caption2, QFont::Bold);
}
QFont labelFont() {
    return VeskTypography::font(TextStyle::headline);
}
QFont subtitleFont() {
    return VeskTypography::font(TextStyle::caption);
}

// The card's heading: a plain button whose whole rectangle is clickable.
class BandHeading : public QAbstractButton {
public:
    BandHeading(const QString& label, const QString& subtitle, QWidget* parent)
        : QAbstractButton(parent), label_(label), subtitle_(subtitle) {
        setFocusPolicy(Qt::TabFocus);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setSubtitle(const QString& subtitle) {
        subtitle_ = subtitle;
        heights_.fill({-1, 0});
        updateGeometry();
        update();
    }

    void setCollapsed(bool collapsed) {
        collapsed_ = collapsed;
        setAccessibleName((collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) + label_);
        update();
    }

    // The heading wraps onto further lines when its column is too narrow for it.
    QRect labelRect(int width) const {
        const int side = VeskSymbols::side(chevronFont());
        return QFontMetrics(labelFont())
            .boundingRect(
                QRect(0, 0, qMax(1, width - side - kChevronSpacing), INT_MAX), Qt::TextWordWrap, label_);
    }

    int rowHeight(int width) const {
        return qMax(VeskSymbols::side(chevronFont()),
                    qMax(QFontMetrics(labelFont()).height(), labelRect(width).height()));
    }

    int rowWidth() const {
        return VeskSymbols::side(chevronFont()) + kChevronSpacing +
               QFontMetrics(labelFont()).horizontalAdvance(label_);
    }

    QRect subtitleRect(int width) const {
        return QFontMetrics(subtitleFont())
            .boundingRect(QRect(0, 0, qMax(1, width), INT_MAX), Qt::TextWordWrap, subtitle_);
    }

    bool hasHeightForWidth() const override { return true; }
    // Asked for at every layout pass, mostly for the heading column's one width: wrapping the texts
    // again each time is most of a card's layout.
    int heightForWidth(int width) const override {
        for (const auto& [known, height] : heights_) {
            if (known == width) {
                return height;
            }
        }
        const int height = rowHeight(width) + kSubtitleSpacing + subtitleRect(width).height();
        heights_[next_] = {width, height};
        next_ = (next_ + 1) % heights_.size();
        return height;
    }
    QSize sizeHint() const override {
        const int width = qMax(rowWidth(), QFontMetrics(subtitleFont()).horizontalAdvance(subtitle_));
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {rowWidth(), rowHeight(rowWidth())}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int row = rowHeight(width());
        const int side = VeskSymbols::side(chevronFont());
        p.drawPixmap(QPoint(0, (row - side) / 2), chevron());

        p.setFont(labelFont());
        p.setPen(BrowserTheme::secondaryInk());
        p.drawText(QRect(side + kChevronSpacing, 0, width() - side - kChevronSpacing, row),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   label_);

        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            // Keyboard focus: the label is underlined in the accent.
            const QRect label = labelRect(width()).translated(side + kChevronSpacing, 0);
            p.fillRect(QRectF(label.left(), row - 1, label.width(), 1), BrowserTheme::mintInk());
        }

        p.setFont(subtitleFont());
        p.setPen(BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.78));
        p.drawText(QRect(0, row + kSubtitleSpacing, width(), height() - row - kSubtitleSpacing),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   subtitle_);
    }

    void changeEvent(QEvent* event) override {
        // A new icon theme or style may draw the chevron differently.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::ThemeChange ||
            event->type() == QEvent::PaletteChange) {
            chevronRatio_.reset();
        }
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
            event->type() == QEvent::ApplicationFontChange) {
            heights_.fill({-1, 0});
        }
        QAbstractButton::changeEvent(event);
    }

private:
    // Loading and tinting the icon costs more than the rest of the heading, so the chevron is
    // made once per state and device scale.
    const QPixmap& chevron() {
        const qreal ratio = devicePixelRatioF();
        if (chevronRatio_ != ratio || chevronCollapsed_ != collapsed_) {
            const QString symbol =
                collapsed_ ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down");
            chevron_ = VeskSymbols::pixmap(symbol, chevronFont(), BrowserTheme::mintInk(), ratio);
            chevronRatio_ = ratio;
            chevronCollapsed_ = collapsed_;
        }
        return chevron_;
    }

    QString label_;
    QString subtitle_;
    // The heights last given, by width (-1: none).
    mutable std::array<std::pair<int, int>, 2> heights_ = {std::pair{-1, 0}, std::pair{-1, 0}};
    mutable std::size_t next_ = 0;
    bool collapsed_ = false;
    QPixmap chevron_;
    std::optional<qreal> chevronRatio_;
    bool chevronCollapsed_ = false;
};

} // namespace

// Places the heading and the content, wide or stacked, and reveals the content by a fraction
// while the card collapses or expands.
class BandLayout : public QLayout {
public:
    explicit BandLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~BandLayout() override {
        delete heading_;
        delete content_;
    }

    void setItems(QWidget* heading, QWidget* content) {
        addChildWidget(heading);
        addChildWidget(content);
        heading_ = new QWidgetItem(heading);
        content_ = new QWidgetItem(content);
        invalidate();
    }

    // Puts `content` in place of the current content and gives back the one it replaces.
    QWidget* replaceContent(QWidget* content) {
        QWidget* old = content_ != nullptr ? content_->widget() : nullptr;
        delete content_;
        addChildWidget(content);
        content_ = new QWidgetItem(content);
        invalidate();
        return old;
    }

    void setCollapsed(bool collapsed) {
        collapsed_ = collapsed;
        invalidate();
    }
    void setReveal(qreal reveal) {
        reveal_ = reveal;
        invalidate();
    }
    qreal reveal() const { return reveal_; }

    bool wideAt(int width) const {
        const int inner = width - 2 * kInset;
        if (collapsed_) {
            return inner >= kHeadingColumn;
        }
        // Side by side only when the content gets the width it asks for, not merely the least it
        // can be squeezed to.
        return inner >= kHeadingColumn + 2 * kWideSpacing + 1 + contentNaturalWidth();
    }

    QRectF divider() const { return divider_; }
    bool wide() const { return wide_; }

    void invalidate() override {
        naturalWidth_.reset();
        height_.reset();
        QLayout::invalidate();
    }

    void addItem(QLayoutItem* item) override { delete item; }
    int count() const override { return (heading_ != nullptr ? 1 : 0) + (content_ != nullptr ? 1 : 0); }
    QLayoutItem* itemAt(int index) const override {
        QLayoutItem* items[] = {heading_, content_};
        for (QLayoutItem* item : items) {
            if (item != nullptr && index-- == 0) {
                return item;
            }
        }
        return nullptr;
    }
    // Called when a part is deleted from under the card: the card then lays out nothing.
    QLayoutItem* takeAt(int index) override {
        QLayoutItem* item = itemAt(index);
        if (item == heading_) {
            heading_ = nullptr;
        } else if (item == content_) {
            content_ = nullptr;
        }
        return item;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Kept until the parts change, as the stock layouts keep theirs.
        if (!height_ || height_->first != width) {
            height_ = {width, place(QRect(0, 0, width, 0), false)};
        }
        return height_->second;
    }
    QSize sizeHint() const override {
        if (heading_ == nullptr || content_ == nullptr) {
            return {};
        }
        const QSize content = content_->sizeHint();
        const int width = 2 * kInset + kHeadingColumn + 2 * kWideSpacing + 1 + qMax(0, content.width());
        return {width, heightForWidth(width)};
    }
    QSize minimumSize() const override {
        if (heading_ == nullptr || content_ == nullptr) {
            return {};
        }
        // The height follows the width (heightForWidth); the minimum only bounds the heading row.
        const int width = 2 * kInset + qMax(heading_->minimumSize().width(), contentMinimumWidth());
        return {width, 2 * kInset + heading_->minimumSize().height()};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    // Asked at every height-for-width query: measured once until the content changes.
    int contentNaturalWidth() const {
        if (content_ == nullptr || collapsed_) {
            return 0;
        }
        if (!naturalWidth_) {
            naturalWidth_ = qMax(0, qMax(content_->sizeHint().width(), content_->minimumSize().width()));
        }
        return *naturalWidth_;
    }

    int contentMinimumWidth() const {
        if (content_ == nullptr || collapsed_) {
            return 0;
        }
        return qMax(0, content_->minimumSize().width());
    }

    static int heightOf(const QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }

    // Lays the parts out in `rect` (moving them when `apply`) and gives the card's height.
    int place(const QRect& rect, bool apply) const {
        if (heading_ == nullptr || content_ == nullptr) {
            return 0;
        }
        const bool wide = wideAt(rect.width());
        const int inner = qMax(0, rect.width() - 2 * kInset);
        const int left = rect.left() + kInset;
        const int top = rect.top() + kInset;
        const bool showContent = reveal_ > 0;
        int height = 0;
        QRect headingRect;
        QRect contentRect;
        QRectF divider;
        if (wide) {
            const int headingHeight = heading_->heightForWidth(kHeadingColumn);
            headingRect = QRect(left, top, kHeadingColumn, headingHeight);
            const int contentLeft = left + kHeadingColumn + 2 * kWideSpacing + 1;
            const int contentWidth = qMax(0, left + inner - contentLeft);
            const int contentHeight = heightOf(content_, contentWidth);
            contentRect = QRect(contentLeft, top, contentWidth, contentHeight);
            height = headingHeight + qRound(reveal_ * qMax(0, contentHeight - headingHeight));
            divider = QRectF(left + kHeadingColumn + kWideSpacing, top, 1, height);
        } else {
            const int headingHeight = heading_->heightForWidth(inner);
            headingRect = QRect(left, top, inner, headingHeight);
            const int dividerTop = top + headingHeight + kNarrowSpacing;
            divider = QRectF(left, dividerTop, inner, 1);
            const int contentHeight = heightOf(content_, inner);
            contentRect = QRect(left, dividerTop + 1 + kNarrowSpacing, inner, contentHeight);
            height = headingHeight + qRound(reveal_ * (2 * kNarrowSpacing + 1 + contentHeight));
        }
        if (apply) {
            auto* self = const_cast<BandLayout*>(this);
            self->wide_ = wide;
            self->divider_ = showContent ? divider : QRectF();
            heading_->setGeometry(headingRect);
            content_->widget()->setVisible(showContent);
            if (showContent) {
                content_->setGeometry(contentRect);
            }
        }
        return height + 2 * kInset;
    }

    QWidgetItem* heading_ = nullptr;
    QWidgetItem* content_ = nullptr;
    mutable std::optional<int> naturalWidth_;
    mutable std::optional<std::pair<int, int>> height_; // width, height
    bool collapsed_ = false;
    qreal reveal_ = 1;
    bool wide_ = true;
    QRectF divider_;
};

BrowserBand::BrowserBand(const QString& label,
                         const QString& subtitle,
                         QWidget* content,
                         std::shared_ptr<platform::UserDefaults> memory,
                         QWidget* parent)
    : QWidget(parent), label_(label), subtitle_(subtitle),
      content_(content != nullptr ? content : new QWidget), memory_(std::move(memory)) {
    auto* heading = new BandHeading(label, subtitle, this);
    heading->setCollapsed(false);
    heading_ = heading;
    layout_ = new BandLayout(this);
    layout_->setItems(heading_, content_);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kAnimationMilliseconds);
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation_->setEasingCurve(easeInOut);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        applyReveal(value.toDouble());
    });
    connect(heading_, &QAbstractButton::clicked, this, &BrowserBand::toggle);
}

void BrowserBand::setSubtitle(const QString& subtitle) {
    if (subtitle == subtitle_) {
        return;
    }
    subtitle_ = subtitle;
    static_cast<BandHeading*>(heading_)->setSubtitle(subtitle);
}

void BrowserBand::setContent(QWidget* content) {
    content_ = content != nullptr ? content : new QWidget;
    QWidget* old = layout_->replaceContent(content_);
    // The new content takes the old one's place as it is: shown only while the card is open.
    content_->setVisible(layout_->reveal() > 0);
    delete old;
    updateGeometry();
}

QString BrowserBand::defaultsKey(const QString& label) {
    return QStringLiteral("band-collapsed-") + label;
}

bool BrowserBand::isWide() const {
    return layout_->wide();
}

void BrowserBand::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a memory the card keeps what it shows.
    const bool stored =
        memory_ ? memory_->boolean(defaultsKey(label_).toStdString()).value_or(false) : collapsed_;
    animation_->stop();
    const bool changed = stored != collapsed_;
    collapsed_ = stored;
    static_cast<BandHeading*>(heading_)->setCollapsed(collapsed_);
    layout_->setCollapsed(collapsed_);
    applyReveal(collapsed_ ? 0.0 : 1.0);
    if (changed) {
        emit collapsedChanged(collapsed_);
    }
}

void BrowserBand::toggle() {
    collapsed_ = !collapsed_;
    static_cast<BandHeading*>(heading_)->setCollapsed(collapsed_);
    layout_->setCollapsed(collapsed_);
    animation_->stop();
    animation_->setStartValue(layout_->reveal());
    animation_->setEndValue(collapsed_ ? 0.0 : 1.0);
    animation_->start();
    if (memory_) {
        memory_->setBool(defaultsKey(label_).toStdString(), collapsed_);
    }
    emit collapsedChanged(collapsed_);
}

void BrowserBand::applyReveal(qreal reveal) {
    layout_->setReveal(reveal);
    updateGeometry();
    update();
}

void BrowserBand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
    p.fillPath(card, BrowserTheme::withOpacity(BrowserTheme::surface(), 0.82));
    const QRectF divider = layout_->divider();
    if (!divider.isEmpty()) {
        p.fillRect(divider, BrowserTheme::divider());
    }
    p.setPen(QPen(BrowserTheme::divider(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(card);
}

} // namespace kestrove
