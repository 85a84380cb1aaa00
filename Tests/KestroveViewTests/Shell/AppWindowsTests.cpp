#include "Kestrove/Shell/AppWindows.h"

#include <QDialog>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kestrove;

// Completion notices are posted while no window a user can see is there: a minimised main window
// or the floating picker does not hold them back.
TEST(AppWindows, OnlyShownMainWindowsAndDialogsThatAreNotMinimisedCount) {
    QWidget main;
    QWidget picker(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QMenu menu;
    QDialog settings;

    picker.show();
    menu.popup(QPoint(10, 10));
    EXPECT_FALSE(AppWindows::isUserVisible(picker));
    EXPECT_FALSE(AppWindows::isUserVisible(menu));
    EXPECT_FALSE(AppWindows::isUserVisible(main)) << "never shown";
    EXPECT_FALSE(AppWindows::anyUserVisible());

    main.show();
    EXPECT_TRUE(AppWindows::isUserVisible(main));
    EXPECT_TRUE(AppWindows::anyUserVisible());

    main.showMinimized();
    EXPECT_FALSE(AppWindows::isUserVisible(main));
    EXPECT_FALSE(AppWindows::anyUserVisible());

    settings.show();
    EXPECT_TRUE(AppWindows::isUserVisible(settings));
    EXPECT_TRUE(AppWindows::anyUserVisible());
}
