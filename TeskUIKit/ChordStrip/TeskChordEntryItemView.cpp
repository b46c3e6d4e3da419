/*
 * Shows one chord entry through two views, a regular and a compact one, that are kept in step so
 * that switching between them only changes which is visible. Layout attributes arrive in apply,
 * which passes them to the setters; each setter returns early when nothing changes, and those that
 * can alter a view's size drop the kept measurements. preferredLayoutAttributesFitting goes the
 * other way and writes both views' sizes and insets into the attributes. Edit requests travel from
 * either view through a relay to the item's delegate.
 */
#include "TeskUIKit/ChordStrip/TeskChordEntryItemView.h"

#include "Platform/Assert.h"
#include "TeskUIKit/Core/ChordStrip/SpokenChordDescriptions.h"

using ZOLTChordDrawing::ChordDisplay;
using ZOLTChordDrawing::ChordSize;
using Attributes = TeskChordEntryCollectionViewLayoutAttributes;

// The chord views hold their delegates weakly; this relay is what they hold.
class TeskChordEntryItemView::EditRelay final : public ZOLTChordDrawing::ChordEntryViewDelegate,
                                                public ZOLTChordDrawing::CompactChordEntryViewDelegate {
public:
    // The relay keeps a plain reference to the item, which holds it in relay_. The delegate is
    // looked up at each request, so it can be set or replaced after the views are wired.
    explicit EditRelay(TeskChordEntryItemView& item) : item_(item) {}
    void chordEntryViewDidRequestEdit(ZOLTChordDrawing::ChordEntryView&) override { forward(); }
    void compactChordEntryViewDidRequestEdit(ZOLTChordDrawing::CompactChordEntryView&) override { forward(); }

private:
    void forward() {
        if (auto d = item_.delegate.lock()) d->chordEntryItemViewDidRequestEditing(item_);
    }
    TeskChordEntryItemView& item_;
};

// The C chord is only a placeholder that gives chordDisplay_ a value; needsInitialDisplayValue_
// stays true until a real display arrives. The views are parented to orphanage_, so they are
// destroyed with it if no container ever takes them.
TeskChordEntryItemView::TeskChordEntryItemView()
    : relay_(std::make_shared<EditRelay>(*this)),
      chordDisplay_(ChordDisplay::name(*ZChord::chordWithString("C"))),
      orphanage_(std::make_unique<QWidget>()) {
    chordView_ = new ZOLTChordDrawing::ChordEntryView({}, ZOLTChordDrawingStyle::normalStyle(),
                                                      ZChordViewMetrics::defaultMetrics(), orphanage_.get());
    compactView_ = new ZOLTChordDrawing::CompactChordEntryView(
        ZOLTChordDrawing::CompactChordEntryView::Metrics::guitar(), orphanage_.get());
}

TeskChordEntryItemView::~TeskChordEntryItemView() = default;

void TeskChordEntryItemView::addContentSubviewsToContainer(QWidget* container) {
    chordView_->setDelegate(relay_);
    compactView_->setDelegate(relay_);
    // Reparenting has to come before orphanage_ is reset, since a QWidget deletes its children. It
    // also hides the widget, which is why visibility is set again further down.
    chordView_->setParent(container);
    compactView_->setParent(container);
    // Only the leading and top edges are pinned: each view keeps its own size.
    chordView_->move(0, 0);
    compactView_->move(0, 0);
    chordView_->resize(chordView_->sizeHint());
    compactView_->resize(compactView_->sizeHint());
    chordView_->setVisible(!isCompact_);
    compactView_->setVisible(isCompact_);
    orphanage_.reset();
}

// Called after a change that can alter what the views draw. Emptying both optionals makes the next
// preferredLayoutAttributesFitting measure each view once more, adding two to measurements_.
void TeskChordEntryItemView::forgetSizes() {
    compactFittingSize_.reset();
    regularFittingSize_.reset();
    chordView_->resize(chordView_->sizeHint());
    compactView_->resize(compactView_->sizeHint());
}

