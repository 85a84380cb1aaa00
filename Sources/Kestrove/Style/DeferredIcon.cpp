/*
 * Wraps a factory in an icon engine that runs it when the icon is first painted, measured or
 * turned into a pixmap, then forwards each request to the result. Clones share one Made record, so
 * whichever is used first makes the icon for all of them.
 */
#include "Style/DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>
#include <optional>

namespace kestrove {

namespace {

class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make)
        : made_(std::make_shared<Made>(Made{std::move(make), std::nullopt})) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // Answers without running the factory, so a null check does not trigger the work; it stays
    // false even if the icon made is null.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("kestrove.deferred"); }
    // Copies share what was made.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    struct Made {
        std::function<QIcon()> make;
        std::optional<QIcon> icon;
    };

    const QIcon& icon() {
        if (!made_->icon) {
            made_->icon = made_->make();
            // Dropping the factory releases whatever it captured; the stored icon keeps it from
            // being called again.
            made_->make = nullptr;
        }
        return *made_->icon;
    }

    std::shared_ptr<Made> made_;
};

} // namespace

// The returned QIcon owns the engine.
QIcon deferredIcon(std::function<QIcon()> make) {
    return QIcon(new DeferredIconEngine(std::move(make)));
}

} // namespace kestrove
