#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QAbstractButton;
class QVariantAnimation;

namespace kestrove {

namespace platform {
class UserDefaults;
}

class BandLayout;

// The collapsible section card every workspace lays out its sections in: a heading (chevron,
// upper-case label, wrapping subtitle) beside the content when the width allows, above it
// otherwise. Clicking the heading collapses or expands the card; the state is kept in the memory it
// is given under "band-collapsed-" + label, so equally labelled cards share it.
class BrowserBand : public QWidget {
    Q_OBJECT
public:
    // The band takes ownership of `content`. Without a memory a card opens expanded and keeps its
    // state to itself.
    BrowserBand(const QString& label,
                const QString& subtitle,
                QWidget* content,
                std::shared_ptr<platform::UserDefaults> memory,
                QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    const QString& subtitle() const { return subtitle_; }
    QWidget* content() const { return content_.data(); }
    // A new report's content and subtitle, in place: the card keeps its collapse state and size
    // until the layout settles. The card takes ownership of `content` and deletes the old one.
    void setContent(QWidget* content);
    void setSubtitle(const QString& subtitle);
    QAbstractButton* heading() const { return heading_; }
    bool isCollapsed() const { return collapsed_; }
    // True while the heading sits beside the content (the wide layout).
    bool isWide() const;

    static QString defaultsKey(const QString& label);
    static constexpr int kAnimationMilliseconds = 150;

signals:
    void collapsedChanged(bool collapsed);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();
    void applyReveal(qreal reveal);

    QString label_;
    QString subtitle_;
    QPointer<QWidget> content_;
    QAbstractButton* heading_;
    BandLayout* layout_;
    QVariantAnimation* animation_;
    bool collapsed_ = false;
    std::shared_ptr<platform::UserDefaults> memory_;
};

} // namespace kestrove
