#pragma once

// Song documents in a scratch folder: the analysis caches and user defaults of
// the tests' own, playback on the null device, songs made by the tests, and the
// outside tools (python plistlib, plistutil, ffprobe) run on what is saved.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../../ZOLTMusicInformationRetrieval/tests/SyntheticSong.h"
#include "Platform/Dispatch.h"
#include "Platform/PropertyList.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"
#include "ZOLTAudio/AudioOutput.h"

namespace DocumentTests {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command and collects its standard output.
inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    std::size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), count);
    result.status = ::pclose(pipe);
    return result;
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

inline std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Edits a keyed archive on disk as damage would: `edit` gets its "$objects" and
// its "$top"; the archive is written back in binary form.
inline void editArchive(const fs::path& file,
                        const std::function<void(Platform::PropertyList::Array& objects,
                                                 Platform::PropertyList::Dictionary& top)>& edit) {
    auto plist = Platform::PropertyList::propertyListWithContentsOfFile(file);
    ASSERT_TRUE(plist.ok()) << file;
    auto* archive = plist->dictionaryValue();
    ASSERT_NE(archive, nullptr);
    auto* objects = (*archive)["$objects"].arrayValue();
    auto* top = (*archive)["$top"].dictionaryValue();
    ASSERT_TRUE(objects && top);
    edit(*objects, *top);
    ASSERT_TRUE(plist->writeToFile(file, Platform::PropertyListFormat::Binary).ok());
}

// The object a reference of the archive leads to.
inline Platform::PropertyList& archivedObject(Platform::PropertyList::Array& objects, const Platform::PropertyList& reference) {
    return objects.at(std::size_t(reference.uidValue().value_or(Platform::PropertyList::UID{}).value));
}

// The references held by the array that the object at `owner` keeps under `key`
// (an entry list: "beatEntryArray" of the note entry storage, "sectionEntryArray").
inline Platform::PropertyList::Array& arrayReferences(Platform::PropertyList::Array& objects,
                                                      const Platform::PropertyList& owner, const std::string& key) {
    auto& array = archivedObject(objects, *archivedObject(objects, owner).find(key));
    return *(*array.dictionaryValue())["NS.objects"].arrayValue();
}

// Sets `key` of the object a reference leads to, to a value of its own (numbers
// may be shared). The objects grow: references into them are stale afterwards.
inline void setArchivedValue(Platform::PropertyList::Array& objects, Platform::PropertyList reference,
                             const std::string& key, Platform::PropertyList value) {
    objects.push_back(std::move(value));
    const Platform::PropertyList::UID added{objects.size() - 1};
    (*archivedObject(objects, reference).dictionaryValue())[key] = added;
}

inline ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A window as the views would attach it: records what the document asks of it.
class RecordingWindowController : public TeskWindowController {
public:
    explicit RecordingWindowController(Kind kind) : kind_(kind) {}
    Kind kind() const override { return kind_; }
    void showWindow() override { ++shown; }
    void close() override { ++closed; }
    void synchronizeWindowTitleWithDocumentName() override { ++titleSynchronizations; }
    std::shared_ptr<TeskDocumentWindowState> documentWindowState() const override { return state; }
    std::optional<double> musicViewZoomLevel() const override { return zoom; }
    void presentError(const Platform::Error& error) override { presented.push_back(error); }

    int shown = 0;
    std::vector<Platform::Error> presented;
    int closed = 0;
    int titleSynchronizations = 0;
    std::shared_ptr<TeskDocumentWindowState> state;
    std::optional<double> zoom;

private:
    Kind kind_;
};

