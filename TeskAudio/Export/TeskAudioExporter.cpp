#include "TeskAudio/Export/TeskAudioExporter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "MirethCore/Mireth.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "TeskAudio/SongTags/MP4/MP4Tags.h"
#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioOutput.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"

namespace TeskAudio {

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.TeskAudio", "Export");
    return logger;
}

Platform::Error exportError(AudioExportErrorCode code, std::string description) {
    return Platform::Error(AudioExportErrorDomain, std::int64_t(code), std::move(description));
}

Platform::Error badAudioFile() {
    return Platform::Error(ZOLTTeskErrorDomain, 0, "Bad Audio File", "There was an error while loading the audio file.");
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// Frames rendered from the unit at a time.
constexpr std::uint32_t kRenderBlock = 4096;
// Frames decoded at a time when the song is copied as it is.
constexpr std::uint32_t kCopyBlock = 65536;

// Undoes the export's changes to the player however the render ends.
class PlayerRestorer {
public:
    PlayerRestorer(TeskExtendedAudioFilePlayer& player) : player_(player), level_(player.outputAudioUnit()->playbackLevel()) {}
    ~PlayerRestorer() {
        player_.fileReader()->stop();
        player_.fileReader()->setWaitsForAudio(false);
        player_.outputAudioUnit()->setPlaybackLevel(level_);
    }
    PlayerRestorer(const PlayerRestorer&) = delete;
    PlayerRestorer& operator=(const PlayerRestorer&) = delete;

private:
    TeskExtendedAudioFilePlayer& player_;
    float level_;
};

}  // namespace

Platform::Result<TeskAudioExportFileType> exportFileTypeForPath(const std::filesystem::path& path) {
    const std::string extension = lowercased(path.extension().string());
    if (extension == ".aif" || extension == ".aiff" || extension == ".aifc") return TeskAudioExportFileType::aiff;
    if (extension == ".wav" || extension == ".wave") return TeskAudioExportFileType::wav;
    if (extension == ".m4a" || extension == ".mp4" || extension == ".m4b") return TeskAudioExportFileType::m4a;
    const std::string shown = extension.empty() ? std::string("no extension") : "“" + extension.substr(1) + "”";
    return exportError(AudioExportErrorCode::unsupportedFileType,
                       "Audio cannot be exported to a file with " + shown + ": choose AIFF, WAV or M4A.");
}

namespace {

// Song-rate blocks from the render thread to the encoding thread, which
// converts them to 44100 Hz and writes them, so that rendering and encoding
// run side by side. Bounded: the render waits while the encoder is behind.
class BlockChannel {
public:
    static constexpr std::size_t kCapacity = 8;

    // False when the encoder has stopped (after an error).
    bool push(std::shared_ptr<ZOLTAudio::AudioPCMBuffer> block) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return blocks_.size() < kCapacity || stopped_; });
        if (stopped_) return false;
        blocks_.push_back(std::move(block));
        ready_.notify_one();
        return true;
    }
    // No more blocks will come.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_one();
    }
    // The next block, or null once the channel is closed and empty.
    std::shared_ptr<ZOLTAudio::AudioPCMBuffer> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !blocks_.empty() || closed_; });
        if (blocks_.empty()) return nullptr;
        auto block = std::move(blocks_.front());
        blocks_.pop_front();
        space_.notify_one();
        return block;
    }
    // The encoder gives up: the render stops at its next push.
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        space_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<std::shared_ptr<ZOLTAudio::AudioPCMBuffer>> blocks_;
    bool closed_ = false;
    bool stopped_ = false;
};

