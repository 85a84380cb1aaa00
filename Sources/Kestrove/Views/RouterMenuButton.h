#pragma once

#include <QString>
#include <QToolButton>

namespace kestrove {

// The router's pull-down menus (browser and profile): the current choice in the callout font with a
// trailing symbol, at its ideal size, outlined with a faint mint rounded rectangle.
class RouterMenuButton : public QToolButton {
    Q_OBJECT
public:
    RouterMenuButton(const QString& symbol, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

} // namespace kestrove
