#include "TeskAudio/Export/TeskAudioExporter.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <chrono>
#include <complex>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "MirethCore/Mireth.h"
#include "MirethCore/internal/RealFFT.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "TeskAudio/SongTags/MP4/MP4Tags.h"
#include "ZOLTAudio/AudioConverter.h"
#include "ZOLTAudio/AudioError.h"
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

// A render reads the song through its player's reader, which plays what it could
// not read as silence: an export stops with this instead.
Platform::Error songReadError(const Platform::Error& cause) {
    return exportError(AudioExportErrorCode::renderFailed, "The song could not be read for export.").causedBy(cause);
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
// closed, or its encoders stopped when `abandoned` says the export was given up.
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
    // The sections' encoders stop at once rather than finish a file that is thrown away.
    if (abandoned.load(std::memory_order_relaxed)) {
        writer.abandon();
        return {};
    }
    if (auto closed = writer.close(); !closed) {
        return exportError(AudioExportErrorCode::writeFailed, "The exported file could not be finished.").causedBy(closed.error());
    }
    return {};
}

// The file an export writes: 44100 Hz, 16-bit stereo of the type. AAC of
// about `frames` frames is encoded in sections on `threads` threads (one
// encoder alone is slower than the render in sections): a section per
// thread, between 128 and 512 AAC frames (3 to 12 s) long.
Platform::Result<std::shared_ptr<ZOLTAudio::AudioFileWriter>> exportWriter(const std::filesystem::path& destination,
                                                                          TeskAudioExportFileType type, std::int64_t frames,
                                                                          std::int64_t threads) {
    ZOLTAudio::AudioFileSettings settings;
    settings.fileType = type == TeskAudioExportFileType::aiff  ? ZOLTAudio::AudioFileType::aiff
                        : type == TeskAudioExportFileType::wav ? ZOLTAudio::AudioFileType::wav
                                                               : ZOLTAudio::AudioFileType::m4a;
    settings.sampleRate = TeskAudioExporter::kExportSampleRate;
    settings.channelCount = 2;
    settings.bitDepth = 16;
    settings.encoderThreads = unsigned(std::max<std::int64_t>(1, threads));
    settings.sectionFrames = std::clamp<std::int64_t>(frames / 1024 / std::max<std::int64_t>(1, threads), 128, 512);
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(destination, settings);
    if (!writer) return exportError(AudioExportErrorCode::writeFailed, "The exported file could not be created.").causedBy(writer.error());
    return *writer;
}

// Receives a run's music block by block; false stops the run.
using BlockSink = std::function<bool(const float* left, const float* right, std::uint32_t frames)>;

// The player's music from song frame `start`, every effect starting over
// there: `frames` frames (the engine's processing latency dropped, known once
// the first block has reset the stretcher) handed to `sink`. False when the
// sink stopped it; the song's read error when a block of it could not be read
// (the silence played for it is not handed on).
Platform::Result<bool> renderRun(TeskExtendedAudioFilePlayer& player, std::int64_t start, std::int64_t frames,
                                 const BlockSink& sink) {
    TeskOutputAudioUnit& unit = *player.outputAudioUnit();
    auto reader = player.fileReader();
    reader->stop();
    reader->setWaitsForAudio(true);
    reader->setCurrentFrame(start);
    reader->start();
    if (MirethInstance* isolation = unit.mirethInstance()) MirethReset(isolation);
    unit.setCurrentTrackedReadFrame(start);

    std::vector<float> left(kRenderBlock), right(kRenderBlock);
    std::int64_t produced = 0;
    std::int64_t delivered = 0;
    std::optional<std::int64_t> latency;
    while (delivered < frames) {
        unit.renderOffline(left.data(), right.data(), kRenderBlock);
        if (auto failed = reader->readError()) return songReadError(*failed);
        if (!latency) latency = std::max<std::int64_t>(0, unit.processingLatency());
        const std::int64_t before = produced;
        produced += kRenderBlock;
        const std::int64_t skip = std::clamp<std::int64_t>(*latency - before, 0, kRenderBlock);
        const std::int64_t usable = std::min<std::int64_t>(kRenderBlock - skip, frames - delivered);
        if (usable <= 0) continue;
        delivered += usable;
        if (!sink(left.data() + skip, right.data() + skip, std::uint32_t(usable))) return false;
    }
    return true;
}

