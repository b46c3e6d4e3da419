#pragma once

// The song's artwork header: the art as a square at the top, a dark bar with
// its fading reflection and the artist, title and album below.

#include <QImage>
#include <QWidget>

namespace TeskWindow {

class TeskMetadataView : public QWidget {
public:
    // Artwork thumbnails are made at this size.
    static QSize albumArtworkSize() { return {248, 248}; }

    explicit TeskMetadataView(QWidget* parent = nullptr);
    void setArtist(const QString& artist);
    void setTitle(const QString& title);
    void setAlbum(const QString& album);
    // A null image shows the stand-in artwork.
    void setAlbumArt(const QImage& art);
    QSize sizeHint() const override { return {248, 316}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString artist_, title_, album_;
    QImage art_;
};

}  // namespace TeskWindow
