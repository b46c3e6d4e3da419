/*
 * Reads a song's tags and cover art on a background thread, then tells the delegate on the main
 * queue. The results are stored under mutex_ before the notice is queued, and the getters take the
 * same lock and return copies, so they can be called from other threads. Until the import has
 * stored something, they return the defaults.
 */
#include "TeskMetadataImporter.h"

#include <thread>

#include "Platform/Dispatch.h"
#include "Platform/Log.h"
#include "TeskAudio/SongTags/SongTags.h"

namespace {
const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "MetadataImporter");
    return logger;
}
}  // namespace

TeskMetadataImporter::TeskMetadataImporter(std::filesystem::path fileURL, std::weak_ptr<MetadataImporterDelegate> delegate)
    : fileURL_(std::move(fileURL)) {
    setDelegate(std::move(delegate));
}

TeskMetadataImporter::~TeskMetadataImporter() = default;

MetadataImporterFactory TeskMetadataImporter::factory() {
    return [](const std::filesystem::path& url, std::weak_ptr<MetadataImporterDelegate> delegate) {
        return std::static_pointer_cast<MetadataImporter>(std::make_shared<TeskMetadataImporter>(url, std::move(delegate)));
    };
}

// shared_from_this needs the importer to be owned by a shared_ptr, as the factory provides;
// otherwise it throws.
void TeskMetadataImporter::beginMetadataImport() {
    // A detached thread keeps the importer alive until it has reported.
    std::thread([self = shared_from_this()] { self->import(); }).detach();
}

void TeskMetadataImporter::import() {
    auto metadata = readAudioFileMetadata(fileURL_);
    // A failure is logged and does not end the import: the fields stay at their defaults and the
    // artwork is still looked for.
    if (!metadata) log().info("No song information in {}: {}", fileURL_.filename().string(),
                              metadata.error().localizedDescription);
    // File reading stays outside the lock, so a getter called meanwhile doesn't wait for the disk.
    auto artwork = albumArtworkForURL(fileURL_);
    {
        std::lock_guard lock(mutex_);
        if (metadata) metadata_ = *metadata;
        albumArt_ = std::move(artwork);
    }
    // The block holds self until it has run. The delegate is looked up only then, on the main
    // queue, so one that has gone by that time is not called.
    Platform::mainQueue().async([self = shared_from_this()] {
        if (auto delegate = self->delegate()) delegate->metadataImporterDidFinishImporting(*self);
    });
}

std::optional<TeskAudio::SongTagImage> TeskMetadataImporter::albumArtworkForURL(const std::filesystem::path& url) {
    auto tags = TeskAudio::AudioFileSongTags::forAudioFile(url);
    return tags ? tags->coverArt() : std::nullopt;
}

std::optional<std::string> TeskMetadataImporter::title() const {
    std::lock_guard lock(mutex_);
    return metadata_.title;
}
std::optional<std::string> TeskMetadataImporter::album() const {
    std::lock_guard lock(mutex_);
    return metadata_.album;
}
std::optional<std::string> TeskMetadataImporter::artist() const {
    std::lock_guard lock(mutex_);
    return metadata_.artist;
}
std::optional<TeskAudio::SongTagImage> TeskMetadataImporter::albumArt() const {
    std::lock_guard lock(mutex_);
    return albumArt_;
}
std::optional<double> TeskMetadataImporter::duration() const {
    std::lock_guard lock(mutex_);
    return metadata_.duration;
}
std::optional<std::uint64_t> TeskMetadataImporter::track() const {
    std::lock_guard lock(mutex_);
    return metadata_.track;
}
std::optional<std::uint64_t> TeskMetadataImporter::recordingYear() const {
    std::lock_guard lock(mutex_);
    return metadata_.recordingYear;
}