// The window's chord style keeps its left-handed setting in the process's standard user
// defaults, which read the file again whenever another process wrote it: each test process
// gets a settings folder of its own, so that tests run side by side (and the user's own
// settings) are not shared. Bound on first use, removed when the process ends.
inline void isolateStandardUserDefaults() {
    static const struct Folder {
        fs::path path = fs::temp_directory_path() / ("tesk-config-" + std::to_string(::getpid()));
        Folder() {
            fs::create_directories(path);
            ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } folder;
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateStandardUserDefaults();
        folder_ = fs::temp_directory_path() /
                  ("tesk-document-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "cache");
        if (const char* old = std::getenv("XDG_CACHE_HOME")) oldCacheHome_ = old;
        ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
        defaults_ = Platform::UserDefaults::inMemory();
    }

    void TearDown() override {
        for (auto& document : documents_) finish(document);
        documents_.clear();
        Platform::drainMainQueue();
        if (oldCacheHome_) ::setenv("XDG_CACHE_HOME", oldCacheHome_->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(folder_);
    }

    TeskDocumentEnvironment environment() {
        TeskDocumentEnvironment environment;
        environment.userDefaults = defaults_;
        environment.playback.output =
            ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
        environment.playback.userDefaults = defaults_;
        environment.analysis.userDefaults = defaults_;
        environment.analysis.chordWeightsDirectory = "/nonexistent/weights";
        environment.makeSongDropWindowController = [this](TeskDocument&) {
            auto window = std::make_shared<RecordingWindowController>(TeskWindowController::Kind::songDrop);
            windows.push_back(window);
            return window;
        };
        environment.makeDocumentWindowController = [this](TeskDocument&) {
            auto window = std::make_shared<RecordingWindowController>(TeskWindowController::Kind::documentWindow);
            windows.push_back(window);
            return window;
        };
        return environment;
    }

    std::shared_ptr<TeskDocument> newDocument() {
        auto document = TeskDocument::make(environment());
        documents_.push_back(document);
        return document;
    }

    // A song made by the tests: drums, bass and chords at 100 beats a minute.
    fs::path song(double seconds = 6, const std::string& name = "song.wav") {
        const auto path = folder_ / name;
        if (!fs::exists(path)) {
            SongTests::Song song;
            song.seconds = seconds;
            song.write(path);
        }
        return path;
    }

    // Waits until the document's analysis has no operation left.
    static void waitForAnalysis(const std::shared_ptr<TeskDocument>& document) {
        auto controller = document->musicInformationRetrievalController();
        if (!controller || !controller->processingQueue()) return;
        ASSERT_TRUE(Platform::mainQueue().drainUntil(
            [&] { return controller->processingQueue()->operationCount() == 0; }, std::chrono::seconds(300)));
        Platform::drainMainQueue();
    }

    // Stops the analysis and lets everything it had under way finish.
    static void finish(const std::shared_ptr<TeskDocument>& document) {
        if (auto controller = document->musicInformationRetrievalController()) controller->cancelProcessing();
        waitForAnalysis(document);
    }

    // A document over an audio file, its analysis stopped, so that a test
    // chooses every entry itself.
    std::shared_ptr<TeskDocument> documentForAudio(const fs::path& audio) {
        auto document = newDocument();
        auto status = document->readFromURL(audio, "com.microsoft.waveform-audio");
        EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().debugDescription());
        finish(document);
        return document;
    }

    std::shared_ptr<TeskDocument> openPackage(const fs::path& package, Platform::Status* statusOut = nullptr) {
        auto document = newDocument();
        auto status = document->readFromURL(package, TeskDocumentPackageType);
        if (status) {
            document->setFileURL(package);
            document->setFileType(TeskDocumentPackageType);
        }
        if (statusOut) *statusOut = status;
        else EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().debugDescription());
        return document;
    }

    static Platform::Status saveAs(const std::shared_ptr<TeskDocument>& document, const fs::path& package) {
        return document->saveToURL(package, TeskDocumentPackageType, Platform::SaveOperation::saveAs);
    }

    // The package as python's plistlib reads it (inspect_package.py).
    static nlohmann::json inspect(const fs::path& package, const std::optional<fs::path>& previewOut = std::nullopt) {
        std::string command = "python3 " + quoted(fs::path(TESK_TEST_DATA_DIR) / "inspect_package.py") + " " + quoted(package);
        if (previewOut) command += " " + quoted(*previewOut);
        auto result = run(command);
        EXPECT_EQ(result.status, 0) << result.output;
        if (result.status != 0) return {};
        return nlohmann::json::parse(result.output);
    }

    // ffprobe's codec name, width and height of a picture file.
    static std::string probePicture(const fs::path& file) {
        auto result = run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
                          quoted(file));
        return result.status == 0 ? result.output : "ffprobe failed: " + result.output;
    }

    const fs::path& folder() const { return folder_; }
    const std::shared_ptr<Platform::UserDefaults>& defaults() const { return defaults_; }

    std::vector<std::shared_ptr<RecordingWindowController>> windows;

private:
    fs::path folder_;
    std::optional<std::string> oldCacheHome_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::vector<std::shared_ptr<TeskDocument>> documents_;
};

// A picture made by the tests: a colour gradient of the given size, as PNG.
inline TeskAudio::SongTagImage gradientPicture(int width, int height);

}  // namespace DocumentTests

#include "Tesk/Document/TeskArtwork.h"

namespace DocumentTests {

inline TeskAudio::SongTagImage gradientPicture(int width, int height) {
    TeskAudio::SongTagImage::RGBAPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.bytes.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &pixels.bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(255 * x / std::max(1, width - 1));
            p[1] = std::uint8_t(255 * y / std::max(1, height - 1));
            p[2] = 128;
            p[3] = 255;
        }
    }
    auto png = TeskArtwork::pngData(pixels);
    EXPECT_TRUE(png.ok());
    auto image = TeskAudio::SongTagImage::fromData(*png);
    EXPECT_TRUE(image.ok());
    return *image;
}

}  // namespace DocumentTests
