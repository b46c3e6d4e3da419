#pragma once

// The plain items of the timeline lane: a tick mark, a tick label, a waveform
// tile, and the background beyond either end of the song.

#include <memory>
#include <string>

#include "Tavrin/CollectionView.h"
#include "Tavrin/Views.h"
#include "TeskUIKit/Core/Timeline/TimelineDecorationView.h"
#include "TeskUIKit/Core/Timeline/TimelineWaveformDataSource.h"
#include "TeskUIKit/Core/Timeline/WaveformOverviewRenderer.h"

// A one-point line, darker for a major mark.
class TimelineTickMarkView final : public Tavrin::CollectionViewItem {
public:
    static constexpr const char* reuseIdentifier = "timelineTickMark";
    void setMajor(bool major);
    bool isMajor() const { return major_; }

protected:
    QWidget* loadView() override;

private:
    bool major_ = false;
    Tavrin::RectView* line_ = nullptr;
};

// One label: monospaced digits at 10 points in the secondary label colour,
// sized to its text.
class TimelineTickLabelView final : public Tavrin::ManuallySizedCollectionViewCell {
public:
    static constexpr const char* reuseIdentifier = "timelineTickLabel";
    TimelineTickLabelView();

    Tavrin::Label* label() const { return label_; }
    void setText(const std::string& text);
    const QString& sizedLabelText() const { return sizedLabelText_; }
    Tavrin::Size labelSize() const { return labelSize_; }
    // The width a label of the text takes, as it sizes itself.
    static double textWidth(const std::string& text);

    Tavrin::LayoutAttributesPtr preferredLayoutAttributesFitting(Tavrin::LayoutAttributesPtr attributes) override;

protected:
    void addContentSubviewsToContainer(QWidget* container) override;

private:
    Tavrin::Label* label_ = nullptr;  // made with the view
    QString sizedLabelText_;
    bool measured_ = false;
    Tavrin::Size labelSize_;
};

// A tile of the waveform: the mirrored envelope of its frames, built once in a
// square of waveformBlockWidth points and stretched to the item, so zooming
// and scrolling never build it again; an equal tile is not built again. A tile
// drawn narrower than the square in pixels gets an envelope of its own width,
// since a peak squeezed under a pixel is drawn faint and short by where it falls.
class WaveformBlockView final : public Tavrin::CollectionViewItem {
public:
    static constexpr const char* reuseIdentifier = "timelineWaveform";
    WaveformBlockView();
    ~WaveformBlockView() override;

    void setBlock(const WaveformBlock& block);
    const std::optional<WaveformBlock>& block() const { return block_; }
    const WaveformOverviewRenderer* renderer() const { return renderer_.get(); }
    const QPainterPath& path() const { return path_; }
    static constexpr double waveformBlockWidth = 256;
    // How many tile views exist now (they are made only for visible tiles).
    static int liveCount();

protected:
    QWidget* loadView() override;

private:
    void render(QPainter& painter, const QRectF& bounds);
    std::optional<WaveformBlock> block_;
    std::unique_ptr<WaveformOverviewRenderer> renderer_;
    QPainterPath path_;
    // The envelope at the width the tile was last drawn, where that was narrower.
    QPainterPath narrowPath_;
    int narrowColumns_ = 0;
    Tavrin::RenderingView* canvas_ = nullptr;
};

// The lane beyond the song's ends, shaded; no divider, as a bar label that
// starts just before the end runs on into it.
class TimelineContentBackgroundView final : public Tavrin::ReusableCollectionDecorationView {
public:
    using Kind = TimelineDecorationView;
    static Kind kind() { return TimelineDecorationView::contentBackground; }

    explicit TimelineContentBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
