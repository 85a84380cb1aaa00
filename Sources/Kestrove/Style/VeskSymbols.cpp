#include "Style/VeskSymbols.h"

#include "Style/VeskResources.h"

#include <QFile>
#include <QFontInfo>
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

QString resourcePath(const QString& symbol) { return QStringLiteral(":/Kestrove/Symbols/%1.svg").arg(symbol); }

QIcon icon(const QString& symbol) {
    const Row* row = find(symbol);
    if (row == nullptr) {
        return {};
    }
    VeskResources::initialize();
    const QString theme = QString::fromLatin1(row->theme);
    if (QIcon::hasThemeIcon(theme)) {
        return QIcon::fromTheme(theme);
    }
    return QIcon(resourcePath(symbol));
}

int side(const QFont& font) { return qMax(1, QFontInfo(font).pixelSize()); }

QPixmap pixmap(const QString& symbol, const QFont& font, const QColor& color, qreal devicePixelRatio) {
    const int s = side(font);
    QPixmap image = icon(symbol).pixmap(QSize(s, s), devicePixelRatio);
    if (image.isNull()) {
        return image;
    }
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), image.size()), color);
    return image;
}

} // namespace kestrove::VeskSymbols
