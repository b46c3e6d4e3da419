#pragma once

// One chord entry of the chord strip: a regular chord entry view (name with a
// chord box or a small piano) and a compact one (name only), of which it shows
// one. What it shows comes from the strip layout's attributes; it measures its
// two views once per change of display, size or hiding state, and forwards the
// views' edit requests (a double click) to its delegate.
//
// Main thread.

#include <memory>
#include <optional>

#include "Tavrin/CollectionView.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryCollectionViewLayout.h"
#include "ZOLTChordDrawing/ChordEntryView.h"

class TeskChordEntryItemView;

class TeskChordEntryItemViewDelegate {
public:
    virtual ~TeskChordEntryItemViewDelegate() = default;
    virtual void chordEntryItemViewDidRequestEditing(TeskChordEntryItemView& item) = 0;
};

class TeskChordEntryItemView final : public Tavrin::AutomaticallySizedCollectionViewCell {
public:
    TeskChordEntryItemView();
    ~TeskChordEntryItemView() override;

    std::weak_ptr<TeskChordEntryItemViewDelegate> delegate;

    const ZOLTChordDrawing::ChordDisplay& chordDisplay() const { return chordDisplay_; }
    void setChordDisplay(const ZOLTChordDrawing::ChordDisplay& display);
    ZOLTChordDrawing::ChordSize chordSize() const { return chordSize_; }
    void setChordSize(ZOLTChordDrawing::ChordSize size);
    bool isHidingOthers() const { return isHidingOthers_; }
    void setHidingOthers(bool hiding);
    bool isCompact() const { return isCompact_; }
    void setCompact(bool compact);

    ZOLTChordDrawing::ChordEntryView* chordView() const { return chordView_; }
    ZOLTChordDrawing::CompactChordEntryView* compactView() const { return compactView_; }
    // How often each view was measured (a measurement is kept until a change).
    int measurements() const { return measurements_; }

    void setSelected(bool selected) override;
    void apply(const Tavrin::LayoutAttributes& attributes) override;
    Tavrin::LayoutAttributesPtr preferredLayoutAttributesFitting(Tavrin::LayoutAttributesPtr attributes) override;

protected:
    void addContentSubviewsToContainer(QWidget* container) override;

private:
    class EditRelay;
    void forgetSizes();

    std::shared_ptr<EditRelay> relay_;
    bool needsInitialDisplayValue_ = true;
    ZOLTChordDrawing::ChordDisplay chordDisplay_;
    ZOLTChordDrawing::ChordSize chordSize_ = ZOLTChordDrawing::ChordSize::regular;
    // Made here and owned by the container once it exists.
    ZOLTChordDrawing::ChordEntryView* chordView_;
    ZOLTChordDrawing::CompactChordEntryView* compactView_;
    std::unique_ptr<QWidget> orphanage_;  // holds the two views until the container takes them
    bool isHidingOthers_ = false;
    bool isCompact_ = false;
    std::optional<QSize> compactFittingSize_;
    std::optional<QSize> regularFittingSize_;
    int measurements_ = 0;
};
