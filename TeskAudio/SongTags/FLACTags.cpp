/*
 * Collects the tags by letting libFLAC's stream decoder walk the metadata blocks of a stdio
 * stream. Both entry points turn their source into a FILE* and pass it to read, which is
 * responsible for it from then on, on failure too. While the decoder runs, metadataCallback fills
 * the FLACMetadata that read handed over as client data. Title, artist and album are looked up
 * only after the decoder has finished, because any block may still add or replace comments until
 * then.
 */
#include "TeskAudio/SongTags/FLACTags.h"

#include <FLAC/stream_decoder.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "TeskAudio/SongTags/internal/TagText.h"

namespace TeskAudio {

namespace {

// A function-local static, so the logger is made at the first message and its initialisation is
// thread-safe.
const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.TeskAudio", "SongTags");
    return logger;
}

// Lets a unique_ptr own the decoder. Deleting a decoder also finishes it, which closes a file it
// has taken, so the early returns in read need no cleanup of their own once the init has
// succeeded.
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

// libFLAC refuses to initialise without a write callback. Decoding stops at the end of the
// metadata, so there is no audio to keep here.
FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Required by libFLAC just as the write callback is. Failures reach the caller through the results
// of the decoder calls in read instead.
void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void readVorbisComments(const FLAC__StreamMetadata_VorbisComment& block, FLACMetadata& metadata) {
    for (FLAC__uint32 i = 0; i < block.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry& entry = block.comments[i];
        // An entry without bytes can have a null pointer, from which no text could be made.
        if (!entry.entry) continue;
        const std::string text = internal::textFromUTF8(std::span<const std::uint8_t>(entry.entry, entry.length));
        const auto equals = text.find('=');
        // Skips text without '=', with an empty name or with an empty value. In "TITLE=" the '='
        // is at 5 and the size is 6, so 5 + 1 == 6 drops it, and an earlier title is not replaced
        // by an empty one. The first '=' splits the text: "title=a=b" has the value "a=b".
        if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) continue;
        std::string name = text.substr(0, equals);
        for (char& c : name) {
            // Lowers ASCII letters only, independent of the locale, and leaves the bytes of other
            // characters alone. The lookups in read use lower-case keys and depend on this.
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        metadata.comments[name] = text.substr(equals + 1);
    }
}

// The block belongs to libFLAC and is valid only during this call, so whatever is kept has to be
// taken out of it here.
void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* clientData) {
    auto& metadata = *static_cast<FLACMetadata*>(clientData);
    switch (block->type) {
    case FLAC__METADATA_TYPE_PICTURE: {
        const auto& picture = block->data.picture;
        if (!picture.data) break;
        auto image = SongTagImage::fromData(std::span<const std::uint8_t>(picture.data, picture.data_length));
        // A picture that does not decode leaves the artwork of an earlier block in place.
        if (image) metadata.artwork = std::move(*image);
        break;
    }
    // Being set at all is what read later takes as proof of a FLAC stream.
    case FLAC__METADATA_TYPE_STREAMINFO: metadata.streamInfoSampleRate = block->data.stream_info.sample_rate; break;
    case FLAC__METADATA_TYPE_VORBIS_COMMENT: readVorbisComments(block->data.vorbis_comment, metadata); break;
    default: break;
    }
}

Platform::Error flacError(SongTagsErrorCode code, const std::string& name, const std::string& what) {
    return songTagsError(code, "The FLAC tags of “" + name + "” could not be read: " + what);
}

}  // namespace

Platform::Result<std::shared_ptr<FLACTags>> FLACTags::withFLACFile(const std::filesystem::path& path) {
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined is reported
    // like a missing one.
    if (!std::filesystem::exists(path, error)) return flacError(SongTagsErrorCode::openFailed, path.filename().string(), "there is no such file.");
    auto fd = Platform::openRegularFileForReading(path);
    if (!fd) return flacError(SongTagsErrorCode::openFailed, path.filename().string(), "it is not a file that can be opened.");
    std::FILE* file = ::fdopen(*fd, "rb");
    // On success the stream takes over the descriptor and closes it with itself. On failure the
    // descriptor still has to be closed here.
    if (!file) {
        ::close(*fd);
        return flacError(SongTagsErrorCode::openFailed, path.filename().string(), "it cannot be opened.");
    }
    return read(file, path.filename().string());
}

Platform::Result<std::shared_ptr<FLACTags>> FLACTags::withFLACData(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (bytes.empty()) return flacError(SongTagsErrorCode::malformed, name, "it is empty.");
    // The cast only satisfies the signature, since a stream opened with "rb" does not write to the
    // buffer. The stream reads the caller's bytes in place, which is enough because read is done
    // with it before it returns.
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (!file) return flacError(SongTagsErrorCode::openFailed, name, "its bytes cannot be read.");
    return read(file, name);
}

Platform::Result<std::shared_ptr<FLACTags>> FLACTags::read(std::FILE* file, const std::string& name) {
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder) {
        // No decoder exists to take the file over, so it is closed by hand.
        std::fclose(file);
        return flacError(SongTagsErrorCode::readFailed, name, "no decoder could be made.");
    }
    // The constructor is private, which std::make_shared could not reach.
    auto tags = std::shared_ptr<FLACTags>(new FLACTags());
    // Without this, libFLAC reports only STREAMINFO and the comments and pictures would be
    // skipped. It has an effect only before the decoder is initialised.
    FLAC__stream_decoder_set_metadata_respond_all(decoder.get());
    // The decoder owns the file from here and closes it.
    const FLAC__StreamDecoderInitStatus status =
        FLAC__stream_decoder_init_FILE(decoder.get(), file, writeCallback, metadataCallback, errorCallback, &tags->metadata_);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        // These two come before the decoder takes the file.
        if (status == FLAC__STREAM_DECODER_INIT_STATUS_INVALID_CALLBACKS || status == FLAC__STREAM_DECODER_INIT_STATUS_ALREADY_INITIALIZED) {
            std::fclose(file);
        }
        log().error("[FLACTags withFLACFile]: Failed to init decoder: {}", FLAC__StreamDecoderInitStatusString[status]);
        return flacError(SongTagsErrorCode::readFailed, name, FLAC__StreamDecoderInitStatusString[status]);
    }
    // Runs the callbacks for the metadata blocks and stops before the first audio frame, so the
    // cost does not grow with the length of the song.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get())) {
        log().error("[FLACTags withFLACFile]: Failed to read metadata");
        return flacError(SongTagsErrorCode::malformed, name, "its metadata is damaged.");
    }
    // Closes the file. The collected metadata lives in tags and is not affected.
    FLAC__stream_decoder_finish(decoder.get());
    // Tests whether STREAMINFO was seen, not its value: a sample rate of 0 would still pass.
    if (!tags->metadata_.streamInfoSampleRate) return flacError(SongTagsErrorCode::malformed, name, "it is not a FLAC file.");

    auto comment = [&](const char* key) -> std::optional<std::string> {
        const auto found = tags->metadata_.comments.find(key);
        if (found == tags->metadata_.comments.end()) return std::nullopt;
        return found->second;
    };
    tags->title_ = comment("title");
    tags->artist_ = comment("artist");
    tags->album_ = comment("album");
    // Only the last extension is removed, so "a.b.flac" gives "a.b".
    if (!tags->title_ || tags->title_->empty()) tags->title_ = std::filesystem::path(name).stem().string();
    return tags;
}

}  // namespace TeskAudio