// ---- the render in sections ----

// A section's stretcher starts this many output frames before the frames it
// delivers, so that its windows and the isolation effect's have settled.
constexpr std::int64_t kSettleFrames = 16384;
// The join: a crossfade of this many frames, made spectrum by spectrum in
// windows of kJoinWindow frames a quarter window apart. Two stretchers
// started at different places give the same spectra with different phases;
// a plain crossfade would cancel partials where the phases differ, so each
// bin's magnitude and phase go over from one to the other instead.
constexpr std::int64_t kJoinFrames = 8192;
constexpr int kJoinWindow = 2048;
constexpr int kJoinHop = kJoinWindow / 4;
// The join is placed within this many frames either side of the boundary
// between two sections, where the two renders' spectra agree best: where
// the music holds still or is quiet rather than on an attack, which the
// two stretchers smear each in its own way.
constexpr std::int64_t kJoinSearch = 16 * kJoinHop;
// Shorter sections would spend most of their work settling.
constexpr std::int64_t kMinimumSectionFrames = 2 * (kSettleFrames + 2 * kJoinSearch + kJoinFrames + 2 * kJoinWindow);

class SpectralJoin {
public:
    SpectralJoin()
        : fft_(kJoinWindow), time_(kJoinWindow), window_(kJoinWindow), from_(std::size_t(fft_.bins())),
          to_(std::size_t(fft_.bins())) {
        for (int n = 0; n < kJoinWindow; ++n) window_[std::size_t(n)] = float(0.5 - 0.5 * std::cos(2 * M_PI * n / kJoinWindow));
    }
    SpectralJoin(const SpectralJoin&) = delete;
    SpectralJoin& operator=(const SpectralJoin&) = delete;

    // `from` and `to`: one channel of the two renders from kJoinWindow frames
    // before the join to kJoinWindow after its end; `out` gets the
    // kJoinFrames frames of the join. Windows that reach before the join are
    // `from` alone and those that reach past it `to` alone, so the join meets
    // both renders without a step.
    void join(const float* from, const float* to, float* out) {
        constexpr std::int64_t span = kJoinFrames + 2 * kJoinWindow;
        std::vector<double> sum(span, 0.0), weight(span, 0.0);
        for (std::int64_t p = kJoinHop; p + kJoinWindow <= span - kJoinHop; p += kJoinHop) {
            // The window's place relative to the join's start.
            const std::int64_t place = p - kJoinWindow;
            const double share = std::clamp(double(place) / double(kJoinFrames - kJoinWindow), 0.0, 1.0);
            spectrum(from + p, from_);
            if (share >= 1) {
                spectrum(to + p, from_);
            } else if (share > 0) {
                spectrum(to + p, to_);
                for (std::size_t k = 0; k < from_.size(); ++k) {
                    const float magnitude = float((1 - share) * std::abs(from_[k]) + share * std::abs(to_[k]));
                    const float a = std::arg(from_[k]);
                    const float turn = std::remainder(std::arg(to_[k]) - a, float(2 * M_PI));
                    from_[k] = std::polar(magnitude, a + float(share) * turn);
                }
            }
            fft_.inverse(from_.data(), time_.data());
            for (int n = 0; n < kJoinWindow; ++n) {
                const double w = window_[std::size_t(n)];
                sum[std::size_t(p + n)] += w * time_[std::size_t(n)] / kJoinWindow;
                weight[std::size_t(p + n)] += w * w;
            }
        }
        for (std::int64_t i = 0; i < kJoinFrames; ++i) {
            const std::size_t at = std::size_t(kJoinWindow + i);
            out[i] = float(sum[at] / weight[at]);
        }
    }

