#pragma once

// The chord chooser's partners for tests: a recogniser whose candidates are
// given per location, a view that records what its presenter shows, a router
// that records its requests, and a wait for the main queue's search answers.

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ChordStripFixtures.h"
#include "Platform/Dispatch.h"
#include "TeskUIKit/Core/ChordChooser/TeskChordChooserManager.h"

namespace ChordChooserTest {

using ChordStripTest::chord;

// Candidates by location: "C:0.8 G:0.1" at each listed frame, none elsewhere.
struct Recogniser final : ZOLTMIR::ZOLTChordDetectionResultsProvider {
    std::map<std::int64_t, std::vector<ZOLTMIR::ZOLTChordDetectionResult>> candidates;
    void set(std::int64_t location, const std::vector<std::pair<const char*, float>>& scored) {
        auto& list = candidates[location];
        list.clear();
        for (const auto& [name, score] : scored)
            list.push_back(ZOLTMIR::ZOLTChordDetectionResult::resultForChord(chord(name), score));
    }
    std::vector<ZOLTMIR::ZOLTChordDetectionResult> chordResultsAtSample(std::int64_t sample) const override {
        auto it = candidates.find(sample);
        return it == candidates.end() ? std::vector<ZOLTMIR::ZOLTChordDetectionResult>{} : it->second;
    }
};

// Everything the presenter tells its view, as text, in order.
struct View final : ChordShapeChooserPresenterOutput {
    std::vector<std::string> calls;
    std::vector<ScoredChordResult> results;
    std::optional<ZChord> added;
    std::vector<ChordShapeChooserShape> shapes;
    std::int64_t selectedResult = -1, selectedShape = -1;
    std::vector<std::pair<ZChord, ChordShapeChooserShape>> played;

    void configureChooserDisplay(ChordShapeChooserDisplay d) override {
        calls.push_back("display " + std::to_string(int(d)));
    }
    void showExistingChord(const ZChord& c, std::int64_t count) override {
        calls.push_back("existing " + c.stringValue() + " " + std::to_string(count));
    }
    void showChordResults(const std::vector<ScoredChordResult>& r, const std::optional<ZChord>& a) override {
        results = r;
        added = a;
        std::string text = "results";
        if (a) text += " +" + a->stringValue();
        for (const auto& result : r) text += " " + result.chord.stringValue();
        calls.push_back(text);
    }
    void reflectSelectedResultAtIndex(std::int64_t i) override {
        selectedResult = i;
        calls.push_back("select " + std::to_string(i));
    }
    void showChordShapes(const std::vector<ChordShapeChooserShape>& s) override {
        shapes = s;
        calls.push_back("shapes " + std::to_string(s.size()));
    }
    void reflectSelectedShapeAtIndex(std::int64_t i) override {
        selectedShape = i;
        calls.push_back("shape " + std::to_string(i));
    }
    void playFeedbackForChord(const ZChord& c, const ChordShapeChooserShape& s) override {
        played.emplace_back(c, s);
        calls.push_back("play " + c.stringValue());
    }
};

struct Router final : ChordShapeChooserRouter, ChordChooserSearchRouter {
    int searches = 0, aborts = 0;
    std::vector<ZChord> picked;
    void transitionToChordSearch() override { ++searches; }
    void didSelectChord(const ZChord& c) override { picked.push_back(c); }
    void didAbortSelection() override { ++aborts; }
};

// Runs the main queue until the condition holds (the search answers there).
template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Platform::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ChordChooserTest
