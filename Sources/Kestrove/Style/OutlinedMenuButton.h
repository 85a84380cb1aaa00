#pragma once

#include <QFont>
#include <QString>
#include <QToolButton>

namespace kestrove {

// A pull-down menu button in the borderless look: a symbol and the current choice in the action
// tint, at the button's ideal size, outlined with a faint mint rounded rectangle. The filter rows
// put the symbol before the title, the router's menus after it.
class OutlinedMenuButton : public QToolButton {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        int padY;
        int labelGap;
        bool symbolTrailing;
    };

    OutlinedMenuButton(const QString& symbol, const Look& look, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Look look_;
};

} // namespace kestrove
