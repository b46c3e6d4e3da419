#pragma once

// The chord sheet's and the tap sheet's side of a rendered song: the values the
// application pushes into the chord sheet (a bar per downbeat with the song's
// chords, a section per section entry after the bars of no section), and a tap
// sheet environment that commits taps into the song's beats as the
// application does.

#include <cstdint>
#include <string>
#include <vector>

#include "TeskSongStructure/ChordsController.h"
#include "support/RenderedSong.h"

namespace TeskSongStructureTests {

struct ChordSheetValues {
    std::vector<BarItem> bars;
    std::vector<ChordItem> chords;
    std::vector<ChordSection> sections;
};

// Every bar but the first (an empty slot, then nothing) holds the chord of its
// audio (A, G, F, E in turn); every fourth bar adds the next chord after an
// empty slot. Chord identifiers are 1,000,000 + the chord's number.
ChordSheetValues chordSheetValues(const RenderedSong& song, ZOLTChordDrawing::ChordsViewDisplay display,
                                  bool leftHanded = false);
void push(const RenderedSong& song, TeskChordsControllerActions& controller,
          ZOLTChordDrawing::ChordsViewDisplay display = ZOLTChordDrawing::ChordsViewDisplay::chordBoxes);

// Records every message, and commits taps into the song's beats (the taps
// inside the attempt, in order, as the downbeats of a quarter-note bar grid).
class TapEnvironment : public TeskTapBeatsControllerEnvironment {
public:
    explicit TapEnvironment(RenderedSong& song) : song_(song) {}
    std::vector<std::string> log;
    std::vector<std::int64_t> lastCommittedTaps;

    void didStartRecordingWithLocation(std::int64_t startFrame) override;
    void didStopRecording() override;
    Platform::Status didCommitRecording(std::int64_t start, std::int64_t end, const std::vector<std::int64_t>& events,
                                        std::int64_t beatsPerBar) override;
    std::vector<double> waveform() const override;
    std::int64_t waveformSampleLength() const override { return song_.frameCount(); }
    std::vector<std::int64_t> barLocations() const override;
    std::int64_t beatsPerBar() const override { return 4; }
    // What the test makes the device have played; none: the playhead pushed.
    std::optional<std::int64_t> heard;
    std::optional<std::int64_t> heardFrame() const override { return heard; }

private:
    RenderedSong& song_;
};

}  // namespace TeskSongStructureTests
