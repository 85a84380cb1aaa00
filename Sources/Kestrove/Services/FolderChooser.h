#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

namespace kestrove {

// The panel in which the user picks one browser data folder.
struct FolderRequest {
    QString title;
    QString message;
    QString prompt;
    std::filesystem::path startingFolder;
};

// Shows a folder panel without blocking. The views supply the real one; the model only asks.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // Returns at once; `done` runs on the main thread when the panel closes, with the chosen folder
    // or none when the user cancelled.
    virtual void choose(const FolderRequest& request,
                        std::function<void(std::optional<std::filesystem::path> folder)> done) = 0;
};

} // namespace kestrove
