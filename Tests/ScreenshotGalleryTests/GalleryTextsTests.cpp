// Every screen the screenshot program shows, read as its user reads it on a Linux desktop.
#include "Kestrove/Screenshots/Screenshots.h"
#include "Kestrove/Style/VeskAppearance.h"
#include "MacWords.h"
#include "Platform/Services.h"
#include "Platform/UserDefaults.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <memory>

using namespace kestrove;

namespace {

// What a widget and everything in it says: texts, titles, tooltips, placeholders, menu items and
// the rows of item views.
QStringList textsOf(QWidget& root) {
    QStringList texts;
    const auto addActions = [&](const QList<QAction*>& actions, auto& self) -> void {
        for (QAction* action : actions) {
            texts << action->text() << action->toolTip();
            if (QMenu* menu = action->menu()) {
                texts << menu->title();
                self(menu->actions(), self);
            }
        }
    };
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        texts << widget->windowTitle() << widget->toolTip() << widget->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            texts << field->text() << field->placeholderText();
        } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < box->count(); ++i) {
                texts << box->itemText(i);
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QAbstractItemModel& model = *view->model();
            for (int row = 0; row < model.rowCount(); ++row) {
                for (int column = 0; column < model.columnCount(); ++column) {
                    const QModelIndex index = model.index(row, column);
                    texts << model.data(index, Qt::DisplayRole).toString()
                          << model.data(index, Qt::ToolTipRole).toString();
                }
            }
        }
        addActions(widget->actions(), addActions);
    }
    texts.removeAll(QString());
    return texts;
}

// A paint engine that keeps the text drawn through it, run by run, and draws nothing.
class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
};

// What painting the widget and everything in it puts on screen as text: what widgets draw
// themselves as well as their labels' and buttons' texts, as they show them.
class DrawnTexts : public QPaintDevice {
public:
    explicit DrawnTexts(QWidget& widget) : size_(widget.size()) { widget.render(this); }
    const QStringList& texts() const { return engine_.texts; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize size_;
    mutable TextRecordingEngine engine_;
};

// Everything a screen says, read from its widgets and from what is drawn.
QStringList everythingSaid(QWidget& root) {
    return textsOf(root) << DrawnTexts(root).texts();
}

TEST(GalleryTexts, NoScreenNamesTheMacItsSettingsOrItsKeyGlyphs) {
    // A user of the test's own: nothing the screens write reaches the real home.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    VeskAppearance::apply(*qApp);
    platform::Services services = platform::makeLinuxServices();
    services.userDefaults = std::make_shared<platform::MemoryUserDefaults>();

    ASSERT_FALSE(screenshots::shots().empty());
    for (const screenshots::Shot& shot : screenshots::shots()) {
        std::unique_ptr<QWidget> widget = screenshots::present(shot, services);
        QStringList texts = everythingSaid(*widget);
        // Sheets and windows a screen opens over itself are part of what it shows.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != widget.get() && window->isVisible()) {
                texts << everythingSaid(*window);
            }
        }
        for (const QString& text : texts) {
            const auto words = kestrove::testing::macWords(text.toStdString());
            EXPECT_TRUE(words.empty())
                << shot.name.toStdString() << ": \"" << text.toStdString() << "\" names " << words.front();
        }
    }
    screenshots::releaseModel();
}

} // namespace
