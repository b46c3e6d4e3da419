/*
 * Opens an audio file with FFmpeg and copies its tags and duration into optional fields. Tag
 * lookup turns empty values into none, and the two parsers then reduce track and date texts to
 * numbers. A text that does not parse leaves its field none and does not fail the read.
 */
#include "AudioFileMetadata.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cctype>
#include <memory>

#include <unistd.h>

#include "Platform/FileSystem.h"

namespace {

// An empty value counts as missing, which lets the file name stand in for an empty title and the
// "year" tag for an empty "date".
std::optional<std::string> tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    if (!entry || !entry->value || entry->value[0] == '\0') return std::nullopt;
    return std::string(entry->value);
}

std::string trimmed(const std::string& text) {
    // The casts below matter: std::isspace is undefined for negative values, which bytes of
    // non-ASCII text can have where char is signed.
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::optional<std::uint64_t> leadingNumber(const std::string& text, std::size_t maxDigits) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        // Refuses a longer run of digits instead of cutting it. With a limit of 9 the value stays
        // at or below 999999999, so the multiplication cannot overflow.
        if (digits == maxDigits) return std::nullopt;
        value = value * 10 + std::uint64_t(text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint64_t> parseTrackNumber(const std::string& text) {
    std::string value = trimmed(text);
    auto number = leadingNumber(value, 9);
    if (!number) return std::nullopt;
    std::size_t end = value.find_first_not_of("0123456789");
    // For "7/12" the first non-digit is the slash, so 7 stands and the rest is not examined; "7a"
    // and "7 /12" read none.
    if (end != std::string::npos && value[end] != '/') return std::nullopt;
    return number;
}

std::optional<std::uint64_t> parseRecordingYear(const std::string& text) {
    std::string value = trimmed(text);
    if (value.size() < 4) return std::nullopt;
    auto year = leadingNumber(value.substr(0, 4), 4);
    // A fifth digit rejects the text, so "20190504" reads none, not 2019.
    if (!year || (value.size() > 4 && std::isdigit(static_cast<unsigned char>(value[4])))) return std::nullopt;
    return year;
}

Platform::Result<AudioFileMetadata> readAudioFileMetadata(const std::filesystem::path& file) {
    // FFmpeg's own open of a pipe or a device would wait for data.
    if (auto checked = Platform::openRegularFileForReading(file); !checked) return checked.error();
    else ::close(*checked);
    AVFormatContext* raw = nullptr;
    int status = avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
    if (status < 0)
        return Platform::Error("com.quorvane.tesk", -1, "The file \"" + file.filename().string() + "\" could not be read.");
    // Ownership starts only after a successful open, because FFmpeg frees the context itself when
    // opening fails. The close call wants the address of a pointer, hence the lambda.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> context(raw, [](AVFormatContext* c) {
        avformat_close_input(&c);
    });
    // Durations of files without a header entry need the stream's information.
    if (context->duration == AV_NOPTS_VALUE) (void)avformat_find_stream_info(context.get(), nullptr);

    // Tags of formats such as Ogg and FLAC sit on the audio stream, not the file.
    const AVDictionary* metadata = context->metadata;
    // An empty key with the ignore-suffix flag matches any entry, so this asks whether the file
    // has no tags at all. One file-level tag is enough to keep the stream's tags unused.
    if (!av_dict_get(metadata, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                metadata = context->streams[i]->metadata;
                break;
            }
        }
    }

    AudioFileMetadata result;
    result.title = tag(metadata, "title");
    if (!result.title) result.title = file.stem().string();
    result.artist = tag(metadata, "artist");
    result.album = tag(metadata, "album");
    result.albumArtist = tag(metadata, "album_artist");
    if (auto track = tag(metadata, "track")) result.track = parseTrackNumber(*track);
    // The "year" tag is read only when "date" is absent or empty; a date that does not parse is
    // not retried with it.
    if (auto date = tag(metadata, "date")) result.recordingYear = parseRecordingYear(*date);
    else if (auto year = tag(metadata, "year")) result.recordingYear = parseRecordingYear(*year);
    // FFmpeg counts this duration in units of AV_TIME_BASE, a million per second, so 2500000
    // becomes 2.5. Unknown, zero and negative durations stay none.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        result.duration = double(context->duration) / AV_TIME_BASE;
    return result;
}
