#pragma once

// The chord strip's three display modes, each answered by one layout manager
// that owns a collection layout and is its delegate: chord boxes
// (TeskGuitarChordEntryLayoutManager), small pianos
// (TeskSimplePianoChordEntryLayoutManager) and names only
// (TeskLabelOnlyChordEntryLayoutManager). They differ only in an entry's chord
// display and their metrics; positions come from the music view's mapping,
// sizes from the shared sizers (or the metrics' estimates without one).
//
// Main thread.

#include <memory>

#include "TeskUIKit/Core/ChordStrip/MusicViewportManager.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryCollectionViewLayout.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryContainerDataSource.h"
#include "TeskUIKit/Core/ChordStrip/TeskFastChordViewSizer.h"

class TeskChordEntryLayoutManager;

class TeskChordEntryLayoutManagerDelegate {
public:
    virtual ~TeskChordEntryLayoutManagerDelegate() = default;
    virtual double availableHeight(TeskChordEntryLayoutManager& manager) = 0;
    virtual ZOLTChordDrawing::ChordSize chordSize(TeskChordEntryLayoutManager& manager) = 0;
};

class TeskChordEntryLayoutManager : public TeskChordEntryCollectionViewLayoutDelegate,
                                    public std::enable_shared_from_this<TeskChordEntryLayoutManager> {
public:
    const std::shared_ptr<TeskChordEntryCollectionViewLayout>& layout() const { return layout_; }
    std::weak_ptr<TeskChordEntryLayoutManagerDelegate> delegate;
    std::weak_ptr<TeskChordEntryContainerDataSource> dataSource;
    std::weak_ptr<MusicViewportManager> viewportManager;
    std::shared_ptr<TeskFastChordViewSizer> sizer;
    std::shared_ptr<TeskFastChordViewSizer> compactSizer;
    const TeskChordEntryLayoutMetrics& regularMetrics() const { return regularMetrics_; }
    const TeskChordEntryLayoutMetrics& largeMetrics() const { return largeMetrics_; }

    // The entry's display; asking without a data source is a programming error.
    virtual ZOLTChordDrawing::ChordDisplay chordDisplay(std::size_t item) = 0;

    // The delegate's size; regular without one.
    ZOLTChordDrawing::ChordSize chordSize();
    // Read afresh on every call.
    const TeskChordEntryLayoutMetrics& currentMetrics();

    double contentWidth(TeskChordEntryCollectionViewLayout&) override;
    Tavrin::Size fullSize(std::size_t item, TeskChordEntryCollectionViewLayout&) override;
    Tavrin::Size compactSize(std::size_t item, TeskChordEntryCollectionViewLayout&) override;
    double xPosition(std::size_t item, TeskChordEntryCollectionViewLayout&) override;
    double midlineBottomOffset(TeskChordEntryCollectionViewLayout&) override {
        return currentMetrics().midlineBottomOffset;
    }
    double midlineThickness(TeskChordEntryCollectionViewLayout&) override { return currentMetrics().midlineThickness; }
    double itemBottomInset(TeskChordEntryCollectionViewLayout&) override {
        return currentMetrics().itemBottomInsetFromMidline;
    }
    double compactItemBottomInset(TeskChordEntryCollectionViewLayout&) override {
        return currentMetrics().compactItemBottomInsetFromMidline;
    }
    double contentHeight(TeskChordEntryCollectionViewLayout&) override { return currentMetrics().contentHeight; }
    ZOLTChordDrawing::ChordDisplay chordDisplay(std::size_t item, TeskChordEntryCollectionViewLayout&) override {
        return chordDisplay(item);
    }
    ZOLTChordDrawing::ChordSize chordSize(std::size_t, TeskChordEntryCollectionViewLayout&) override {
        return chordSize();
    }
    std::vector<std::size_t> itemIndexes(const Tavrin::Rect& rect, TeskChordEntryCollectionViewLayout&) override;
    // The same answers, with the size read once and each display made once.
    std::vector<ChordItemLayout::Item> items(std::size_t count, TeskChordEntryCollectionViewLayout& layout) override;

protected:
    explicit TeskChordEntryLayoutManager(ZOLTChordDrawing::ChordDisplay::Kind kind);
    // The data source, which a display needs.
    std::shared_ptr<TeskChordEntryContainerDataSource> requireDataSource() const;

private:
    std::shared_ptr<TeskChordEntryCollectionViewLayout> layout_;
    TeskChordEntryLayoutMetrics regularMetrics_;
    TeskChordEntryLayoutMetrics largeMetrics_;
};

// Made with make(): the manager becomes its layout's delegate.
class TeskGuitarChordEntryLayoutManager final : public TeskChordEntryLayoutManager {
public:
    static std::shared_ptr<TeskGuitarChordEntryLayoutManager> make();
    using TeskChordEntryLayoutManager::chordDisplay;
    ZOLTChordDrawing::ChordDisplay chordDisplay(std::size_t item) override;

private:
    TeskGuitarChordEntryLayoutManager() : TeskChordEntryLayoutManager(ZOLTChordDrawing::ChordDisplay::Kind::guitar) {}
};

class TeskSimplePianoChordEntryLayoutManager final : public TeskChordEntryLayoutManager {
public:
    static std::shared_ptr<TeskSimplePianoChordEntryLayoutManager> make();
    using TeskChordEntryLayoutManager::chordDisplay;
    ZOLTChordDrawing::ChordDisplay chordDisplay(std::size_t item) override;

private:
    TeskSimplePianoChordEntryLayoutManager()
        : TeskChordEntryLayoutManager(ZOLTChordDrawing::ChordDisplay::Kind::simplePiano) {}
};

class TeskLabelOnlyChordEntryLayoutManager final : public TeskChordEntryLayoutManager {
public:
    static std::shared_ptr<TeskLabelOnlyChordEntryLayoutManager> make();
    using TeskChordEntryLayoutManager::chordDisplay;
    ZOLTChordDrawing::ChordDisplay chordDisplay(std::size_t item) override;

private:
    TeskLabelOnlyChordEntryLayoutManager() : TeskChordEntryLayoutManager(ZOLTChordDrawing::ChordDisplay::Kind::name) {}
};
