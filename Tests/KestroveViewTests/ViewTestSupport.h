#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace kestrove::testing {

// English digit grouping for the span of a test.
class EnglishLocale {
public:
    EnglishLocale() : previous_(QLocale()) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~EnglishLocale() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

// A black backdrop for pixel checks: the widgets draw over pure black as they do in the app.
inline void paintBlack(QWidget& widget) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget.setPalette(palette);
}

// `color` composited at `opacity` over black, as 8-bit channels.
inline QColor overBlack(const QColor& color, double opacity) {
    return QColor(
        qRound(color.red() * opacity), qRound(color.green() * opacity), qRound(color.blue() * opacity));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline std::string describe(const QColor& c) {
    return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
           std::to_string(c.blue()) + ")";
}

inline QImage render(QWidget& widget) {
    return widget.grab().toImage();
}

inline void sendEnter(QWidget* target, QPointF position) {
    QEnterEvent enter(position, position, target->mapToGlobal(position));
    QCoreApplication::sendEvent(target, &enter);
}

inline void sendMove(QWidget* target, QPointF position) {
    QMouseEvent move(QEvent::MouseMove,
                     position,
                     position,
                     target->mapToGlobal(position),
                     Qt::NoButton,
                     Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

inline void sendLeave(QWidget* target) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(target, &leave);
}

} // namespace kestrove::testing

#define EXPECT_COLOR_NEAR(actual, expected, tolerance)                                                       \
    EXPECT_TRUE(::kestrove::testing::near((actual), (expected), (tolerance)))                                \
        << "got " << ::kestrove::testing::describe(actual) << ", want "                                      \
        << ::kestrove::testing::describe(expected)
