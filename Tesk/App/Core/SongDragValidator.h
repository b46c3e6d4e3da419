#pragma once

// The verdict on a dragged song: a file or a music-library track the
// application can open, or why not, with the error the user sees. The
// song-drop and welcome windows share it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/PropertyList.h"

// What a drag carries, as the window's toolkit hands it over: data by type
// name, and the file URLs when it holds any.
struct DragPasteboard {
    std::map<std::string, std::vector<std::uint8_t>> dataByType;
    std::vector<std::filesystem::path> fileURLs;
    bool hasFileURLType = false;
};

// Track metadata a music application puts on the pasteboard: a property list
// with exactly one track under "Tracks".
class ZOLTMusicMetadataPasteboardReader {
public:
    // "com.apple.itunes.metadata", "com.apple.tv.metadata", "com.apple.music.metadata".
    static const std::vector<std::string>& pasteboardTypes();

    // From the first of those types the pasteboard holds; none without one.
    static std::optional<ZOLTMusicMetadataPasteboardReader> fromPasteboard(const DragPasteboard& pasteboard);
    // None for no data, data that is no property list, or not exactly one track.
    static std::optional<ZOLTMusicMetadataPasteboardReader> fromMetadataPlistData(
        std::optional<std::span<const std::uint8_t>> data);

    // "Track Type" is "Remote": in the cloud, not on this computer.
    bool isRemoteFile() const;
    bool isProtected() const;
    // "Location" when it is a local file URL.
    std::optional<std::filesystem::path> fileURL() const;

private:
    explicit ZOLTMusicMetadataPasteboardReader(Platform::PropertyList track) : track_(std::move(track)) {}
    Platform::PropertyList track_;
};

enum class SongDragFailureReason { remote, protected_, unsupportedFile, other };

inline constexpr const char* TeskShellErrorDomain = "com.quorvane.tesk";

class SongDragValidationResult {
public:
    const std::optional<std::filesystem::path>& url() const { return url_; }
    const std::optional<SongDragFailureReason>& failureReason() const { return failureReason_; }
    bool isAccepted() const { return !failureReason_; }
    // Whether the verdict settles the drag (the welcome window lets other
    // handlers try the inconclusive ones).
    bool conclusive() const;
    // The user-facing error, code -1 in the application's domain; none when accepted.
    std::optional<Platform::Error> error() const;

private:
    friend class SongDragValidator;
    SongDragValidationResult(std::optional<std::filesystem::path> url, std::optional<SongDragFailureReason> reason)
        : url_(std::move(url)), failureReason_(reason) {}
    std::optional<std::filesystem::path> url_;
    std::optional<SongDragFailureReason> failureReason_;
};

class SongDragValidator {
public:
    // The copy operation's bit of a drag's allowed operations.
    static constexpr std::uint32_t copyOperation = 1;

    static SongDragValidationResult validateWithPasteboard(const DragPasteboard& pasteboard,
                                                           std::uint32_t sourceOperationMask);
    static SongDragValidationResult validateWithFileURL(const std::filesystem::path& url);
    static std::optional<SongDragValidationResult> resultFromMusicMetadataData(std::span<const std::uint8_t> data);

private:
    static SongDragValidationResult resultFromReader(const ZOLTMusicMetadataPasteboardReader& reader);
};

// The title and message of each failure, as the user reads them.
struct SongDragFailureText {
    const char* title;
    const char* message;
};
SongDragFailureText songDragFailureText(SongDragFailureReason reason);
