#pragma once

// A delegate of every analysis operation that writes down each call it receives,
// answers the questions as told, and can cancel the operation from inside a call.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/NotificationCenter.h"
#include "Platform/Subscription.h"
#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"
#include "ZOLTMusicInformationRetrieval/BeatDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"
#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTSpectrogramOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTWaveformOperation.h"

namespace OperationTests {

class Recorder final : public ZOLTMIR::ZOLTSpectrogramOperationDelegate,
                       public ZOLTMIR::ZOLTWaveformOperationDelegate,
                       public ZOLTMIR::MusicInformationRetrievalOperationDelegate,
                       public ZOLTMIR::TuningEstimationOperationDelegate,
                       public ZOLTMIR::BeatDetectionOperationDelegate,
                       public ZOLTMIR::BeatAlignmentOperationDelegate {
public:
    // The answer to every "is processing required" question.
    bool answer = true;
    double tuning = 0;
    std::vector<std::int64_t> beats;
    std::vector<std::int64_t> chordChanges;
    // Cancels the operation when the named call arrives (after writing it down).
    std::string cancelAt;
    // Runs after a call is written down (and before cancelAt takes effect).
    std::function<void(const std::string&)> onCall;

    // The calls so far; the log outlives the recorder.
    struct Log {
        mutable std::mutex mutex;
        std::vector<std::string> calls;
        std::vector<std::string> read() const {
            std::lock_guard lock(mutex);
            return calls;
        }
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::vector<std::string> calls() const { return log->read(); }

    // Results handed over.
    std::vector<std::int64_t> reportedBeats;
    double reportedTempo = -1;
    std::int64_t downbeat = -1;
    std::int64_t tatumCount = -1;

    // ZOLTSpectrogramOperationDelegate
    void spectrogramOperationDidBegin(ZOLTMIR::ZOLTSpectrogramOperation& o) override { call("didBegin", o); }
    bool spectrogramOperationRequiresProcessing(ZOLTMIR::ZOLTSpectrogramOperation& o) override {
        call("requiresProcessing", o);
        return answer;
    }
    void spectrogramOperationDidBeginProcessing(ZOLTMIR::ZOLTSpectrogramOperation& o) override {
        call("didBeginProcessing", o);
    }
    double tuningFrequencyForSpectrogramOperation(ZOLTMIR::ZOLTSpectrogramOperation& o) override {
        call("tuningFrequency", o);
        return tuning;
    }
    void spectrogramOperationDidEndProcessing(ZOLTMIR::ZOLTSpectrogramOperation& o) override {
        call("didEndProcessing", o);
    }
    void spectrogramOperationDidEnd(ZOLTMIR::ZOLTSpectrogramOperation& o) override { call("didEnd", o); }

    // ZOLTWaveformOperationDelegate
    void waveformOperationDidBegin(ZOLTMIR::ZOLTWaveformOperation& o) override { call("didBegin", o); }
    bool waveformOperationRequiresProcessing(ZOLTMIR::ZOLTWaveformOperation& o) override {
        call("requiresProcessing", o);
        return answer;
    }
    void waveformOperationDidBeginProcessing(ZOLTMIR::ZOLTWaveformOperation& o) override {
        call("didBeginProcessing", o);
    }
    void waveformOperationDidEndProcessing(ZOLTMIR::ZOLTWaveformOperation& o) override {
        call("didEndProcessing", o);
    }
    void waveformOperationDidEnd(ZOLTMIR::ZOLTWaveformOperation& o) override { call("didEnd", o); }

    // MusicInformationRetrievalOperationDelegate
    bool musicInformationRetrievalOperationRequiresProcessing(ZOLTMIR::MusicInformationRetrievalOperation& o) override {
        call("requiresProcessing", o);
        return answer;
    }

    // TuningEstimationOperationDelegate
    bool requiresTuningEstimationFor(ZOLTMIR::TuningEstimationOperation& o) override {
        call("requiresProcessing", o);
        return answer;
    }
    void tuningEstimationOperationDidBegin(ZOLTMIR::TuningEstimationOperation& o) override { call("didBegin", o); }
    void tuningEstimationOperationDidBeginProcessing(ZOLTMIR::TuningEstimationOperation& o) override {
        call("didBeginProcessing", o);
    }
    void tuningEstimationOperationDidFinishProcessing(ZOLTMIR::TuningEstimationOperation& o) override {
        call("didEndProcessing", o);
    }
    void tuningEstimationOperationDidFinish(ZOLTMIR::TuningEstimationOperation& o) override { call("didEnd", o); }

    // BeatDetectionOperationDelegate
    void beatDetectionOperationDidBeginIn(ZOLTMIR::BeatDetectionOperation& o) override { call("didBegin", o); }
    bool requiresBeatDetectionIn(ZOLTMIR::BeatDetectionOperation& o) override {
        call("requiresProcessing", o);
        return answer;
    }
    void beatDetectionOperationDidBeginProcessingIn(ZOLTMIR::BeatDetectionOperation& o) override {
        call("didBeginProcessing", o);
    }
    void beatDetectionOperationDidEndProcessingWithBeats(const std::vector<std::int64_t>& beatLocations,
                                                         double overallTempo, ZOLTMIR::BeatDetectionOperation& o) override {
        reportedBeats = beatLocations;
        reportedTempo = overallTempo;
        call("didEndProcessing", o);
    }
    void beatDetectionOperationDidEndIn(ZOLTMIR::BeatDetectionOperation& o) override { call("didEnd", o); }

    // BeatAlignmentOperationDelegate
    void beatAlignmentOperationDidBeginIn(ZOLTMIR::BeatAlignmentOperation& o) override { call("didBegin", o); }
    bool requiresBeatAlignmentFor(ZOLTMIR::BeatAlignmentOperation& o) override {
        call("requiresProcessing", o);
        return answer;
    }
    std::vector<std::int64_t> beatLocationsFor(ZOLTMIR::BeatAlignmentOperation& o) override {
        call("beatLocations", o);
        return beats;
    }
    std::vector<std::int64_t> chordChangeLocationsFor(ZOLTMIR::BeatAlignmentOperation& o) override {
        call("chordChangeLocations", o);
        return chordChanges;
    }
    void beatAlignmentOperationDidBeginProcessingIn(ZOLTMIR::BeatAlignmentOperation& o) override {
        call("didBeginProcessing", o);
    }
    void beatAlignmentOperation(ZOLTMIR::BeatAlignmentOperation& o, std::int64_t didFindDownbeatLocation,
                                std::int64_t tatumCount_) override {
        downbeat = didFindDownbeatLocation;
        tatumCount = tatumCount_;
        call("didFindDownbeat", o);
    }
    void beatAlignmentOperationDidEndIn(ZOLTMIR::BeatAlignmentOperation& o) override { call("didEnd", o); }

private:
    void call(const std::string& name, Platform::Operation& operation) {
        {
            std::lock_guard lock(log->mutex);
            log->calls.push_back(name);
        }
        if (onCall) onCall(name);
        if (name == cancelAt) operation.cancel();
    }
};

// The names of the notifications posted from one sender, in order.
class NotificationLog {
public:
    NotificationLog(const std::vector<std::string>& names, const void* sender) {
        for (const auto& name : names) {
            _subscriptions.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
                name, sender, [this](const Platform::Notification& n) {
                    std::lock_guard lock(_mutex);
                    _names.push_back(n.name);
                }));
        }
    }
    std::vector<std::string> names() const {
        std::lock_guard lock(_mutex);
        return _names;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _names;
    std::vector<Platform::Subscription> _subscriptions;
};

}  // namespace OperationTests
