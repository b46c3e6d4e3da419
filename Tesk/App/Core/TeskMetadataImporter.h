#pragma once

// The import of a new song's information on Linux: title, artist, album,
// duration, track and year from the file's tags through FFmpeg, the artwork
// embedded in its tags. There is no music library or thumbnail service here,
// so those sources find nothing. Runs on a queue of its own and reports on
// the main queue; the results may be read from any thread.

#include <filesystem>
#include <memory>
#include <mutex>

#include "AudioFileMetadata.h"
#include "Tesk/Document/MetadataImporter.h"

class TeskMetadataImporter : public MetadataImporter, public std::enable_shared_from_this<TeskMetadataImporter> {
public:
    TeskMetadataImporter(std::filesystem::path fileURL, std::weak_ptr<MetadataImporterDelegate> delegate);
    ~TeskMetadataImporter() override;

    // The factory the song document is given.
    static MetadataImporterFactory factory();

    void beginMetadataImport() override;

    // The artwork search: the cover art in the file's tags.
    static std::optional<TeskAudio::SongTagImage> albumArtworkForURL(const std::filesystem::path& url);

    std::optional<std::string> title() const override;
    std::optional<std::string> album() const override;
    std::optional<std::string> artist() const override;
    std::optional<TeskAudio::SongTagImage> albumArt() const override;
    std::optional<double> duration() const override;
    std::optional<std::uint64_t> track() const override;
    std::optional<std::uint64_t> recordingYear() const override;
    const std::filesystem::path& fileURL() const { return fileURL_; }

private:
    void import();

    const std::filesystem::path fileURL_;
    mutable std::mutex mutex_;
    AudioFileMetadata metadata_;
    std::optional<TeskAudio::SongTagImage> albumArt_;
};