    // Where in [earliest, earliest + 2 × kJoinSearch] a join between the
    // renders costs least: `from` and `to` hold both channels of each render
    // from kJoinWindow frames before `earliest` to kJoinWindow frames past
    // the latest join's end. The cost of a place is how far the two renders'
    // magnitude spectra lie apart in the windows the join blends.
    std::int64_t bestPlace(const float* const from[2], const float* const to[2]) {
        constexpr std::int64_t span = 2 * kJoinSearch + kJoinFrames + 2 * kJoinWindow;
        constexpr std::int64_t windows = (span - kJoinWindow) / kJoinHop + 1;
        std::vector<double> apart(std::size_t(windows), 0.0);
        for (std::int64_t j = 0; j < windows; ++j) {
            for (int c = 0; c < 2; ++c) {
                spectrum(from[c] + j * kJoinHop, from_);
                spectrum(to[c] + j * kJoinHop, to_);
                for (std::size_t k = 0; k < from_.size(); ++k) {
                    const double d = double(std::abs(from_[k])) - double(std::abs(to_[k]));
                    apart[std::size_t(j)] += d * d;
                }
            }
        }
        // A join at `place` blends the windows that start within
        // [place, place + kJoinFrames - kJoinWindow].
        std::int64_t best = 0;
        double lowest = -1;
        for (std::int64_t place = 0; place <= 2 * kJoinSearch; place += kJoinHop) {
            double cost = 0;
            for (std::int64_t start = place; start <= place + kJoinFrames - kJoinWindow; start += kJoinHop) {
                cost += apart[std::size_t((start + kJoinWindow) / kJoinHop)];
            }
            if (lowest < 0 || cost < lowest) {
                lowest = cost;
                best = place;
            }
        }
        return best;
    }

private:
    void spectrum(const float* x, Mireth::internal::AlignedArray<std::complex<float>>& into) {
        for (int n = 0; n < kJoinWindow; ++n) time_[std::size_t(n)] = x[n] * window_[std::size_t(n)];
        fft_.forward(time_.data(), into.data());
    }

    Mireth::internal::RealFFT fft_;
    Mireth::internal::AlignedArray<float> time_;
    std::vector<float> window_;
    Mireth::internal::AlignedArray<std::complex<float>> from_, to_;
};

// One section: the output frames [first, last) rendered from song frame
// `songStart`; its join with the section before lies within kJoinSearch
// frames of `boundary`.
struct Section {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t songStart = 0;
    std::int64_t boundary = 0;
    // Sized when the section is claimed; its first `ready` frames are
    // rendered (the rest follow while the delivery reads those).
    std::vector<float> left, right;
    std::atomic<std::int64_t> ready{0};
};

// Sections of `total` output frames of a render from song frame `location` at
// `rate` song frames per output frame. Each section but the first starts
// its stretcher where the song frame is whole (or nearly: the nearest of a
// few thousand places), so that its output lines up with the one-pass
// render's.
std::vector<Section> planSections(std::int64_t location, std::int64_t total, double rate, std::int64_t count) {
    count = std::clamp<std::int64_t>(count, 1, std::max<std::int64_t>(1, total / kMinimumSectionFrames));
    std::vector<Section> sections(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
        Section& section = sections[std::size_t(k)];
        section.boundary = total * k / count;
        const std::int64_t next = total * (k + 1) / count;
        section.last = k + 1 == count ? total : next + kJoinSearch + kJoinFrames + kJoinWindow;
        if (k == 0) {
            section.songStart = location;
            continue;
        }
        const std::int64_t latest = section.boundary - kJoinSearch - kJoinWindow - kSettleFrames;
        std::int64_t best = latest;
        double bestError = 1;
        for (std::int64_t at = latest; at > latest - 4096 && bestError > 1e-9; --at) {
            const double song = double(at) * rate;
            const double error = std::fabs(song - std::round(song));
            if (error < bestError) {
                bestError = error;
                best = at;
            }
        }
        section.first = best;
        section.songStart = location + std::llround(double(best) * rate);
    }
    return sections;
}

