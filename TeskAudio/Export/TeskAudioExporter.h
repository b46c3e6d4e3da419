#pragma once

// Export of a song, or a region of it, as an audio file with the speed,
// transposition, fine tuning and isolation settings applied, optionally tagged
// with artist, album, release date and artwork.
//
// A TeskAudioExporter serves one export. It has a player of its own on the
// song's file, whose output unit is pulled offline (never the device) through
// the same render path as live playback (a long render in sections, side by
// side on every processor, each section with a player of its own); a song exported at its own speed and
// pitch with no isolation goes from the decoder to the encoder instead, with
// no render in between. The result is converted to 44100 Hz
// and written as 16-bit AIFF (big-endian), 16-bit WAV or AAC in M4A, chosen by
// the destination's extension. The file is written beside the destination
// under a temporary name and put in its place only when complete, so a failed
// or cancelled export leaves a file that was there before as it was.
//
// Threads: make the exporter and observe its progress on the main thread;
// performExport() renders on a thread of its own and reports on the main
// queue.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/Progress.h"
#include "TeskAudio/AudioEngine/TeskExtendedAudioFilePlayer.h"
#include "ZOLTAudio/ZOLTAudioBufferQueue.h"

namespace TeskAudio {

// The song's file could not be opened for export (code 0, "Bad Audio File").
inline constexpr const char* ZOLTTeskErrorDomain = "ZOLTTeskErrorDomain";

inline constexpr const char* AudioExportErrorDomain = "com.quorvane.TeskAudio.Export";
enum class AudioExportErrorCode : std::int64_t {
    unsupportedFileType = 1,  // an extension that names no format written here (MP3 among them)
    writeFailed = 2,          // the file could not be written or put in place
    renderFailed = 3,         // the render or the rate conversion failed
    cancelled = 4,            // the user cancelled
    tagsFailed = 5,           // the audio was written but its tags could not be
};

// Tags written into an exported M4A file.
struct TeskAudioExportMetadata {
    // Empty: the destination's file name without its extension.
    std::string title;
    std::string artist;
    std::string album;
    std::string releaseDate;
    // An image file's bytes (JPEG, PNG, ...); empty: no artwork.
    std::vector<std::uint8_t> albumArtworkData;
};

struct TeskAudioExportConfiguration {
    std::filesystem::path destinationURL;
    // Song frames; a length of 0 exports the whole song.
    ZOLTAudio::FrameRange exportRange;
    // None writes no tags.
    std::optional<TeskAudioExportMetadata> metadata;
    // The isolation settings as JSON.
    std::string mirethData;
    double playbackSpeed = 1.0;
    // Cents.
    double pitchAdjustment = 0.0;
    std::int64_t transpositionInterval = 0;
};

enum class TeskAudioExportFileType {
    aiff,  // 16-bit big-endian PCM
    wav,   // 16-bit little-endian PCM
    m4a,   // AAC
};

// The type the destination's extension names ("aif", "aiff", "aifc"; "wav",
// "wave"; "m4a", "mp4", "m4b"), case aside; an error (unsupportedFileType) for
// any other, MP3 included.
Platform::Result<TeskAudioExportFileType> exportFileTypeForPath(const std::filesystem::path& path);

// How an offline render is cut up: `sections` equal parts of its output,
// each rendered by a stretcher of its own on one of `threads` threads; the
// join between parts k − 1 and k is a crossfade of a few thousand frames from
// output frame k × length ÷ sections on. One section on one thread renders
// in one pass. Parts shorter than a second or so are not made: there are
// fewer sections then.
struct RenderSplit {
    std::int64_t sections = 1;
    std::int64_t threads = 1;
};

// The split of a render of `outputFrames` frames at `sampleRate` on
// `processors` processors: a section per processor, none shorter than a few
// seconds nor longer than half a minute (so that the sections waiting for
// their turn stay few); one pass for a short render.
RenderSplit renderSplitFor(std::int64_t outputFrames, double sampleRate, unsigned processors);

// Another player of the same song with the same stretcher, for a section
// rendered beside the first; the render gives it the first player's speed,
// pitch and isolation settings. Called on the section threads, several at once:
// what it touches besides the new player must take that.
using SectionPlayerMaker = std::function<Platform::Result<std::shared_ptr<TeskExtendedAudioFilePlayer>>()>;

// The offline render: renders `range` of the player's song (from its
// location, `range.length` song frames at the player's speed, so
// round(length ÷ speed) frames of music) with the music at full level, drops
// the engine's processing latency at the start, converts to 44100 Hz and
// writes `destination` as `type`. `progress` is called on this thread with the
// fraction done at most once per 22050 rendered frames and once with 1.0 at
// the end, also after a cancel; `cancelled` is asked after every write and
// stops the render with a cancelled error. A block of the song the player's
// reader could not read (played as silence) stops the render with "The song
// could not be read for export." (renderFailed). The player is left stopped, its
// level restored. With more than one section (`makePlayer` makes the other
// threads' players) the output has the one-pass render's length to the frame
// and its first section's frames as they are; progress then counts the
// frames every section has rendered. A reversed player renders in one pass.
Platform::Status writeSamplesInRange(TeskExtendedAudioFilePlayer& player, ZOLTAudio::FrameRange range,
                                     const std::filesystem::path& destination, TeskAudioExportFileType type,
                                     const std::function<bool()>& cancelled, const std::function<void(double)>& progress,
                                     RenderSplit split = {}, const SectionPlayerMaker& makePlayer = {});

// The song as it is recorded: `range` decoded straight from the file,
// converted to 44100 Hz stereo (a mono song on both channels, the first two
// of a wider one) and written, with no render in between. Progress,
// cancelling and the result as writeSamplesInRange.
Platform::Status copySamplesInRange(ZOLTAudio::ZOLTExtendedAudioFile& file, ZOLTAudio::FrameRange range,
                                    const std::filesystem::path& destination, TeskAudioExportFileType type,
                                    const std::function<bool()>& cancelled, const std::function<void(double)>& progress);

class TeskAudioExporter final : public TeskExtendedAudioFilePlayerDelegate,
                                public std::enable_shared_from_this<TeskAudioExporter> {
public:
    static constexpr double kExportSampleRate = 44100.0;
    static constexpr std::int64_t kProgressInterval = 22050;

    // An exporter of the song at `audioFileURL`; an error (ZOLTTeskErrorDomain,
    // code 0, "Bad Audio File") when the file cannot be opened or played. The
    // options choose the player's samplers and stretcher; the output is always
    // a silent one that only the export pulls.
    static Platform::Result<std::shared_ptr<TeskAudioExporter>> create(const std::filesystem::path& audioFileURL,
                                                                       TeskAudioExportConfiguration configuration,
                                                                       TeskOutputAudioUnit::Options options = {});
    ~TeskAudioExporter() override;

    const std::shared_ptr<TeskExtendedAudioFilePlayer>& playbackController() const { return player_; }
    const TeskAudioExportConfiguration& config() const { return config_; }

    // The whole export, 100 units: the rendering is 99 of them
    // (fileExportProgress, 100 units of its own), the tags 1 (innerProgress).
    // Cancelling it stops the render at its next write.
    const std::shared_ptr<Platform::Progress>& progress() const { return progress_; }
    const std::shared_ptr<Platform::Progress>& fileExportProgress() const { return fileExportProgress_; }
    const std::shared_ptr<Platform::Progress>& innerProgress() const { return innerProgress_; }

    // Told on the main queue when the export has ended: success, the error, or
    // a cancelled error.
    using Completion = std::function<void(const Platform::Status&)>;
    // Starts the export on a thread of its own and returns at once; a second
    // call does nothing.
    void performExport(Completion completion = {});
    // The export on the calling thread (what performExport runs). Exceptions
    // become errors.
    Platform::Status runExportOperation();

    // Rendering progress, 0 to 1, on the main thread.
    void audioFilePlayerUpdatedExportWithProgress(TeskExtendedAudioFilePlayer& player, double progress) override;

private:
    TeskAudioExporter(std::shared_ptr<TeskExtendedAudioFilePlayer> player, std::filesystem::path audioFileURL,
                      StretcherSetting stretcher, TeskAudioExportConfiguration configuration);
    Platform::Result<std::shared_ptr<TeskExtendedAudioFilePlayer>> makeSectionPlayer() const;
    Platform::Status exportToTemporaryFile(const std::filesystem::path& temporary, TeskAudioExportFileType type);
    Platform::Status writeTags(const std::filesystem::path& path);
    // Neither speed, pitch nor isolation changes the music: the export copies
    // the song instead of rendering it.
    bool playsAsRecorded() const;

    std::shared_ptr<TeskExtendedAudioFilePlayer> player_;
    // What the render's other players are made from.
    std::filesystem::path audioFileURL_;
    StretcherSetting stretcher_;
    TeskAudioExportConfiguration config_;
    std::shared_ptr<Platform::Progress> progress_;
    std::shared_ptr<Platform::Progress> fileExportProgress_;
    std::shared_ptr<Platform::Progress> innerProgress_;
    std::atomic<bool> started_{false};
};

}  // namespace TeskAudio
