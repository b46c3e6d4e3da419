#pragma once

// The state of TeskOutputAudioUnit, shared by the owner's side
// (TeskOutputAudioUnit.cpp) and the render path (TeskOutputAudioUnitRender.cpp).
//
// The members are grouped by who touches them: fixed at creation; the owner's
// alone; handed from the owner to the render path (atomics, the event lists,
// the automations' staged side); handed back (atomics); and the render path's
// alone.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "MirethCore/Mireth.h"
#include "TeskAudio/AudioEngine/AudioRangeTracker.h"
#include "TeskAudio/AudioEngine/LoopVolumeAutomation.h"
#include "TeskAudio/AudioEngine/TeskNoteEntryPlaybackStorage.h"
#include "TeskAudio/AudioEngine/TeskOutputAudioUnit.h"
#include "TeskAudio/AudioEngine/TimeStretcher.h"
#include "ZOLTAudio/ZAudioNotificationQueue.h"

namespace TeskAudio {

struct TeskOutputAudioUnit::Impl {
    Impl(const ZOLTAudio::ZOLTAudioStreamBasicDescription& description, std::shared_ptr<ZOLTAudio::AudioOutput> output);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // ---- fixed at creation ----
    const ZOLTAudio::ZOLTAudioStreamBasicDescription streamDescription;
    const double sampleRate;
    const std::uint32_t songChannels;
    const std::uint32_t musicChannels;  // what the music path carries: 1 or 2
    std::shared_ptr<ZOLTAudio::AudioOutput> output;
    const std::uint64_t dropOutsBefore;  // the device's, when the unit was made
    std::unique_ptr<TimeStretcher> stretcher;
    std::shared_ptr<MirethInstance> isolator;
    std::int64_t isolationLatency = 0;
    std::shared_ptr<MirethSettingsController> settingsController;
    MirethPannedPowerSpread powerSpread{MirethSettingsController::kPowerSpreadLength};
    TeskNoteEntryPlaybackStorage storage;
    std::unique_ptr<NoteSampler> metronome;
    std::unique_ptr<NoteSampler> noteEntries;
    LoopVolumeAutomation musicAutomation;
    LoopVolumeAutomation noteEntryAutomation;
    ZOLTAudio::ZAudioNotificationQueue* worker = nullptr;

    // ---- the owner's ----
    std::shared_ptr<ZOLTAudio::ZOLTAudioBufferQueue> queue;
    std::unique_ptr<AudioRangeTracker> tracker;
    std::shared_ptr<ZOLTAudio::AudioOutputSource> source;
    std::unique_ptr<ZOLTAudio::AudioOutputConnection> connection;
    std::int64_t transposition = 0;
    double pitchAdjustment = 0;
    bool workerRunning = false;

    // ---- owner to render path ----
    std::atomic<ZOLTAudio::ZQueueableAudioNotification*> endOfStreamNotification{nullptr};
    std::atomic<double> rate{1.0};
    std::atomic<double> pitchFactor{1.0};
    std::atomic<std::int64_t> noteTransposition{0};
    // Mixer input gains by bus (bus 1 unused).
    std::array<std::atomic<float>, 4> levels{1.0f, 1.0f, 1.0f, 1.0f};
    std::atomic<bool> metronomeEnabled{false};
    std::atomic<bool> countInMute{false};
    // The count-in flag with the generation of the setPreroll(true) that raised
    // it (bit 0: the flag), so that the render path clears only its own.
    std::atomic<std::uint64_t> prerollState{0};
    std::atomic<std::int64_t> prerollSampleStart{0};
    std::atomic<std::int64_t> prerollLoopStart{0};
    // Position requests: the frame, then the serial that publishes it.
    std::atomic<std::int64_t> requestedFrame{0};
    std::atomic<std::uint64_t> requestSerial{0};
    std::atomic<bool> fullResetRequested{false};
    std::atomic<std::int32_t> hardwareLatency{0};

