#pragma once

// Where playback stands, as a time or as a bar and beat, and which of the two
// the document's setting asks for.
//
// Main thread only.

#include <memory>

#include "ControlObservation.h"

class PositionDisplayViewModel {
public:
    Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>> playbackControl;
    Platform::Property<std::shared_ptr<ObservableTimelineDisplayControl>> timelineDisplayControl;

    // Milliseconds of the latest control.
    Platform::Signal<double> currentTimeProducer() const;
    Platform::Signal<TeskBarBeatIndexPath> barBeatIndexProducer() const;
    // 0 time, 1 bars and beats.
    Platform::Signal<std::int64_t> timelineDisplayProducer() const;
    // Asks the document for the other display; nothing without a document.
    void toggleTimelineDisplay();
};