// What the first player renders with, taken before the threads start and
// given to every other section's player.
struct SectionSettings {
    std::optional<std::string> isolation;
    double speed = 1;
    double cents = 0;
    std::int64_t semitones = 0;

    // The song's length as the first player opened it: a section's player that
    // finds another opened a file written since.
    std::int64_t songFrames = 0;

    explicit SectionSettings(const TeskExtendedAudioFilePlayer& player)
        : isolation(player.mirethSettingsJSONData()),
          speed(player.playbackSpeed()),
          cents(player.pitchAdjustment()),
          semitones(player.transpositionInterval()),
          songFrames(player.totalFrames()) {}

    void apply(TeskExtendedAudioFilePlayer& section) const {
        if (isolation) section.loadMirethSettingsFromJSONData(*isolation);
        section.setPlaybackSpeed(speed);
        section.setPitchAdjustment(cents);
        section.setTranspositionInterval(semitones);
        section.disableLooping();
        section.outputAudioUnit()->setPlaybackLevel(1.0f);
    }
};

// The sections rendered on `threads` threads and handed in order, joined, to
// `deliver`. The rendering runs at most a thread's worth of sections ahead
// of the delivery, so memory holds a few sections, not the song.
class SectionedRender {
public:
    SectionedRender(std::vector<Section> sections, std::int64_t threads, SectionSettings settings)
        : sections_(std::move(sections)), threads_(threads), settings_(std::move(settings)) {
        for (const Section& section : sections_) planned_ += section.last - section.first;
    }

    Platform::Status run(TeskExtendedAudioFilePlayer& player, const SectionPlayerMaker& makePlayer, const BlockSink& deliver,
                         const std::function<bool()>& cancelled, const std::function<void(double)>& progress, bool& stopped) {
        std::vector<std::thread> workers;
        for (std::int64_t t = 0; t < threads_; ++t) {
            workers.emplace_back([this, t, &player, &makePlayer] { work(t == 0 ? &player : nullptr, makePlayer); });
        }
        Platform::Status status = deliverInOrder(deliver, cancelled, progress, stopped);
        stop();
        for (auto& worker : workers) worker.join();
        if (status && failure_) status = *failure_;
        return status;
    }

private:
    void work(TeskExtendedAudioFilePlayer* own, const SectionPlayerMaker& makePlayer) {
        std::shared_ptr<TeskExtendedAudioFilePlayer> made;
        try {
            for (;;) {
                const std::int64_t k = claim();
                if (k < 0) return;
                if (!own) {
                    auto player = makePlayer ? makePlayer()
                                             : Platform::Result<std::shared_ptr<TeskExtendedAudioFilePlayer>>(exportError(
                                                   AudioExportErrorCode::renderFailed, "No player for the section."));
                    if (!player) return fail(exportError(AudioExportErrorCode::renderFailed, "The song could not be rendered in sections.")
                                                 .causedBy(player.error()));
                    made = *player;
                    own = made.get();
                    if (own->totalFrames() != settings_.songFrames) {
                        return fail(songReadError(ZOLTAudio::audioError(ZOLTAudio::AudioErrorCode::readFailed,
                                                                        "The audio file changed since the export began.")));
                    }
                    settings_.apply(*own);
                }
                auto rendered = renderSection(*own, sections_[std::size_t(k)]);
                if (!rendered) return fail(rendered.error());
                if (!*rendered) return;
            }
        } catch (const std::exception& exception) {
            fail(exportError(AudioExportErrorCode::renderFailed, std::string("The export failed: ") + exception.what()));
        }
    }

