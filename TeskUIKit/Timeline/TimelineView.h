#pragma once

// The timeline lane: tick marks and labels by time or by bar, the waveform
// tiles and the song's markers on one horizontally scrolling collection view,
// laid out by TimelineCollectionViewLayout from TimelineViewDataSource. Markers
// are dragged sideways, snapped to beats unless Shift is held, and each drag
// reaches the storage as one edit; Escape cancels it.
//
// The owner gives it the song (storage, waveform, length) and the zoom; the
// lane follows the display mode of the control it is given.
//
// Main thread.

#include <QWidget>

#include <memory>

#include "Platform/Property.h"
#include "Tavrin/CollectionView.h"
#include "Tavrin/Observation.h"
#include "TeskUIKit/Core/Timeline/TimelineCollectionViewLayout.h"
#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"
#include "TeskUIKit/Core/Timeline/TimelineViewDataSource.h"

namespace ZOLTMIR {
class Waveform;
}

class TimelineView final : public QWidget {
public:
    explicit TimelineView(QWidget* parent = nullptr);
    ~TimelineView() override;

    // The song the lane shows. The waveform may be none.
    void setSong(std::shared_ptr<TeskNoteEntryStorage> storage, std::shared_ptr<const ZOLTMIR::Waveform> waveform,
                 std::int64_t frameCount, std::int64_t sampleRate);

    double framesPerPoint() const;
    // Zooms about the frame at the lane's left edge, which stays in place.
    void setFramesPerPoint(double framesPerPoint);

    // The lane shows the mode of the control it holds now (none: it keeps the last).
    void setTimelineDisplayControl(std::shared_ptr<TimelineDisplayControl> control);
    TeskTimelineDisplay timelineDisplay() const { return dataSource_->timelineDisplay(); }

    Tavrin::CollectionView* collectionView() const { return collectionView_; }
    const std::shared_ptr<TimelineCollectionViewLayout>& layout() const { return layout_; }
    const std::shared_ptr<TimelineViewDataSource>& dataSource() const { return dataSource_; }

    QSize sizeHint() const override { return {600, 60}; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class Geometry;
    class Adapter;

    std::shared_ptr<Geometry> geometry_;
    std::shared_ptr<TimelineViewDataSource> dataSource_;
    std::shared_ptr<TimelineCollectionViewLayout> layout_;
    std::shared_ptr<Adapter> adapter_;
    Tavrin::CollectionView* collectionView_;
    Platform::Property<std::shared_ptr<TimelineDisplayControl>> timelineDisplayControlProperty_;
    Tavrin::Observation displayObservation_;  // last: ends first
};
