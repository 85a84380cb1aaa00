/*
 * Checks the folder dialog made from a FolderRequest, first its settings alone, then a whole round
 * of choosing. choose() returns at once and answers through a callback, so the test plays the user
 * by accepting or rejecting the open dialog.
 */
#include "Kestrove/Views/Setup/FileDialogFolderChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrove;
namespace fs = std::filesystem;

namespace {

FolderRequest requestAt(const fs::path& folder) {
    FolderRequest request;
    request.title = QStringLiteral("Connect Google Chrome");
    request.message = QStringLiteral("Select the folder.");
    request.prompt = QStringLiteral("Connect read-only");
    request.startingFolder = folder;
    return request;
}

TEST(FileDialogFolderChooser, OpensAtTheSuggestedFolderForFoldersOnly) {
    QTemporaryDir temp;
    // The leading dot makes .config a hidden folder, which is why the dialog's filter must include
    // hidden entries.
    const fs::path start = fs::path(temp.path().toStdString()) / ".config" / "google-chrome";
    fs::create_directories(start);
    std::unique_ptr<QFileDialog> dialog(FileDialogFolderChooser::makeDialog(requestAt(start)));
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(start.string()));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Connect Google Chrome"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Connect read-only"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontUseNativeDialog)); // the desktop's own where it has one
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
}

TEST(FileDialogFolderChooser, ReportsTheChosenFolderOrNoneWhenCancelled) {
    QTemporaryDir temp;
    const fs::path start = fs::path(temp.path().toStdString()) / "Safari";
    fs::create_directories(start);
    FileDialogFolderChooser chooser;

    // The outer optional tells whether the callback ran, the inner one whether it brought a folder
    // or a cancel.
    std::optional<std::optional<fs::path>> answer;
    chooser.choose(requestAt(start), [&](std::optional<fs::path> folder) { answer = folder; });
    ASSERT_NE(chooser.openDialog(), nullptr);
    EXPECT_FALSE(answer.has_value()); // does not block
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(chooser.openDialog())->accept();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(fs::canonical(**answer), fs::canonical(start));

    answer.reset();
    chooser.choose(requestAt(start), [&](std::optional<fs::path> folder) { answer = folder; });
    static_cast<QDialog*>(chooser.openDialog())->reject();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    // A deleteLater() needs this event delivered, and no event loop runs here to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chooser.openDialog(), nullptr);
}

} // namespace
