#pragma once

// What each lane of the music view needs to scroll with the others (the music
// view itself keeps the one scroll position and moves every lane to it):
// ZOLTInvisibleScroller is a scroll bar that takes no room and draws nothing;
// holdHorizontalPositionDuringPlayback makes a lane ignore sideways wheel
// scrolling while the song plays (the playhead leads then).
//
// Main thread.

#include <QScrollBar>

#include <memory>

#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"

class QAbstractScrollArea;

class ZOLTInvisibleScroller final : public QScrollBar {
public:
    explicit ZOLTInvisibleScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

// While the manager says the song plays, wheel events with a sideways part
// above 5 are dropped and the others scroll vertically only. A view has one
// such filter: calling again only replaces the manager it asks.
void holdHorizontalPositionDuringPlayback(QAbstractScrollArea* scrollView,
                                          std::weak_ptr<TeskAudio::PlaybackInfoManager> playbackInfoManager);