// The encoding thread's work: every block converted and written, then the file
// closed (unless `keep` says the export was abandoned).
Platform::Status encodeBlocks(BlockChannel& channel, ZOLTAudio::AudioConverter& converter, ZOLTAudio::AudioFileWriter& writer,
                              const std::atomic<bool>& abandoned) {
    auto output = ZOLTAudio::AudioPCMBuffer::create(writer.processingFormat(), kRenderBlock);
    if (!output) return exportError(AudioExportErrorCode::renderFailed, "The exported audio could not be converted.");
    ZOLTAudio::AudioConverterInputBlock pull = [&](std::uint32_t, ZOLTAudio::AudioConverterInputStatus& status)
        -> std::shared_ptr<const ZOLTAudio::AudioPCMBuffer> {
        auto block = channel.pop();
        status = block ? ZOLTAudio::AudioConverterInputStatus::haveData : ZOLTAudio::AudioConverterInputStatus::endOfStream;
        return block;
    };
    for (;;) {
        Platform::Error error;
        const auto converted = converter.convertToBuffer(*output, &error, pull);
        if (converted == ZOLTAudio::AudioConverterOutputStatus::error) {
            return exportError(AudioExportErrorCode::renderFailed, "The exported audio could not be converted.").causedBy(error);
        }
        if (output->frameLength() > 0 && !abandoned.load(std::memory_order_relaxed)) {
            if (auto written = writer.writeFromBuffer(*output); !written) {
                return exportError(AudioExportErrorCode::writeFailed, "The exported file could not be written.").causedBy(written.error());
            }
        }
        if (converted == ZOLTAudio::AudioConverterOutputStatus::endOfStream) break;
    }
    if (abandoned.load(std::memory_order_relaxed)) return {};
    if (auto closed = writer.close(); !closed) {
        return exportError(AudioExportErrorCode::writeFailed, "The exported file could not be finished.").causedBy(closed.error());
    }
    return {};
}

// The file an export writes: 44100 Hz, 16-bit stereo of the type.
Platform::Result<std::shared_ptr<ZOLTAudio::AudioFileWriter>> exportWriter(const std::filesystem::path& destination,
                                                                          TeskAudioExportFileType type) {
    ZOLTAudio::AudioFileSettings settings;
    settings.fileType = type == TeskAudioExportFileType::aiff  ? ZOLTAudio::AudioFileType::aiff
                        : type == TeskAudioExportFileType::wav ? ZOLTAudio::AudioFileType::wav
                                                               : ZOLTAudio::AudioFileType::m4a;
    settings.sampleRate = TeskAudioExporter::kExportSampleRate;
    settings.channelCount = 2;
    settings.bitDepth = 16;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(destination, settings);
    if (!writer) return exportError(AudioExportErrorCode::writeFailed, "The exported file could not be created.").causedBy(writer.error());
    return *writer;
}

}  // namespace

Platform::Status writeSamplesInRange(TeskExtendedAudioFilePlayer& player, ZOLTAudio::FrameRange range,
                                     const std::filesystem::path& destination, TeskAudioExportFileType type,
                                     const std::function<bool()>& cancelled, const std::function<void(double)>& progress) {
    TeskOutputAudioUnit& unit = *player.outputAudioUnit();
    const double songRate = unit.sampleRate();
    const double rate = unit.playbackRate();

    auto writer = exportWriter(destination, type);
    if (!writer) return writer.error();
    const auto songFormat = ZOLTAudio::AudioFormat::standardFormat(songRate, 2);
    if (!songFormat) return exportError(AudioExportErrorCode::renderFailed, "The song's sample rate cannot be exported.");
    auto converter = ZOLTAudio::AudioConverter::create(*songFormat, (*writer)->processingFormat());
    if (!converter) return exportError(AudioExportErrorCode::renderFailed, "The song's sample rate cannot be converted for export.");

    // The music at full level, from the range's start, with every effect
    // starting over there.
    PlayerRestorer restorer(player);
    unit.setPlaybackLevel(1.0f);
    auto reader = player.fileReader();
    reader->stop();
    reader->setWaitsForAudio(true);
    reader->setCurrentFrame(range.location);
    reader->start();
    if (MirethInstance* isolation = unit.mirethInstance()) MirethReset(isolation);
    unit.setCurrentTrackedReadFrame(range.location);

    BlockChannel channel;
    std::atomic<bool> abandoned{false};
    Platform::Status encoded;
    std::thread encoder([&] {
        try {
            encoded = encodeBlocks(channel, *converter, **writer, abandoned);
        } catch (const std::exception& exception) {
            encoded = exportError(AudioExportErrorCode::writeFailed, std::string("The exported file could not be written: ") + exception.what());
        }
        if (!encoded) channel.stop();
    });

    // Song-rate frames of music to deliver; the engine's processing latency
    // comes first and is dropped (it is known once the first block has reset
    // the stretcher).
    const std::int64_t total = std::max<std::int64_t>(0, std::llround(double(range.length) / rate));
    std::int64_t produced = 0;
    std::int64_t delivered = 0;
    std::int64_t lastReported = 0;
    std::optional<std::int64_t> latency;
    bool stopped = false;
    std::exception_ptr renderFailure;
    try {
        while (delivered < total) {
            auto block = ZOLTAudio::AudioPCMBuffer::create(*songFormat, kRenderBlock);
            float* left = block->channelData(0);
            float* right = block->channelData(1);
            unit.renderOffline(left, right, kRenderBlock);
            if (!latency) latency = std::max<std::int64_t>(0, unit.processingLatency());
            const std::int64_t before = produced;
            produced += kRenderBlock;
            const std::int64_t skip = std::clamp<std::int64_t>(*latency - before, 0, kRenderBlock);
            const std::int64_t usable = std::min<std::int64_t>(kRenderBlock - skip, total - delivered);
            if (usable <= 0) continue;
            if (skip > 0) {
                std::memmove(left, left + skip, std::size_t(usable) * sizeof(float));
                std::memmove(right, right + skip, std::size_t(usable) * sizeof(float));
            }
            block->setFrameLength(std::uint32_t(usable));
            delivered += usable;
            if (!channel.push(std::move(block))) break;
            if (cancelled && cancelled()) {
                stopped = true;
                break;
            }
            if (delivered - lastReported > TeskAudioExporter::kProgressInterval) {
                if (progress) progress(double(delivered) / double(total));
                lastReported = delivered;
            }
        }
    } catch (...) {
        renderFailure = std::current_exception();
    }
    if (stopped || renderFailure) abandoned.store(true, std::memory_order_relaxed);
    channel.close();
    encoder.join();
    if (progress) progress(1.0);
    if (renderFailure) std::rethrow_exception(renderFailure);
    if (!encoded) return encoded;
    if (stopped) return exportError(AudioExportErrorCode::cancelled, "The export was cancelled.");
    return {};
}

