#pragma once

// What the picture tools share: a widget drawn at a scale onto a transparent
// image, and a scratch folder removed when the tool ends.

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace PictureTool {

inline QImage render(QWidget& widget, double scale) {
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    widget.render(&painter);
    return image;
}

// A fresh folder under /tmp named after the tool; empty when it could not be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
        else std::perror("mkdtemp");
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};

}  // namespace PictureTool
