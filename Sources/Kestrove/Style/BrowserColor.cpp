/*
 * Matches a browser identifier exactly, apart from letter case, to a theme colour, so a browser's
 * bar segments and legend dot agree.
 */
#include "Kestrove/Style/BrowserColor.h"

#include "Kestrove/Style/BrowserTheme.h"

namespace kestrove::BrowserColor {

QColor forBrowser(const QString& browser) {
    const QString name = browser.toLower();
    if (name == QLatin1String("chrome")) {
        return BrowserTheme::mintInk();
    }
    if (name == QLatin1String("safari")) {
        return BrowserTheme::cyan();
    }
    if (name == QLatin1String("brave")) {
        return BrowserTheme::amber();
    }
    if (name == QLatin1String("edge")) {
        return BrowserTheme::blue();
    }
    if (name == QLatin1String("firefox")) {
        return BrowserTheme::coral();
    }
    // Unlisted or empty identifiers share this neutral colour, so two of them cannot be told apart
    // by colour.
    return BrowserTheme::secondaryInk();
}

} // namespace kestrove::BrowserColor