Platform::Status copySamplesInRange(ZOLTAudio::ZOLTExtendedAudioFile& file, ZOLTAudio::FrameRange range,
                                    const std::filesystem::path& destination, TeskAudioExportFileType type,
                                    const std::function<bool()>& cancelled, const std::function<void(double)>& progress) {
    const auto& description = file.streamDescription();
    const auto songFormat = ZOLTAudio::AudioFormat::standardFormat(description.sampleRate(), description.channelsPerFrame());
    if (!songFormat) return exportError(AudioExportErrorCode::renderFailed, "The song's sample rate cannot be exported.");
    auto writer = exportWriter(destination, type);
    if (!writer) return writer.error();
    // Channels as the render path takes them: a mono song on both sides, the
    // first two of a wider one.
    auto converter = ZOLTAudio::AudioConverter::create(*songFormat, (*writer)->processingFormat());
    if (!converter) return exportError(AudioExportErrorCode::renderFailed, "The song's sample rate cannot be converted for export.");
    converter->setDownmix(false);

    auto input = ZOLTAudio::AudioPCMBuffer::create(*songFormat, kCopyBlock);
    auto output = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), kCopyBlock);
    if (!input || !output) return exportError(AudioExportErrorCode::renderFailed, "The exported audio could not be converted.");
    std::int64_t next = range.location;
    const std::int64_t end = range.location + range.length;
    Platform::Status readFailure;
    ZOLTAudio::AudioConverterInputBlock pull = [&](std::uint32_t, ZOLTAudio::AudioConverterInputStatus& status)
        -> std::shared_ptr<const ZOLTAudio::AudioPCMBuffer> {
        std::uint32_t frames = std::uint32_t(std::min<std::int64_t>(kCopyBlock, end - next));
        if (frames > 0) {
            input->setFrameLength(frames);
            if (auto read = file.readIntoAudioBufferList(input->mutableAudioBufferList(), next, frames); !read) {
                readFailure = read.error();
                frames = 0;
            }
        }
        if (frames == 0) {
            status = ZOLTAudio::AudioConverterInputStatus::endOfStream;
            return nullptr;
        }
        input->setFrameLength(frames);
        next += frames;
        status = ZOLTAudio::AudioConverterInputStatus::haveData;
        return input;
    };

    std::int64_t lastReported = range.location;
    for (;;) {
        Platform::Error error;
        const auto converted = converter->convertToBuffer(*output, &error, pull);
        if (!readFailure) {
            return exportError(AudioExportErrorCode::renderFailed, "The song could not be read for export.").causedBy(readFailure.error());
        }
        if (converted == ZOLTAudio::AudioConverterOutputStatus::error) {
            return exportError(AudioExportErrorCode::renderFailed, "The exported audio could not be converted.").causedBy(error);
        }
        if (output->frameLength() > 0) {
            if (auto written = (*writer)->writeFromBuffer(*output); !written) {
                return exportError(AudioExportErrorCode::writeFailed, "The exported file could not be written.").causedBy(written.error());
            }
        }
        if (converted == ZOLTAudio::AudioConverterOutputStatus::endOfStream) break;
        if (cancelled && cancelled()) {
            if (progress) progress(1.0);
            return exportError(AudioExportErrorCode::cancelled, "The export was cancelled.");
        }
        if (progress && next - lastReported > TeskAudioExporter::kProgressInterval && range.length > 0) {
            progress(double(next - range.location) / double(range.length));
            lastReported = next;
        }
    }
    if (auto closed = (*writer)->close(); !closed) {
        return exportError(AudioExportErrorCode::writeFailed, "The exported file could not be finished.").causedBy(closed.error());
    }
    if (progress) progress(1.0);
    return {};
}

