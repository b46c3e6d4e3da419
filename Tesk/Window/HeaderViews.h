#pragma once

// Two small drawing views: the song's artwork header (the art as a square at
// the top, a dark bar with its fading reflection and the artist, title and
// album below) and the tablature's "TAB" clef.

#include <QImage>
#include <QWidget>

#include <cstdint>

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

class TeskTabHeaderView : public QWidget {
public:
    explicit TeskTabHeaderView(QWidget* parent = nullptr);
    // 0 normal, 1 small (four-string instruments).
    std::int64_t textSize() const { return textSize_; }
    void setTextSize(std::int64_t size);
    QSize sizeHint() const override { return {40, 112}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawCharacter(QPainter& painter, QChar character, double x, double centerY);
    std::int64_t textSize_ = 0;
};

}  // namespace TeskWindow
