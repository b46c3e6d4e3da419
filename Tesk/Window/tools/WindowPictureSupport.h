#pragma once

// What the document window's picture tools share: letting the window settle,
// saving a picture, and a scratch folder with its own analysis caches and a
// 20-second song.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/tests/SyntheticSong.h"

namespace WindowPictures {

inline void settle(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        Platform::drainMainQueue();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

inline bool save(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The output folder named on the command line, made if missing; none (after
// printing the usage) without one.
inline std::optional<QString> outputFolder(int argc, char** argv, const char* tool) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", tool);
        return std::nullopt;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    return folder;
}

// A scratch folder whose caches the analysis uses, holding "song.wav".
inline std::filesystem::path makeScratch(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "cache");
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    SongTests::Song song;
    song.seconds = 20;
    song.write(scratch / "song.wav");
    return scratch;
}

}  // namespace WindowPictures