// ---- the exporter ----

Platform::Result<std::shared_ptr<TeskAudioExporter>> TeskAudioExporter::create(const std::filesystem::path& audioFileURL,
                                                                               TeskAudioExportConfiguration configuration,
                                                                               TeskOutputAudioUnit::Options options) {
    auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(audioFileURL);
    if (!file) return badAudioFile().causedBy(file.error());
    std::shared_ptr<TeskExtendedAudioFilePlayer> player;
    try {
        // Only the export pulls the unit: its output is a silent one.
        options.output = ZOLTAudio::AudioOutput::makeNull((*file)->streamDescription().sampleRate(), 512,
                                                          ZOLTAudio::AudioOutput::NullClock::manual);
        auto made = TeskExtendedAudioFilePlayer::create(*file, std::move(options));
        if (!made) return badAudioFile().causedBy(made.error());
        player = *made;
    } catch (const std::exception& exception) {
        log().error("Caught exception: {}", exception.what());
        return badAudioFile();
    }
    return std::shared_ptr<TeskAudioExporter>(new TeskAudioExporter(std::move(player), std::move(configuration)));
}

TeskAudioExporter::TeskAudioExporter(std::shared_ptr<TeskExtendedAudioFilePlayer> player, TeskAudioExportConfiguration configuration)
    : player_(std::move(player)),
      config_(std::move(configuration)),
      progress_(Platform::Progress::make(100)),
      fileExportProgress_(Platform::Progress::make(100)),
      innerProgress_(Platform::Progress::make(1)) {
    progress_->addChild(fileExportProgress_, 99);
    progress_->addChild(innerProgress_, 1);
}

TeskAudioExporter::~TeskAudioExporter() = default;

void TeskAudioExporter::performExport(Completion completion) {
    if (started_.exchange(true)) return;
    // The thread keeps the exporter alive until the end is told.
    std::thread([self = shared_from_this(), completion = std::move(completion)] {
        auto status = self->runExportOperation();
        Platform::mainQueue().async([self, completion, status] {
            if (completion) completion(status);
        });
    }).detach();
}