void TeskChordEntryItemView::setChordDisplay(const ChordDisplay& display) {
    // The flag lets a first display of C through, although it may equal the placeholder.
    if (!needsInitialDisplayValue_ && display == chordDisplay_) return;
    if (needsInitialDisplayValue_) {
        // setChordSize returns early for a size equal to chordSize_, so a regular size set at the
        // start never reaches the views that way; it is handed over here with the first display.
        chordView_->setSize(chordSize_);
        compactView_->setSize(chordSize_);
    }
    needsInitialDisplayValue_ = false;
    chordDisplay_ = display;
    chordView_->setChordDisplay(display);
    compactView_->setChordDisplay(display);
    view()->setAccessibleName(QString::fromStdString(accessibilityDescription(display.chord())));
    forgetSizes();
}

void TeskChordEntryItemView::setChordSize(ChordSize size) {
    if (size == chordSize_) return;
    chordSize_ = size;
    chordView_->setSize(size);
    compactView_->setSize(size);
    forgetSizes();
}

void TeskChordEntryItemView::setHidingOthers(bool hiding) {
    if (hiding == isHidingOthers_) return;
    isHidingOthers_ = hiding;
    chordView_->setHidingOthers(hiding);
    compactView_->setHidingOthers(hiding);
    forgetSizes();
}

// The kept sizes stay valid here, because both views are measured whichever one is showing.
void TeskChordEntryItemView::setCompact(bool compact) {
    if (compact == isCompact_) return;
    isCompact_ = compact;
    chordView_->setVisible(!compact);
    compactView_->setVisible(compact);
}

void TeskChordEntryItemView::setSelected(bool selected) {
    AutomaticallySizedCollectionViewCell::setSelected(selected);
    // The views take the state the base class holds after its call, not the argument.
    chordView_->setSelected(isSelected());
    compactView_->setSelected(isSelected());
}

void TeskChordEntryItemView::apply(const Tavrin::LayoutAttributes& attributes) {
    const auto* ours = dynamic_cast<const Attributes*>(&attributes);
    if (!ours) PLATFORM_FATAL("A chord strip item was given attributes of another layout");
    AutomaticallySizedCollectionViewCell::apply(attributes);
    // An absent display or size leaves the item's current one in place, so a reused item keeps its
    // last value.
    if (ours->chordDisplay) setChordDisplay(*ours->chordDisplay);
    if (ours->chordSize) setChordSize(*ours->chordSize);
    setCompact(ours->isCompact);
    setHidingOthers(ours->isHidingOthers);
    // Moved right of its place at the song's start, the item keeps its pin there.
    chordView_->setPinShift(ours->startShift);
    compactView_->setPinShift(ours->startShift);
    view()->setVisible(!ours->isHidden());
}

Tavrin::LayoutAttributesPtr TeskChordEntryItemView::preferredLayoutAttributesFitting(
    Tavrin::LayoutAttributesPtr attributes) {
    auto ours = std::dynamic_pointer_cast<Attributes>(attributes);
    if (!ours) PLATFORM_FATAL("A chord strip item was given attributes of another layout");
    // Both sizes are filled in whichever view is showing, so the attributes describe either form.
    // The object passed in is itself changed and returned.
    if (!compactFittingSize_) {
        compactFittingSize_ = compactView_->sizeHint();
        ++measurements_;
    }
    ours->compactSize = Tavrin::Size{double(compactFittingSize_->width()), double(compactFittingSize_->height())};
    if (!regularFittingSize_) {
        regularFittingSize_ = chordView_->sizeHint();
        ++measurements_;
    }
    ours->regularSize = Tavrin::Size{double(regularFittingSize_->width()), double(regularFittingSize_->height())};
    // The inset is the blank margin on each side of the drawing, never below zero. With a width of
    // 60 and a drawing from 4 to 50 it is 4 and 10; a drawing from -2 to 63 gives 0 and 0. Unlike
    // the sizes, the drawn rectangle is read again at every call.
    const auto inset = [](const QRectF& drawn, double width) {
        return ChordItemLayout::DrawnInset{std::max(0.0, drawn.left()), std::max(0.0, width - drawn.right())};
    };
    ours->compactInset = inset(compactView_->drawnRect(), ours->compactSize->width);
    ours->regularInset = inset(chordView_->drawnRect(), ours->regularSize->width);
    return ours;
}
