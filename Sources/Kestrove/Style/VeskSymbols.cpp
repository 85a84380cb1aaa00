#include "Kestrove/Style/VeskSymbols.h"

#include "Kestrove/Style/VeskResources.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFontInfo>
#include <QHash>
#include <QPainter>

#include <array>

namespace kestrove::VeskSymbols {

namespace {

struct Row {
    const char* symbol;
    const char* theme;
};

// Symbolic (monochrome) theme names, so a theme icon takes the view's colour as ours do.
constexpr std::array kRows = {
    Row{"archivebox", "package-x-generic-symbolic"},
    Row{"arrow.clockwise", "view-refresh-symbolic"},
    Row{"arrow.right", "go-next-symbolic"},
    Row{"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    Row{"arrow.up.right.square", "window-new-symbolic"},
    Row{"calendar", "x-office-calendar-symbolic"},
    Row{"chart.bar.xaxis", "x-office-spreadsheet-symbolic"},
    Row{"chevron.down", "pan-down-symbolic"},
    Row{"chevron.right", "pan-end-symbolic"},
    Row{"chevron.up", "pan-up-symbolic"},
    Row{"chevron.up.chevron.down", "pan-down-symbolic"},
    Row{"clock.arrow.circlepath", "document-open-recent-symbolic"},
    Row{"doc.on.doc", "edit-copy-symbolic"},
    Row{"exclamationmark.triangle", "dialog-warning-symbolic"},
    Row{"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    Row{"externaldrive.badge.exclamationmark", "drive-harddisk-symbolic"},
    Row{"eye", "view-reveal-symbolic"},
    Row{"eye.slash", "view-conceal-symbolic"},
    Row{"globe", "web-browser-symbolic"},
    Row{"hand.raised", "changes-prevent-symbolic"},
    Row{"info.circle", "dialog-information-symbolic"},
    Row{"internaldrive", "drive-harddisk-system-symbolic"},
    Row{"line.3.horizontal.decrease", "view-sort-descending-symbolic"},
    Row{"link", "insert-link-symbolic"},
    Row{"link.circle", "insert-link-symbolic"},
    Row{"lock.shield", "changes-prevent-symbolic"},
    Row{"macwindow.on.rectangle", "view-dual-symbolic"},
    Row{"magnifyingglass", "edit-find-symbolic"},
    Row{"person.crop.circle", "avatar-default-symbolic"},
    Row{"person.crop.rectangle.stack", "system-users-symbolic"},
    Row{"rectangle.stack", "view-paged-symbolic"},
    Row{"scope", "find-location-symbolic"},
    Row{"tag", "bookmark-new-symbolic"},
    Row{"tag.square", "bookmark-new-symbolic"},
    Row{"xmark.circle", "window-close-symbolic"},
    Row{"xmark.circle.fill", "edit-clear-symbolic"},
};

const Row* find(const QString& symbol) {
    for (const Row& row : kRows) {
        if (symbol == QLatin1String(row.symbol)) {
            return &row;
        }
    }
    return nullptr;
}

// Looking a name up in the icon theme walks the theme's folders on disk, and views draw symbols in
// their paint events: each symbol is resolved once, and again only after the desktop's theme or
// palette changes (or the program names another icon theme).
class SymbolCache : public QObject {
public:
    static SymbolCache& instance() {
        static SymbolCache* cache = new SymbolCache;
        return *cache;
    }

    QIcon icon(const Row& row) {
        renewIfStale();
        const auto found = icons_.constFind(row.symbol);
        if (found != icons_.constEnd()) {
            return *found;
        }
        VeskResources::initialize();
        const QString theme = QString::fromLatin1(row.theme);
        const QIcon icon = namedTheme() && QIcon::hasThemeIcon(theme)
                               ? QIcon::fromTheme(theme)
                               : QIcon(resourcePath(QString::fromLatin1(row.symbol)));
        icons_.insert(row.symbol, icon);
        return icon;
    }

    QPixmap pixmap(const Row& row, int side, const QColor& color, qreal devicePixelRatio) {
        renewIfStale();
        const QString key = QStringLiteral("%1/%2/%3/%4")
                                .arg(QLatin1String(row.symbol))
                                .arg(side)
                                .arg(color.rgba(), 0, 16)
                                .arg(devicePixelRatio);
        const auto found = pixmaps_.constFind(key);
        if (found != pixmaps_.constEnd()) {
            return *found;
        }
        QPixmap image = icon(row).pixmap(QSize(side, side), devicePixelRatio);
        if (!image.isNull()) {
            QPainter p(&image);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(QPoint(0, 0), image.size()), color);
        }
        // The views use a few dozen sizes and colours; a bound keeps an odd caller from growing it.
        if (pixmaps_.size() >= 512) {
            pixmaps_.clear();
        }
        pixmaps_.insert(key, image);
        return image;
    }

    void clear() {
        icons_.clear();
        pixmaps_.clear();
        themeName_ = QIcon::themeName();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange) {
            clear();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SymbolCache() {
        themeName_ = QIcon::themeName();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(this);
        }
    }

    // With no theme of the desktop's, the loader has only hicolor, which holds applications' own
    // icons and none of the action and status names asked for here. Asking anyway is not free: a
    // user's hicolor folder without an icon cache (one any installed program may have made) costs
    // a look-up of every one of hicolor's few hundred folders per name, a tenth of a second in all.
    bool namedTheme() const { return !themeName_.isEmpty() && themeName_ != QLatin1String("hicolor"); }

    void renewIfStale() {
        if (QIcon::themeName() != themeName_) {
            clear();
        }
    }

    QHash<const char*, QIcon> icons_;
    QHash<QString, QPixmap> pixmaps_;
    QString themeName_;
};

} // namespace

QStringList names() {
    QStringList list;
    for (const Row& row : kRows) {
        list << QString::fromLatin1(row.symbol);
    }
    return list;
}

QString themeName(const QString& symbol) {
    const Row* row = find(symbol);
    return row != nullptr ? QString::fromLatin1(row->theme) : QString();
}

QString resourcePath(const QString& symbol) {
    return QStringLiteral(":/Kestrove/Symbols/%1.svg").arg(symbol);
}

QIcon icon(const QString& symbol) {
    const Row* row = find(symbol);
    if (row == nullptr) {
        return {};
    }
    return SymbolCache::instance().icon(*row);
}

int side(const QFont& font) {
    return qMax(1, QFontInfo(font).pixelSize());
}

QPixmap pixmap(const QString& symbol, const QFont& font, const QColor& color, qreal devicePixelRatio) {
    const Row* row = find(symbol);
    if (row == nullptr) {
        return {};
    }
    return SymbolCache::instance().pixmap(*row, side(font), color, devicePixelRatio);
}

void forget() {
    SymbolCache::instance().clear();
}

} // namespace kestrove::VeskSymbols
