#pragma once

// The descriptive tags of an audio file as FFmpeg reads them: what the
// metadata import of a new song takes its title, artist, album, track, year
// and duration from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Error.h"

struct AudioFileMetadata {
    std::optional<std::string> title;
    // The authors as one text ("Ann, Bob").
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> albumArtist;
    // Seconds.
    std::optional<double> duration;
    std::optional<std::uint64_t> track;
    std::optional<std::uint64_t> recordingYear;
};

// Fails only when the file cannot be read as audio at all; missing tags stay
// none, except the title, which falls back to the file's name without its
// extension.
Platform::Result<AudioFileMetadata> readAudioFileMetadata(const std::filesystem::path& file);

// "7", "7/12" and " 7 " read 7; a negative or non-numeric track reads none.
std::optional<std::uint64_t> parseTrackNumber(const std::string& text);
// The year of "2019", "2019-05-04" or "2019-05-04T10:00:00Z"; none otherwise.
std::optional<std::uint64_t> parseRecordingYear(const std::string& text);
