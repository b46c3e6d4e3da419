/*
 * Builds what timeline tests start from: a song whose geometry comes from plain fields, and
 * storages filled with beats and markers. SongTimeline is the delegate of the timeline it holds
 * and answers from its fields, so setZoom() and songTimeline() write the fields first and call
 * reloadValues() afterwards. The beat helpers are layered: a regular spacing becomes a list of
 * locations, and the list becomes entries added in one call.
 */
#pragma once

// A song timeline whose zoom a test sets by hand, and a storage with beats.

#include <cstdint>
#include <memory>
#include <vector>

#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/Timeline/WrappedSongTimeline.h"

namespace TimelineTest {

struct SongTimeline : WrappedSongTimelineDelegate {
    std::int64_t frames = 0;
    std::int64_t rate = 44100;
    double zoom = 441;  // frames per point
    double width = 0;   // one row
    std::shared_ptr<WrappedSongTimeline> timeline = std::make_shared<WrappedSongTimeline>();

    std::int64_t firstRowOffset(const WrappedSongTimeline&) override { return 0; }
    std::int64_t frameCount(const WrappedSongTimeline&) override { return frames; }
    std::int64_t sampleRate(const WrappedSongTimeline&) override { return rate; }
    double rowWidth(const WrappedSongTimeline&) override { return width; }
    double framesPerPoint(const WrappedSongTimeline&) override { return zoom; }

    void setZoom(double framesPerPoint) {
        zoom = framesPerPoint;
        timeline->reloadValues();
    }
};

// Frames `frames` long at `rate`, `framesPerPoint` frames a point.
inline std::shared_ptr<SongTimeline> songTimeline(std::int64_t frames, double framesPerPoint, std::int64_t rate = 44100,
                                                  double rowWidth = 0) {
    auto song = std::make_shared<SongTimeline>();
    song->frames = frames;
    song->rate = rate;
    song->zoom = framesPerPoint;
    song->width = rowWidth;
    // The delegate is handed over as a shared pointer, so this waits until the song exists; the
    // reload comes last to run with all four fields filled in.
    song->timeline->setDelegate(song);
    song->timeline->reloadValues();
    return song;
}

// Beats at the locations; every `beatsPerBar`-th from the first is a downbeat.
inline void addBeats(TeskNoteEntryStorage& storage, const std::vector<std::int64_t>& locations, int beatsPerBar) {
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        auto beat = storage.newBeatEntry();
        beat->setLocation(locations[i]);
        // The test for a positive count comes first to keep the remainder from dividing by zero;
        // zero or less gives no downbeats. With 4, the entries at indexes 0, 4 and 8 are
        // downbeats, whatever their locations.
        beat->setDownbeat(beatsPerBar > 0 && i % std::size_t(beatsPerBar) == 0);
        beats.push_back(beat);
    }
    storage.addBeatEntriesFromArray(beats);
}

// `count` evenly spaced beats from `start`.
inline void addRegularBeats(TeskNoteEntryStorage& storage, std::int64_t start, std::int64_t spacing, int count,
                            int beatsPerBar) {
    std::vector<std::int64_t> locations;
    // From 1000 with a spacing of 500, a count of 3 gives 1000, 1500 and 2000; a count of zero or
    // less gives no beats.
    for (int i = 0; i < count; ++i) locations.push_back(start + i * spacing);
    addBeats(storage, locations, beatsPerBar);
}

inline std::shared_ptr<TeskMarkerEntry> addMarker(TeskNoteEntryStorage& storage, std::int64_t location) {
    auto marker = storage.newMarkerEntry();
    marker->setLocation(location);
    storage.addMarkerEntry(marker);
    return marker;
}

}  // namespace TimelineTest
