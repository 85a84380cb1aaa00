#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

namespace kestrove {

// The two brand images; each is loaded once and kept for the life of the process. Absent when it
// could not be loaded.
struct VeskArtworkImages {
    std::optional<QImage> brandMark; // "KestroveIcon"
    std::optional<QImage> mascot;    // "KestroveScout"

    // Starts decoding them on a thread of their own, so the first window need not wait for it.
    static void preload();
    // Waits for the decoding when it is still under way; starts it when nothing has.
    static const VeskArtworkImages& shared();
};

// The brand mark (`brand`) or the mascot sheet, scaled to fit whatever space it is given and
// centred. A missing brand mark shows the mascot; with neither image nothing is drawn, but the
// space is kept.
class VeskArtwork : public QWidget {
    Q_OBJECT
public:
    explicit VeskArtwork(bool brand, QWidget* parent = nullptr);
    // With images of the caller's, for previews and tests.
    VeskArtwork(bool brand, VeskArtworkImages images, QWidget* parent = nullptr);

    bool brand() const { return brand_; }
    // The image this view draws, or null when it draws nothing.
    const QImage* shownImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool brand_;
    VeskArtworkImages images_;
};

} // namespace kestrove
