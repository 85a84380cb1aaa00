#pragma once

#include "Kestrove/Services/FolderChooser.h"

#include <QFileDialog>
#include <QPointer>

namespace kestrove {

// The folder panel as a QFileDialog: the desktop's own dialog where it offers one, window-modal over
// the active window, opening at the browser's suggested folder.
class FileDialogFolderChooser : public FolderChooser {
public:
    void choose(const FolderRequest& request,
                std::function<void(std::optional<std::filesystem::path> folder)> done) override;

    // The dialog for a request, set up but not shown; the caller owns it.
    static QFileDialog* makeDialog(const FolderRequest& request, QWidget* parent = nullptr);

    // The dialog now open, if any.
    QFileDialog* openDialog() const { return open_.data(); }

private:
    QPointer<QFileDialog> open_;
};

} // namespace kestrove
