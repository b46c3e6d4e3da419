#pragma once

// The tablature lane: one line per string of the song's instrument and, on the
// line of the string that plays each note, the fret number at the note's start.
// As wide as the song, it scrolls with the other lanes. The "TAB" clef stands
// at the visible left edge, beside the lines, while the pointer is over the
// lane.
//
// The layout is made once per redraw request for the whole song and kept;
// drawing touches only the numbers near the dirty rectangle.
//
// Main thread only.

#include <QPainter>
#include <QPropertyAnimation>
#include <QPainterPath>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Subscription.h"
#include "Tesk/MusicView/Core/TabNotationLayout.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

class QScrollArea;

namespace TeskMusicView {

// The "TAB" clef at the left of the lines: T, A and B stacked and centred on
// a faint background.
class TeskTabHeaderView : public QWidget {
public:
    static constexpr int headerWidth = 20;
    explicit TeskTabHeaderView(QWidget* parent = nullptr);
    // 1: the small letters of a four-string instrument; 0 otherwise.
    std::int64_t textSize() const { return textSize_; }
    void setTextSize(std::int64_t size);
    QSize sizeHint() const override { return {40, 112}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawCharacter(QPainter& painter, QChar character, double x, double centerY);
    std::int64_t textSize_ = 0;
    std::map<std::pair<QString, QChar>, QPainterPath> letterPaths_;  // by font and letter
};

class TeskTabNotationView : public QWidget {
public:
    explicit TeskTabNotationView(QWidget* parent = nullptr);
    ~TeskTabNotationView() override;

    void setViewportManager(MusicViewportManager* viewport);
    MusicViewportManager* viewportManager() const { return viewport_; }
    void setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage);
    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }
    void setPlaybackInfoManager(std::shared_ptr<TeskAudio::PlaybackInfoManager> manager);
    // Redraws only when the value changes (the numbers follow the transposition).
    void setPitchAdjustment(double semitones);
    double pitchAdjustment() const { return pitchAdjustment_; }

    TeskTabHeaderView* tabHeaderView() const { return header_; }
    // The clef fades in while the pointer is over the lane.
    double headerAlpha() const;
    // The visible left edge, in this view's coordinates (the header sits there).
    void setVisibleLeftEdge(double x);
    // Drops the layout and redraws everything.
    void setNeedsDisplay();

    double tabLineSpacing() const { return TabNotationLayout::tabLineSpacing(stringCount()); }
    double topMargin() const { return TabNotationLayout::topMargin(stringCount()); }
    std::uint8_t stringCount() const;
    // The layout as drawn (made now when there is none), string by string.
    const std::vector<std::vector<TeskTabNotationEntry>>& notationEntriesByString();
    // y (from the top) of each string's line, string 0 first.
    std::vector<double> lineYs() const;
    static QFont entryFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void layoutTabEntries();
    void refreshTabHeaderViewFrame();
    void instrumentDidChange();
    void fadeHeader(double to);

    MusicViewportManager* viewport_ = nullptr;
    std::shared_ptr<TeskNoteEntryStorage> storage_;
    std::shared_ptr<TeskAudio::PlaybackInfoManager> playback_;
    double pitchAdjustment_ = 0;
    double visibleLeft_ = 0;
    TeskTabHeaderView* header_;
    QPropertyAnimation* headerFade_;
    std::optional<std::vector<std::vector<TeskTabNotationEntry>>> notationEntriesByString_;
    Platform::Subscription instrumentSubscription_;
};

}  // namespace TeskMusicView
