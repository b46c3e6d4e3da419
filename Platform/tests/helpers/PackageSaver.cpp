// Opens a document package, changes it and saves it in place, as the
// application does; the crash tests run it and kill it while it saves.
//
//   PlatformPackageSaver <package> <body> link
//   PlatformPackageSaver <package> <body> copy <media file>
//       [--kill-at <n>]   SIGKILL itself at the n-th progress report of the save
//       [--wait]          once the package is read, print "read" and wait for a
//                         line on standard input before saving
//
// "link" changes only "root.dat" (the media member is kept by a hard link);
// "copy" also replaces the media member with a copy of <media file>. On success
// it prints the number of progress reports and its peak resident size in kB;
// it ends with 4 when the save was refused because the package changed on disk.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "Platform/Progress.h"
#include "TextPackageDocument.h"

namespace {

long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

int usage() {
    std::fprintf(stderr, "usage: PlatformPackageSaver <package> <body> link|copy [<media file>] [--kill-at <n>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::filesystem::path package = argv[1];
    const std::string body = argv[2];
    const std::string mode = argv[3];
    int next = 4;
    std::string media;
    if (mode == "copy") {
        if (argc <= next) return usage();
        media = argv[next++];
    } else if (mode != "link") {
        return usage();
    }
    long killAt = 0;
    bool waitToSave = false;
    if (argc == next + 2 && std::string(argv[next]) == "--kill-at") killAt = std::strtol(argv[next + 1], nullptr, 10);
    else if (argc == next + 1 && std::string(argv[next]) == "--wait") waitToSave = true;
    else if (argc != next) return usage();

    using PlatformTests::TextPackageDocument;
    auto document = TextPackageDocument::make();
    document->setFileURL(package);
    document->setFileType(TextPackageDocument::packageType);
    if (auto status = document->readFromURL(package, TextPackageDocument::packageType); !status) {
        std::fprintf(stderr, "read: %s\n", status.error().debugDescription().c_str());
        return 1;
    }
    document->body = body;
    if (mode == "copy") document->replaceMedia(media);
    if (waitToSave) {
        std::printf("read\n");
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line)) return 1;
    }

    long reports = 0;
    document->setSaveProgressObserver([&](const Platform::Progress&) {
        if (++reports == killAt) std::raise(SIGKILL);
    });
    if (auto status = document->save(); !status) {
        std::fprintf(stderr, "save: %s\n", status.error().debugDescription().c_str());
        const bool changed = status.error().domain == Platform::DocumentErrorDomain &&
                             status.error().code == std::int64_t(Platform::DocumentErrorCode::fileChangedOnDisk);
        return changed ? 4 : 1;
    }
    std::printf("%ld %ld\n", reports, peakResidentKilobytes());
    return 0;
}
