#pragma once

// What the song document needs of the import of a new song's information: an
// importer started over the audio file that reports once, on the main thread,
// to its delegate. The live importer (file tags, the music library, a
// thumbnail) belongs to the application shell, which hands the document a
// factory for it; without one the document imports nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TeskAudio/SongTags/SongTagImage.h"

class MetadataImporter;

class MetadataImporterDelegate {
public:
    virtual ~MetadataImporterDelegate() = default;
    // The import finished; its results are read from the importer. Main thread.
    virtual void metadataImporterDidFinishImporting(MetadataImporter& importer) = 0;
};

class MetadataImporter {
public:
    virtual ~MetadataImporter() = default;

    // Starts the import; the delegate hears of its end.
    virtual void beginMetadataImport() = 0;

    // Held weakly; a detached importer (none) reports to nobody.
    std::shared_ptr<MetadataImporterDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MetadataImporterDelegate> delegate) { delegate_ = std::move(delegate); }

    // The results; none where nothing was found.
    virtual std::optional<std::string> title() const = 0;
    virtual std::optional<std::string> album() const = 0;
    virtual std::optional<std::string> artist() const = 0;
    virtual std::optional<TeskAudio::SongTagImage> albumArt() const = 0;
    // Seconds.
    virtual std::optional<double> duration() const = 0;
    virtual std::optional<std::uint64_t> track() const = 0;
    virtual std::optional<std::uint64_t> recordingYear() const = 0;

private:
    std::weak_ptr<MetadataImporterDelegate> delegate_;
};

// Makes the importer for an audio file (initWithFileURL:delegate:).
using MetadataImporterFactory =
    std::function<std::shared_ptr<MetadataImporter>(const std::filesystem::path& fileURL,
                                                    std::weak_ptr<MetadataImporterDelegate> delegate)>;