    // ---- render path to owner ----
    std::atomic<std::uint64_t> takenSerial{0};
    std::atomic<std::int64_t> trackedFrame{0};
    std::atomic<std::int64_t> heardFrame{0};
    std::atomic<std::int64_t> outputSamplesProduced{0};
    std::atomic<std::int64_t> stretcherLatency{0};
    // requestSerial in force when the end of the stream was heard; ~0: none.
    std::atomic<std::uint64_t> endSerial{~std::uint64_t(0)};

    // ---- the render path's ----
    struct HistoryRecord {
        static constexpr std::uint32_t maximumPieces = 4;
        std::uint64_t outputStart = 0;
        std::uint32_t frames = 0;
        double rate = 1.0;
        double fraction = 0;
        std::uint32_t pieceCount = 0;
        ZOLTAudio::PlayedSegment pieces[maximumPieces];
    };
    static constexpr std::uint32_t historySize = 512;

    struct Render {
        std::array<std::vector<float>, 2> music, clicks, notes;
        std::vector<std::vector<float>> extraChannels;  // channels beyond the second, read and dropped
        ZOLTAudio::AudioBufferList pullList;
        ZOLTAudio::PlayedSegments pulled;
        ZOLTAudio::PlayedSegments consumed;
        PlaybackEntry entries[maximumPlaybackEntriesPerRead];
        ActiveNoteTable active{};

        std::uint64_t serial = 0;
        std::uint64_t prerollGeneration = 0;
        std::int64_t startFrame = 0;
        std::uint64_t outputFrames = 0;  // rendered since the last reset
        // Song frames consumed since the last reset before this buffer, and
        // the stretcher's delay standing at the start among them: a frame's
        // place in the stretcher's input is its consumption count less that.
        std::int64_t consumedBefore = 0;
        std::int64_t startHold = 0;
        double mappingRate = 1.0;

        // Count-in: the pull side feeds silence for [countInFeed, countInEnd);
        // the consuming side counts down what of it has not been played out.
        std::int64_t countInFeed = 0;
        std::int64_t countInEnd = 0;
        std::int64_t countInUnconsumed = 0;
        bool countInThisRun = false;  // for the metronome's silence after it
        bool countInPending = false;  // its flag still to be lowered

        // The end of the stream: fed, then played out, then told.
        bool done = false;
        std::int64_t endFrame = 0;
        bool endConsumed = false;
        std::uint64_t endConsumedAt = 0;
        bool endTold = false;
        std::int64_t lastQueueFrame = 0;

        // Where the last consumed stretch ended, to find discontinuities.
        bool haveLast = false;
        std::int64_t lastEnd = 0;

        std::array<float, 4> appliedLevels{1.0f, 1.0f, 1.0f, 1.0f};

        std::array<HistoryRecord, historySize> history{};
        std::uint32_t historyCount = 0;
        std::uint32_t historyHead = 0;  // next record to write
    } r;

    // The render path (TeskOutputAudioUnitRender.cpp).
    void render(float* left, float* right, std::uint32_t frames);
    static std::int64_t diracCallback(float* const* channels, std::int64_t frames, void* userData);

private:
    std::int64_t pull(float* const* channels, std::int64_t frames);
    void takeRequests();
    void OAUFXProc(std::uint32_t frames);
    void handleConsumed(double fraction, double rate);
    void ScheduleBeatEntriesInAudioFileRange(const ZOLTAudio::PlayedSegment& piece, std::int64_t sourceOffset,
                                             std::int64_t allowedCount, std::int64_t countInCount, double fraction,
                                             double rate);
    void ScheduleNoteEntriesInAudioFileRange(const ZOLTAudio::PlayedSegment& piece, std::int64_t sourceOffset,
                                             std::int64_t skip, double fraction, double rate);
    void OAUNoteEntryRenderNotify(float* const* notes, std::uint32_t frames);
    void releaseActiveNotes(std::uint32_t offset);
    static std::uint32_t framesUntil(std::int64_t sourceOffset, double fraction, double rate);
    std::uint32_t eventOffset(std::int64_t sourceOffset, double fraction, double rate) const;
    void record(std::uint32_t frames, double rate, double fraction);
    std::int64_t positionAt(std::int64_t outputIndex) const;
    void publishPositions();
    void mix(float* left, float* right, std::uint32_t frames);
};

}  // namespace TeskAudio