    Platform::Result<bool> renderSection(TeskExtendedAudioFilePlayer& player, Section& section) {
        section.left.resize(std::size_t(section.last - section.first));
        section.right.resize(std::size_t(section.last - section.first));
        std::int64_t at = 0;
        return renderRun(player, section.songStart, section.last - section.first,
                         [&](const float* l, const float* r, std::uint32_t n) {
                             std::copy_n(l, n, section.left.data() + at);
                             std::copy_n(r, n, section.right.data() + at);
                             at += n;
                             section.ready.store(at, std::memory_order_release);
                             rendered_.fetch_add(n, std::memory_order_relaxed);
                             changed_.notify_all();
                             return !stopped_.load(std::memory_order_relaxed);
                         });
    }

    // The next section to render, waiting while enough lie ahead of the
    // delivery; -1 when none is left or the render stops.
    std::int64_t claim() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || next_ >= std::int64_t(sections_.size()) || next_ < delivered_ + threads_ + 1; });
        if (stopped_ || next_ >= std::int64_t(sections_.size())) return -1;
        return next_++;
    }

    void fail(Platform::Error error) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(error);
        stopped_ = true;
        changed_.notify_all();
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    // The delivery streams: it hands on a section's frames as they are
    // rendered, so the encoder starts with the first block, and waits only
    // where a join needs both renders.
    Platform::Status deliverInOrder(const BlockSink& deliver, const std::function<bool()>& cancelled,
                                    const std::function<void(double)>& progress, bool& stopped) {
        SpectralJoin joiner;
        std::vector<float> joined[2] = {std::vector<float>(kJoinFrames), std::vector<float>(kJoinFrames)};
        std::int64_t lastReported = 0;
        auto report = [&] {
            const std::int64_t rendered = rendered_.load(std::memory_order_relaxed);
            if (progress && rendered - lastReported > TeskAudioExporter::kProgressInterval) {
                progress(double(rendered) / double(planned_));
                lastReported = rendered;
            }
        };
        // Until `section` holds output frame `frame` - 1; false when the
        // render stops or is cancelled.
        auto waitFor = [&](const Section& section, std::int64_t frame) {
            std::unique_lock lock(mutex_);
            while (section.ready.load(std::memory_order_acquire) < frame - section.first) {
                if (stopped_) return false;
                changed_.wait_for(lock, std::chrono::milliseconds(20));
                lock.unlock();
                if (cancelled && cancelled()) {
                    stopped = true;
                    return false;
                }
                report();
                lock.lock();
            }
            return true;
        };
        // The next output frame to deliver.
        std::int64_t next = 0;
        auto deliverFrames = [&](const Section& section, std::int64_t to) {
            while (next < to) {
                const auto n = std::uint32_t(std::min<std::int64_t>(kRenderBlock, to - next));
                if (!waitFor(section, next + n)) return false;
                const std::size_t offset = std::size_t(next - section.first);
                if (!deliver(section.left.data() + offset, section.right.data() + offset, n)) return false;
                next += n;
                report();
            }
            return true;
        };
        for (std::size_t k = 1; k < sections_.size(); ++k) {
            Section& before = sections_[k - 1];
            Section& section = sections_[k];
            const std::int64_t earliest = section.boundary - kJoinSearch;
            if (!deliverFrames(before, earliest)) return {};
            if (!waitFor(before, before.last) || !waitFor(section, section.boundary + kJoinSearch + kJoinFrames + kJoinWindow)) return {};
            auto at = [](const Section& s, const std::vector<float>& channel, std::int64_t frame) {
                return channel.data() + (frame - kJoinWindow - s.first);
            };
            const float* const from[2] = {at(before, before.left, earliest), at(before, before.right, earliest)};
            const float* const to[2] = {at(section, section.left, earliest), at(section, section.right, earliest)};
            const std::int64_t place = earliest + joiner.bestPlace(from, to);
            if (!deliverFrames(before, place)) return {};
            for (int c = 0; c < 2; ++c) joiner.join(from[c] + (place - earliest), to[c] + (place - earliest), joined[c].data());
            if (!deliver(joined[0].data(), joined[1].data(), std::uint32_t(kJoinFrames))) return {};
            next = place + kJoinFrames;
            before.left = {};
            before.right = {};
            std::lock_guard lock(mutex_);
            delivered_ = std::int64_t(k);
            changed_.notify_all();
        }
        if (!sections_.empty()) deliverFrames(sections_.back(), sections_.back().last);
        return {};
    }

    std::vector<Section> sections_;
    const std::int64_t threads_;
    const SectionSettings settings_;
    std::int64_t planned_ = 0;
    std::atomic<std::int64_t> rendered_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;
    std::int64_t delivered_ = 0;
    // Set under the mutex, read by the renders without it.
    std::atomic<bool> stopped_{false};
    std::optional<Platform::Error> failure_;
};

}  // namespace

