#include "Screenshots.h"

#include "Style/BrowserTheme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kestrove::screenshots {

namespace {
std::vector<Shot>& registry() {
    static std::vector<Shot> list;
    return list;
}
} // namespace

void add(Shot shot) { registry().push_back(std::move(shot)); }

const std::vector<Shot>& shots() { return registry(); }

Gallery::Gallery(void (*fill)()) { fill(); }

QWidget* page(QWidget* content, int margin) {
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, BrowserTheme::fog());
    root->setPalette(palette);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
    return root;
}

void hover(QWidget* target, QPointF position) {
    if (target == nullptr) {
        return;
    }
    const QPointF global = target->mapToGlobal(position);
    QEnterEvent enter(position, position, global);
    QCoreApplication::sendEvent(target, &enter);
    QMouseEvent move(QEvent::MouseMove, position, position, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

} // namespace kestrove::screenshots
