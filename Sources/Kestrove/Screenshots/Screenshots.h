#pragma once

#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kestrove {
class AppModel;
namespace platform {
struct Services;
}
} // namespace kestrove

namespace kestrove::screenshots {

// One picture: `build` makes the widget (the program owns it), which is laid out at `width`
// (its size hint when 0) and shown offscreen; `stage` then puts it into the state to show
// (hover, press…), and the program saves a PNG named `name`.
struct Shot {
    QString name;
    std::function<QWidget*()> build;
    int width = 0;
    std::function<void(QWidget&)> stage = {};
};

void add(Shot shot);
const std::vector<Shot>& shots();
// The shot's widget built over `services`, laid out, shown offscreen and staged, ready to be grabbed.
std::unique_ptr<QWidget> present(const Shot& shot, const platform::Services& services);

// Registers the shots of one gallery file before main() runs:
//   static const kestrove::screenshots::Gallery gallery([] { add({...}); });
struct Gallery {
    explicit Gallery(void (*fill)());
};

// The application model the screens read, over the preview fixture in a temporary folder and the
// services the shot is presented with; made on first use and released by releaseModel() before the
// program ends. The screens take their platform from it.
AppModel& model();
void releaseModel();

// A page in the application's look holding `content` with a margin around it.
QWidget* page(QWidget* content, int margin = 16);
// Makes a screen whose content scrolls (its first scroll area) as tall as that content, so the
// picture shows all of it and nothing below.
void fitToContent(QWidget& screen);
// Moves the pointer onto `target` at `position` (target's coordinates).
void hover(QWidget* target, QPointF position);
// The descendant of `root` with the given object name.
template <typename T = QWidget> T* child(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

} // namespace kestrove::screenshots
