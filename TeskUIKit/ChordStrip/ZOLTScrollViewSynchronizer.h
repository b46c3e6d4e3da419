#pragma once

// Lanes that scroll as one. A synchronizer keeps registered scroll areas at
// the same origin along the axes each was registered for: a scroll of one moves
// the others by the bitwise AND of both masks (1 horizontal, 2 vertical), so a
// horizontal-only lane neither follows nor drives vertical scrolling.
//
// ZOLTInvisibleScroller is a scroll bar that takes no room and draws nothing;
// holdHorizontalPositionDuringPlayback makes a lane ignore sideways wheel
// scrolling while the song plays (the playhead leads then).
//
// Main thread.

#include <QObject>
#include <QPointer>
#include <QScrollBar>

#include <memory>
#include <vector>

#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"

class QAbstractScrollArea;

enum ZOLTScrollAxes : int { ZOLTScrollAxisHorizontal = 1, ZOLTScrollAxisVertical = 2, ZOLTScrollAxesBoth = 3 };

class ZOLTScrollViewSynchronizer final : public QObject {
    Q_OBJECT
public:
    explicit ZOLTScrollViewSynchronizer(QObject* parent = nullptr);
    ~ZOLTScrollViewSynchronizer() override;

    // Registering a view twice registers it twice.
    void addScrollView(QAbstractScrollArea* scrollView, int axesMask);
    // Moves one view to the origin along the mask's axes; nothing when it is there.
    static void updateScrollView(QAbstractScrollArea* scrollView, QPoint origin, int axesMask);
    // Resizes the document widgets of registered scroll areas that have one
    // (QScrollArea), along the axes both masks share.
    void setScrollViewDocumentSizes(QSize size, int axesMask);

    std::size_t count() const { return records_.size(); }

Q_SIGNALS:
    // A registered view's user started or ended dragging its scroller.
    void childWillBeginLiveScroll(QAbstractScrollArea* scrollView);
    void childDidEndLiveScroll(QAbstractScrollArea* scrollView);

private:
    struct Record {
        QPointer<QAbstractScrollArea> scrollView;
        int axesMask;
    };
    void contentViewDidChangeBounds(std::size_t source);

    std::vector<Record> records_;
    bool propagating_ = false;
};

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
