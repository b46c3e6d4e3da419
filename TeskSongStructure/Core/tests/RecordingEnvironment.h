/*
 * Answers the calls of a model under test with settable values and turns each call into one line
 * of text, so a test can compare the whole exchange as a list of strings. The overrides pass
 * through note(), which also checks the thread. Watch counts change reports and arms itself again
 * through the main queue, so settle() has to run between two changes that are to be counted apart.
 */
#pragma once

// An environment that writes down every message it receives (on which thread)
// and answers what the test sets; for the editor's side of the border only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "TeskSongStructure/Core/Controller.h"
#include "TeskSongStructure/Core/Observation.h"

namespace TeskSongStructureTests {

using namespace TeskSongStructure;

class RecordingEnvironment : public TeskSongStructureEnvironment {
public:
    std::vector<std::string> messages;
    // Latches: one call from another thread turns it false, and nothing here turns it back.
    bool allOnMainThread = true;
    // One counter serves the creating and the changing calls: the first answers 1000, the next
    // 1001, whichever methods they are.
    std::uint64_t nextID = 1000;
    std::int64_t beatCount = 4;
    std::vector<double> adjustmentWaveform = std::vector<double>(512, 0.25);

    void seekToBarWithId(std::uint64_t bar) override { note("seek " + std::to_string(bar)); }
    std::uint64_t createSectionAtBarWithId(std::uint64_t bar) override {
        note("create " + std::to_string(bar));
        return nextID++;
    }
    void deleteSectionWithId(std::uint64_t section) override { note("delete " + std::to_string(section)); }
    std::uint64_t setTitle(const std::string& title, const std::string& color, std::uint64_t section) override {
        note("title+color " + title + " " + color + " " + std::to_string(section));
        return nextID++;
    }
    std::uint64_t setColorNameForSectionWithId(std::uint64_t section, const std::string& color) override {
        note("color " + color + " " + std::to_string(section));
        return nextID++;
    }
    std::uint64_t setTitleForSectionWithId(std::uint64_t section, const std::string& title) override {
        note("title " + title + " " + std::to_string(section));
        return nextID++;
    }
    void auditionAdjustment(double adjustment, std::uint64_t bar) override {
        note("audition " + fmt(adjustment) + " " + std::to_string(bar));
    }
    void endAdjustmentAuditionsForBarId(std::uint64_t bar) override { note("end " + std::to_string(bar)); }
    std::shared_ptr<const WaveformSegment> beatAdjustmentWaveformFor(std::uint64_t bar) override {
        note("waveform " + std::to_string(bar));
        // The requested count is the vector's own size, 512 by default, so the copy reads exactly
        // what the vector holds.
        return WaveformSegment::make(std::int64_t(adjustmentWaveform.size()), [this](std::int64_t n, double* v) {
            std::copy(adjustmentWaveform.begin(), adjustmentWaveform.begin() + n, v);
        });
    }
    std::uint64_t applyAdjustment(double adjustment, std::uint64_t bar) override {
        note("apply " + fmt(adjustment) + " " + std::to_string(bar));
        return nextID++;
    }
    std::int64_t getNumberOfBeatsForBarWithId(std::uint64_t bar) override {
        note("beats? " + std::to_string(bar));
        return beatCount;
    }
    std::uint64_t setNumberOfBeats(std::int64_t count, std::uint64_t bar) override {
        note("beats " + std::to_string(count) + " " + std::to_string(bar));
        return nextID++;
    }

    // %g keeps six significant digits and drops trailing zeros: 0.5 is logged as "0.5", 1.0 / 3 as
    // "0.333333".
    static std::string fmt(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

private:
    void note(std::string message) {
        if (!Platform::mainQueue().isMainThread()) allOnMainThread = false;
        messages.push_back(std::move(message));
    }
};

// Runs the main queue until nothing is left.
// Counts how often observers of what `read` reads are told of a change.
struct Watch {
    // Runs `read` at once to learn what it depends on. The closures hold `this`, so a Watch must
    // stay in place while a change can still be reported.
    explicit Watch(std::function<void()> read) : read_(std::move(read)) { arm(); }
    int changes = 0;

private:
    void arm() {
        withObservationTracking(read_, [this] {
            ++changes;
            // A tracking reports one change, then must be set up again. As that waits for the
            // queue, two changes without a settle() between them count once.
            Platform::mainQueue().async([this] { arm(); });
        });
    }
    std::function<void()> read_;
};

// Queued work may queue more, so draining repeats until a pass returns zero.
inline void settle() {
    while (Platform::drainMainQueue() > 0) {
    }
}

// Bars 1... with identifiers 100 + index and placeholder-free waveforms.
inline std::vector<Bar> bars(int count, int firstIndex = 1) {
    // With count 2 and firstIndex 5 the identifiers are 105 and 106.
    std::vector<Bar> result;
    for (int i = 0; i < count; ++i)
        result.emplace_back(Bar::ID(std::uint64_t(100 + firstIndex + i)), firstIndex + i, std::vector<double>{0.1, 0.5});
    return result;
}

inline std::vector<Bar::ID> barIDs(std::initializer_list<std::uint64_t> ids) {
    std::vector<Bar::ID> result;
    for (auto id : ids) result.emplace_back(id);
    return result;
}

}  // namespace TeskSongStructureTests
