/*
 * Asks for a folder through a non-blocking QFileDialog and reports the answer through a callback.
 * makeDialog() turns the request into a configured dialog; choose() shows it, remembers it while
 * it lives and disposes of it once it finishes.
 */
#include "Kestrove/Views/Setup/FileDialogFolderChooser.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

namespace kestrove {

QFileDialog* FileDialogFolderChooser::makeDialog(const FolderRequest& request, QWidget* parent) {
    auto* dialog =
        new QFileDialog(parent, request.title, QString::fromStdString(request.startingFolder.string()));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::ReadOnly, true);
    // Browser data folders usually start with a dot.
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!request.prompt.isEmpty()) {
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    }
    // A window-modal dialog needs a parent window to block; without one the whole application is
    // blocked instead.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

void FileDialogFolderChooser::choose(const FolderRequest& request,
                                     std::function<void(std::optional<std::filesystem::path>)> done) {
    QFileDialog* dialog = makeDialog(request, QApplication::activeWindow());
    open_ = dialog;
    // A cancelled dialog, or an accepted one with no selection, passes an empty optional to the
    // callback.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        std::optional<std::filesystem::path> folder;
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty()) {
            folder = std::filesystem::path(QFile::encodeName(chosen.first()).toStdString());
        }
        // The dialog is still emitting its own signal here, so deletion waits for the event loop;
        // open_ then clears itself.
        dialog->deleteLater();
        if (done) {
            done(std::move(folder));
        }
    });
    dialog->open();
}

} // namespace kestrove