void TeskAudioExporter::audioFilePlayerUpdatedExportWithProgress(TeskExtendedAudioFilePlayer&, double fraction) {
    fileExportProgress_->setCompletedUnitCount(std::llround(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

Platform::Status TeskAudioExporter::runExportOperation() {
    const auto type = exportFileTypeForPath(config_.destinationURL);
    if (!type) return type.error();
    auto destination = Platform::resolvedWriteDestination(config_.destinationURL);
    if (!destination) return exportError(AudioExportErrorCode::writeFailed, "The export's destination cannot be written.").causedBy(destination.error());
    Platform::removeAbandonedTemporaryItems(*destination);
    const std::filesystem::path temporary = Platform::temporaryItemPathBeside(*destination);
    auto removeTemporary = [&] {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    };

    Platform::Status status;
    try {
        status = exportToTemporaryFile(temporary, *type);
        if (status && config_.metadata && *type == TeskAudioExportFileType::m4a) status = writeTags(temporary);
        // On disk before it takes its name: a crash after the rename must not leave
        // an empty or partial file there.
        if (status) {
            if (auto flushed = Platform::synchronize(temporary); !flushed) {
                status = exportError(AudioExportErrorCode::writeFailed, "The exported file could not be finished.")
                             .causedBy(flushed.error());
            }
        }
        if (status) {
            innerProgress_->setCompletedUnitCount(1);
            if (auto replaced = Platform::replaceItem(*destination, temporary); !replaced) {
                status = exportError(AudioExportErrorCode::writeFailed, "The exported file could not be put in its place.").causedBy(replaced.error());
            }
        }
    } catch (const std::exception& exception) {
        log().error("Caught exception: {}", exception.what());
        status = exportError(AudioExportErrorCode::renderFailed, std::string("The export failed: ") + exception.what());
    }
    player_->setDelegate({});
    if (!status) removeTemporary();
    return status;
}

bool TeskAudioExporter::playsAsRecorded() const {
    return config_.playbackSpeed == 1.0 && config_.pitchAdjustment == 0.0 && config_.transpositionInterval == 0 &&
           player_->outputAudioUnit()->mirethSettingsController()->bypass().get();
}

Platform::Status TeskAudioExporter::exportToTemporaryFile(const std::filesystem::path& temporary, TeskAudioExportFileType type) {
    ZOLTAudio::FrameRange range = config_.exportRange;
    const std::int64_t songFrames = player_->totalFrames();
    if (range.length == 0) range = {0, songFrames};
    // A range is kept to the song.
    range.location = std::clamp<std::int64_t>(range.location, 0, songFrames);
    range.length = std::clamp<std::int64_t>(range.length, 0, songFrames - range.location);

    if (!config_.mirethData.empty()) player_->loadMirethSettingsFromJSONData(config_.mirethData);
    player_->setPlaybackSpeed(config_.playbackSpeed);
    player_->setPitchAdjustment(config_.pitchAdjustment);
    player_->setTranspositionInterval(config_.transpositionInterval);
    player_->setDelegate(weak_from_this());
    player_->disableLooping();

    // Progress reaches the main thread without the render waiting for it.
    std::weak_ptr<TeskAudioExporter> weak = weak_from_this();
    std::weak_ptr<TeskExtendedAudioFilePlayer> weakPlayer = player_;
    auto report = [weak, weakPlayer](double fraction) {
        Platform::mainQueue().async([weak, weakPlayer, fraction] {
            auto player = weakPlayer.lock();
            auto self = weak.lock();
            if (!player || !self) return;
            if (auto delegate = player->delegate()) {
                delegate->audioFilePlayerUpdatedExportWithProgress(*player, fraction);
            } else {
                self->audioFilePlayerUpdatedExportWithProgress(*player, fraction);
            }
        });
    };
    auto cancelled = [this] { return progress_->isCancelled() || fileExportProgress_->isCancelled(); };
    if (playsAsRecorded()) return copySamplesInRange(*player_->audioFile(), range, temporary, type, cancelled, report);
    return writeSamplesInRange(*player_, range, temporary, type, cancelled, report);
}

Platform::Status TeskAudioExporter::writeTags(const std::filesystem::path& path) {
    const TeskAudioExportMetadata& metadata = *config_.metadata;
    auto tags = MP4Tags::withMP4File(path);
    if (!tags) return exportError(AudioExportErrorCode::tagsFailed, "The exported file could not be tagged.").causedBy(tags.error());
    auto text = [](MP4AtomType code, const std::string& value) {
        return MP4TagItem{code, std::uint32_t(MP4DataType::utf8), std::vector<std::uint8_t>(value.begin(), value.end())};
    };
    const std::string title = !metadata.title.empty() ? metadata.title : config_.destinationURL.stem().string();
    std::vector<MP4TagItem> items = {text(MP4TagCodes::title, title)};
    if (!metadata.artist.empty()) items.push_back(text(MP4TagCodes::artist, metadata.artist));
    if (!metadata.album.empty()) items.push_back(text(MP4TagCodes::album, metadata.album));
    if (!metadata.releaseDate.empty()) items.push_back(text(MP4TagCodes::releaseDate, metadata.releaseDate));
    if (!metadata.albumArtworkData.empty()) {
        // Artwork that is not a picture is left out rather than failing the export.
        auto image = SongTagImage::fromData(metadata.albumArtworkData);
        auto png = image ? image->PNGRepresentation() : Platform::Result<std::vector<std::uint8_t>>(image.error());
        if (png) {
            items.push_back({MP4TagCodes::coverArt, std::uint32_t(MP4DataType::png), std::move(*png)});
        } else {
            log().error("The album artwork is left out of the export: {}", png.error().debugDescription());
        }
    }
    if (auto written = (*tags)->setItems(items); !written) {
        return exportError(AudioExportErrorCode::tagsFailed, "The exported file could not be tagged.").causedBy(written.error());
    }
    return {};
}

}  // namespace TeskAudio