RenderSplit renderSplitFor(std::int64_t outputFrames, double sampleRate, unsigned processors) {
    const std::int64_t shortest = std::max<std::int64_t>(kMinimumSectionFrames, std::llround(5 * sampleRate));
    const std::int64_t longest = std::max<std::int64_t>(shortest, std::llround(30 * sampleRate));
    const std::int64_t threads = std::max<std::int64_t>(1, processors);
    // On one processor sections would only add their settling.
    if (threads == 1) return {};
    const std::int64_t length = std::clamp<std::int64_t>(outputFrames / threads, shortest, longest);
    const std::int64_t sections = std::max<std::int64_t>(1, outputFrames / length);
    return {sections, std::min(threads, sections)};
}

Platform::Status writeSamplesInRange(TeskExtendedAudioFilePlayer& player, ZOLTAudio::FrameRange range,
                                     const std::filesystem::path& destination, TeskAudioExportFileType type,
                                     const std::function<bool()>& cancelled, const std::function<void(double)>& progress,
                                     RenderSplit split, const SectionPlayerMaker& makePlayer) {
    TeskOutputAudioUnit& unit = *player.outputAudioUnit();
    const double songRate = unit.sampleRate();
    const double rate = unit.playbackRate();

    const auto outputFrames = std::int64_t(double(range.length) / rate * TeskAudioExporter::kExportSampleRate / songRate);
    auto writer = exportWriter(destination, type, outputFrames, split.threads);
    if (!writer) return writer.error();
    const auto songFormat = ZOLTAudio::AudioFormat::standardFormat(songRate, 2);
    if (!songFormat) return exportError(AudioExportErrorCode::renderFailed, "The song's sample rate cannot be exported.");
    auto converter = ZOLTAudio::AudioConverter::create(*songFormat, (*writer)->processingFormat());
    if (!converter) return exportError(AudioExportErrorCode::renderFailed, "The song's sample rate cannot be converted for export.");

    // The music at full level.
    PlayerRestorer restorer(player);
    unit.setPlaybackLevel(1.0f);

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

    // Song-rate frames of music to deliver.
    const std::int64_t total = std::max<std::int64_t>(0, std::llround(double(range.length) / rate));
    std::int64_t delivered = 0;
    std::int64_t lastReported = 0;
    bool stopped = false;
    // A reversed render has no sections: its song frames run the other way.
    const bool reportsFrames = (split.sections <= 1 && split.threads <= 1) || player.isReversed();
    // Every block goes to the encoder; cancelling is asked after each.
    BlockSink push = [&](const float* left, const float* right, std::uint32_t frames) {
        auto block = ZOLTAudio::AudioPCMBuffer::create(*songFormat, frames);
        std::copy_n(left, frames, block->channelData(0));
        std::copy_n(right, frames, block->channelData(1));
        block->setFrameLength(frames);
        delivered += frames;
        if (!channel.push(std::move(block))) return false;
        if (cancelled && cancelled()) {
            stopped = true;
            return false;
        }
        if (reportsFrames && delivered - lastReported > TeskAudioExporter::kProgressInterval) {
            if (progress) progress(double(delivered) / double(total));
            lastReported = delivered;
        }
        return true;
    };
    Platform::Status rendered;
    std::exception_ptr renderFailure;
    try {
        if (reportsFrames) {
            if (auto run = renderRun(player, range.location, total, push); !run) rendered = run.error();
        } else {
            SectionedRender render(planSections(range.location, total, rate, split.sections), split.threads,
                                   SectionSettings(player));
            rendered = render.run(player, makePlayer, push, cancelled, progress, stopped);
        }
    } catch (...) {
        renderFailure = std::current_exception();
    }
    if (stopped || renderFailure || !rendered) abandoned.store(true, std::memory_order_relaxed);
    channel.close();
    encoder.join();
    if (progress) progress(1.0);
    if (renderFailure) std::rethrow_exception(renderFailure);
    if (!encoded) return encoded;
    if (!rendered) return rendered;
    if (stopped) return exportError(AudioExportErrorCode::cancelled, "The export was cancelled.");
    return {};
}

Platform::Status copySamplesInRange(ZOLTAudio::ZOLTExtendedAudioFile& file, ZOLTAudio::FrameRange range,
                                    const std::filesystem::path& destination, TeskAudioExportFileType type,
                                    const std::function<bool()>& cancelled, const std::function<void(double)>& progress) {
    const auto& description = file.streamDescription();
    const auto songFormat = ZOLTAudio::AudioFormat::standardFormat(description.sampleRate(), description.channelsPerFrame());
    if (!songFormat) return exportError(AudioExportErrorCode::renderFailed, "The song's sample rate cannot be exported.");
    const auto outputFrames = std::int64_t(double(range.length) * TeskAudioExporter::kExportSampleRate / description.sampleRate());
    auto writer = exportWriter(destination, type, outputFrames, Platform::activeProcessorCount());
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
    // The sections' players stretch as this one does.
    const StretcherSetting stretcher =
        options.stretcher ? *options.stretcher : StretcherSetting::stored(*Platform::UserDefaults::standardUserDefaults());
    options.stretcher = stretcher;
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
    return std::shared_ptr<TeskAudioExporter>(new TeskAudioExporter(std::move(player), audioFileURL, stretcher, std::move(configuration)));
}

TeskAudioExporter::TeskAudioExporter(std::shared_ptr<TeskExtendedAudioFilePlayer> player, std::filesystem::path audioFileURL,
                                     StretcherSetting stretcher, TeskAudioExportConfiguration configuration)
    : player_(std::move(player)),
      audioFileURL_(std::move(audioFileURL)),
      stretcher_(stretcher),
      config_(std::move(configuration)),
      progress_(Platform::Progress::make(100)),
      fileExportProgress_(Platform::Progress::make(100)),
      innerProgress_(Platform::Progress::make(1)) {
    progress_->addChild(fileExportProgress_, 99);
    progress_->addChild(innerProgress_, 1);
}

TeskAudioExporter::~TeskAudioExporter() = default;

Platform::Result<std::shared_ptr<TeskExtendedAudioFilePlayer>> TeskAudioExporter::makeSectionPlayer() const {
    auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(audioFileURL_);
    if (!file) return file.error();
    TeskOutputAudioUnit::Options options;
    options.stretcher = stretcher_;
    options.output = ZOLTAudio::AudioOutput::makeNull((*file)->streamDescription().sampleRate(), 512,
                                                      ZOLTAudio::AudioOutput::NullClock::manual);
    return TeskExtendedAudioFilePlayer::create(*file, std::move(options));
}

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
    const double rate = player_->playbackSpeed();
    const auto split = renderSplitFor(std::llround(double(range.length) / rate), double(player_->sampleRate()),
                                      Platform::activeProcessorCount());
    return writeSamplesInRange(*player_, range, temporary, type, cancelled, report, split,
                               [this] { return makeSectionPlayer(); });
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
