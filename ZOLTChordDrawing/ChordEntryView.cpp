/*
 * Builds, sizes and places the parts of a chord entry in two forms: a full one that swaps pin,
 * guitar and piano views, and a compact one that draws a pin for whichever display it has and
 * varies only its length and gap. Setters store the state, pass it to the parts and then lay out
 * again, in that order, because frames derive from the title's current sizeHint(). In the full
 * form frames() supplies layoutSubviews(), sizeHint() and drawnRect(); in the compact form
 * pinRect() serves layout and drawnRect(). A part swapped out of the full form loses its Qt
 * parent, so the entry itself then owns it.
 */
#include "ZOLTChordDrawing/ChordEntryView.h"

#include <algorithm>
#include <cmath>

#include "ZOLTChordDrawing/MainThread.h"

namespace ZOLTChordDrawing {

namespace {

// The display both views start with. The result is dereferenced unchecked, so the string must be
// one that ZChord can parse.
ZChord chordC() { return *ZChord::chordWithString("C"); }

// Rounds the edges, not the width and height, so rectangles that share an edge still share it in
// whole pixels. A left of 10.4 and a width of 6.2 give edges 10 and 17, hence a width of 7, where
// rounding the width alone would give 6.
QRect rounded(const QRectF& r) {
    const int l = int(std::lround(r.left())), t = int(std::lround(r.top()));
    return QRect(l, t, int(std::lround(r.right())) - l, int(std::lround(r.bottom())) - t);
}

// An opaque box in the control background colour, behind an entry's diagram.
QWidget* makeKnockoutBox(QWidget* parent) {
    return new Tavrin::RectView(Tavrin::systemColorRef("controlBackgroundColor"), parent);
}

// Brings a subview in front of its siblings, adding it when it is not there.
void addSubview(QWidget* parent, QWidget* view) {
    // setParent() hides a widget, so show() must follow it. raise() also matters for a view that
    // is already a child, since a sibling created later lies above it.
    if (view->parentWidget() != parent) view->setParent(parent);
    view->raise();
    view->show();
}

// Hides the view before it loses its parent, as a QWidget without a parent is a top-level window.
// From then on no parent deletes it; ~ChordEntryView() does.
void removeFromSuperview(QWidget* view) {
    view->hide();
    view->setParent(nullptr);
}

// Shared by both entry views, and equal to the dot's diameter in renderContents(), so the dot just
// fills the pin's width.
constexpr double kPinWidth = 6;

}  // namespace

// ---------------------------------------------------------------------------

ChordEntryCalloutView::ChordEntryCalloutView(const QRect& frame, QWidget* parent) : CustomView(parent) {
    assertMainThread("ChordEntryCalloutView");
    setGeometry(frame);
}

// The stem is 2 wide and stops 3 above the bottom, at the centre of the 6 high dot. In a pin 40
// high the stem runs from 0 to 37 and the dot from 34 to 40; in one 6 high the dot takes the whole
// height.
void ChordEntryCalloutView::renderContents(QPainter& painter, const QRectF&) {
    const QRectF r(rect());
    const QColor grey = QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f);
    painter.fillRect(QRectF(r.center().x() - 1, r.top(), 2, r.height() - 3), grey);
    QPainterPath dot;
    dot.addEllipse(QRectF(r.center().x() - 3, r.bottom() - 6, 6, 6));
    painter.fillPath(dot, grey);
}

// ---------------------------------------------------------------------------

ChordEntryView::ChordEntryView(const QRect& frame, ZOLTChordDrawingStyle style, ZChordViewMetrics metrics,
                               QWidget* parent)
    : QWidget(parent), chordDisplay_(ChordDisplay::name(chordC())) {
    assertMainThread("ChordEntryView");
    titleView_ = new ChordEntryTitleView(ChordEntryTitleView::Metrics::regular(), this);
    // The two diagram views are made without a parent because the entry starts as a name;
    // setChordDisplay() adopts the one it needs.
    guitarChordView_ = new GuitarChordView(QRect(), std::move(style), std::move(metrics));
    pianoChordView_ = new PianoChordView();
    PianoDrawingStyle pianoStyle;
    pianoStyle.drawsBackground = true;
    pianoChordView_->setStyle(pianoStyle);
    calloutView_ = new ChordEntryCalloutView(QRect(), this);
    // knockoutBox_ is still null here. Qt holds back the resize event of a widget that is not yet
    // shown, so layoutSubviews() first runs at the end of the constructor, when all parts exist.
    setGeometry(frame);
    knockoutBox_ = makeKnockoutBox(this);
    editGestureRecognizer_ = new Tavrin::ClickGestureRecognizer(
        [this](Tavrin::GestureRecognizer& recognizer) { handleEditGesture(recognizer); }, 2);
    editGestureRecognizer_->attach(this);
    // Always listening: the first click of a double click on a chord not yet
    // selected selects it, the second asks for its editor.
    // The name display shows its pin in front of the knockout box.
    addSubview(this, calloutView_);
    layoutSubviews();
}

// Parts that still have a parent are left alone: the QWidget destructor runs after this one and
// deletes the children.
ChordEntryView::~ChordEntryView() {
    // The parts not shown (the diagrams, or the pin under a diagram) have no parent.
    for (QWidget* part : {static_cast<QWidget*>(guitarChordView_), static_cast<QWidget*>(pianoChordView_),
                          static_cast<QWidget*>(calloutView_)})
        if (!part->parentWidget()) delete part;
}

void ChordEntryView::setChordDisplay(const ChordDisplay& display) {
    assertMainThread("ChordEntryView::setChordDisplay");
    if (display == chordDisplay_) return;
    chordDisplay_ = display;
    // Each case takes out the two other parts before adding its own, so just one of pin, guitar
    // and piano is a child at a time. addSubview() raises it above the knockout box.
    switch (display.kind()) {
        case ChordDisplay::Kind::name:
            removeFromSuperview(guitarChordView_);
            removeFromSuperview(pianoChordView_);
            addSubview(this, calloutView_);
            titleView_->setChord(display.chord());
            break;
        case ChordDisplay::Kind::guitar: {
            const auto& guitar = *display.asGuitar();
            removeFromSuperview(pianoChordView_);
            removeFromSuperview(calloutView_);
            addSubview(this, guitarChordView_);
            titleView_->setChord(display.chord());
            // The guitar metrics depend on both the entry's size and the shape, so they are worked
            // out again for each new shape, as setSize() does for each new size.
            guitarChordView_->setMetrics(ZChordViewMetrics::withSize(size_, guitar.shape));
            guitarChordView_->setShape(guitar.shape, guitar.isLeftHanded);
            break;
        }
        case ChordDisplay::Kind::simplePiano:
            removeFromSuperview(guitarChordView_);
            removeFromSuperview(calloutView_);
            addSubview(this, pianoChordView_);
            titleView_->setChord(display.chord());
            pianoChordView_->setKeyMask(display.asSimplePiano()->keyMask);
            break;
    }
    // updateGeometry() makes an enclosing layout ask for sizeHint() again. The explicit layout is
    // needed too, because no resize event comes when the view keeps its size.
    updateGeometry();
    layoutSubviews();
}

// Updates the hidden diagram views as well. setChordDisplay() does not set the piano's metrics, so
// they must already match size_ when the piano is next shown.
void ChordEntryView::setSize(ChordSize size) {
    assertMainThread("ChordEntryView::setSize");
    if (size == size_) return;
    size_ = size;
    const bool large = size == ChordSize::large;
    if (const auto* guitar = chordDisplay_.asGuitar())
        guitarChordView_->setMetrics(ZChordViewMetrics::withSize(size, guitar->shape));
    else
        guitarChordView_->setMetrics(large ? ZChordViewMetrics::largeMetrics() : ZChordViewMetrics::defaultMetrics());
    pianoChordView_->setMetrics(large ? PianoDrawingMetrics::large() : PianoDrawingMetrics::regular());
    titleView_->setMetrics(large ? ChordEntryTitleView::Metrics::large() : ChordEntryTitleView::Metrics::regular());
    updateGeometry();
    layoutSubviews();
}

// Besides restyling the title, the stored flag decides whether handleEditGesture() passes a double
// click on.
void ChordEntryView::setSelected(bool selected) {
    assertMainThread("ChordEntryView::setSelected");
    isSelected_ = selected;
    titleView_->setSelected(selected);
    updateGeometry();
    layoutSubviews();
}

// The title's text depends on the hiding state, and its width feeds each frame, so the hint and
// the layout are renewed after the title has changed.
void ChordEntryView::setHidingState(ChordEntryTitleView::HidingState state) {
    assertMainThread("ChordEntryView::setHidingState");
    hidingState_ = state;
    titleView_->setHidingState(state);
    updateGeometry();
    layoutSubviews();
}

void ChordEntryView::setHidingOthers(bool hiding) {
    assertMainThread("ChordEntryView::setHidingOthers");
    isHidingOthers_ = hiding;
    titleView_->setHidingOthers(hiding);
    updateGeometry();
    layoutSubviews();
}

// No updateGeometry() here: sizeHint() asks frames() for a shift of 0, so moving the pin leaves
// the wanted size unchanged. Only the name display uses the shift.
void ChordEntryView::setPinShift(double shift) {
    if (shift == pinShift_) return;
    pinShift_ = shift;
    layoutSubviews();
}

void ChordEntryView::handleEditGesture(Tavrin::GestureRecognizer& recognizer) {
    // Only a selected chord is edited.
    if (recognizer.state() != Tavrin::GestureRecognizer::State::ended || !isSelected_) return;
    // The delegate is held weakly. If it is gone the request is dropped; otherwise the locked
    // pointer keeps it alive during the call.
    if (auto delegate = delegate_.lock()) delegate->chordEntryViewDidRequestEdit(*this);
}

// Computes the frames without moving any view, so it can serve sizes other than the current one.
// Only the name display reads size and pinShift; the diagrams keep their own sizes and start from
// the left.
ChordEntryView::Frames ChordEntryView::frames(QSizeF size, double pinShift) const {
    const QSizeF title = titleView_->sizeHint();
    Frames f;
    switch (chordDisplay_.kind()) {
        case ChordDisplay::Kind::name: {
            // The title across the view, the pin 4 below it and centred, the view ending at the pin.
            const double width = std::max(size.width(), title.width());
            // With a title 50 by 20 in a view 60 wide and a shift of 5, the title spans 60 and the
            // pin stands at x = 30 - 3 - 5 = 22, y = 24. A shift of 40 would give -13, which is
            // held at 0.
            f.title = QRectF(0, 0, width, title.height());
            f.diagram = QRectF(std::max(0.0, width / 2 - kPinWidth / 2 - pinShift), title.height() + 4, kPinWidth, 6);
            // The pin in the knockout box, its left edge 2 inside the box's.
            f.knockout = f.diagram.adjusted(2, 0, 0, 0);
            // Uses the title's own width, not the stretched one, so a wide view does not ask to
            // stay wide.
            f.fitting = QSizeF(title.width(), f.diagram.bottom());
            break;
        }
        case ChordDisplay::Kind::guitar: {
            // The title centred over the fret box (not the whole chord-box view), no side beyond the view.
            const Tavrin::Size box = guitarChordView_->intrinsicContentSize();
            const Rect body = guitarChordView_->bodyRect();
            // body is in the chord view's coordinates, hence the offsets by x and the title's
            // height. With body.midX() at 30, a title 80 wide pushes the diagram to x = 10 and
            // starts at 0 itself; a title 40 wide leaves the diagram at 0 and starts at 10.
            const double x = std::max(0.0, title.width() / 2 - body.midX());
            f.diagram = QRectF(x, title.height(), box.width, box.height);
            f.title = QRectF(x + body.midX() - title.width() / 2, 0, title.width(), title.height());
            // The knockout box over the fret box, 2 beyond its right edge.
            f.knockout = QRectF(x + body.minX(), title.height() + body.minY(), body.width() + 2, body.height());
            f.fitting = QSizeF(std::max(f.diagram.right(), f.title.right()), f.diagram.bottom());
            break;
        }
        case ChordDisplay::Kind::simplePiano: {
            // The title centred over the piano, 2 above it; at least 8 on either side of the piano.
            const Tavrin::Size piano = pianoChordView_->intrinsicContentSize();
            // For a piano 40 wide, a title 30 wide gives x = 8, the title at 13 and a fitting
            // width of 56. A title 80 wide gives x = 20, the title at 0 and a fitting width of 80.
            const double x = std::max(8.0, title.width() / 2 - piano.width / 2);
            f.diagram = QRectF(x, title.height() + 2, piano.width, piano.height);
            f.title = QRectF(x + piano.width / 2 - title.width() / 2, 0, title.width(), title.height());
            f.knockout = f.diagram.adjusted(2, 0, 0, 0);
            f.fitting = QSizeF(std::max(f.diagram.right() + 8, f.title.right()), f.diagram.bottom());
            break;
        }
    }
    return f;
}

// Width 0 lets the title's own width decide. Rounding up keeps a fractional size from cutting off
// the last pixel.
QSize ChordEntryView::sizeHint() const {
    const QSizeF fitting = frames(QSizeF(0, 0), 0).fitting;
    return QSize(int(std::ceil(fitting.width())), int(std::ceil(fitting.height())));
}

// Works from sizeHint(), not the current size, so stretching the view does not change it. Only the
// horizontal extent is tight: a title 60 wide with text 36 wide over a pin gives 12 to 48, while
// the height is that of the whole hint.
QRectF ChordEntryView::drawnRect() const {
    const QSize size = sizeHint();
    const Frames f = frames(QSizeF(size), 0);
    const double text = titleView_->textWidth();
    QRectF drawn(f.title.center().x() - text / 2, 0, text, f.title.height());
    QRectF diagram = f.diagram;
    if (chordDisplay_.kind() == ChordDisplay::Kind::guitar) {
        // The ink replaces the chord view's full frame, which may have blank margins; it is moved
        // from that view's coordinates into the entry's.
        const Rect ink = guitarChordView_->drawnRect();
        diagram = QRectF(f.diagram.x() + ink.minX(), f.diagram.y() + ink.minY(), ink.width(), ink.height());
    }
    drawn = drawn.united(diagram).united(f.knockout);
    return QRectF(drawn.left(), 0, drawn.width(), size.height());
}

void ChordEntryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void ChordEntryView::layoutSubviews() {
    // QWidget::size() is spelled out because size() in this class returns the ChordSize and hides
    // it.
    const Frames f = frames(QSizeF(QWidget::size()), pinShift_);
    titleView_->setGeometry(rounded(f.title));
    knockoutBox_->setGeometry(rounded(f.knockout));
    // Only the part on show is placed; the others get their frame when setChordDisplay() brings
    // them back and lays out.
    switch (chordDisplay_.kind()) {
        case ChordDisplay::Kind::name: calloutView_->setGeometry(rounded(f.diagram)); break;
        case ChordDisplay::Kind::guitar: guitarChordView_->setGeometry(rounded(f.diagram)); break;
        case ChordDisplay::Kind::simplePiano: pianoChordView_->setGeometry(rounded(f.diagram)); break;
    }
}

// ---------------------------------------------------------------------------

CompactChordEntryView::Metrics CompactChordEntryView::Metrics::forSize(ChordSize size, const ChordDisplay& display) {
    // The pin takes the place of the diagram, so its height follows the kind and size of the
    // display. The regular values equal those of label(), guitar() and piano().
    const bool large = size == ChordSize::large;
    switch (display.kind()) {
        case ChordDisplay::Kind::name: return {4, large ? 9.0 : 6.0};
        case ChordDisplay::Kind::guitar: return {1, large ? 73.0 : 40.0};
        case ChordDisplay::Kind::simplePiano: return {2, large ? 42.0 : 23.0};
    }
    // Reached only for a kind outside the three cases, where the function must still return a
    // value.
    return label();
}

// The given metrics hold until setChordDisplay() or a change of size replaces them with those of
// forSize().
CompactChordEntryView::CompactChordEntryView(Metrics metrics, QWidget* parent)
    : QWidget(parent), chordDisplay_(ChordDisplay::name(chordC())), metrics_(metrics) {
    assertMainThread("CompactChordEntryView");
    titleView_ = new ChordEntryTitleView(ChordEntryTitleView::Metrics::compact());
    calloutView_ = new ChordEntryCalloutView(QRect(), this);
    titleView_->setParent(this);
    editGestureRecognizer_ = new Tavrin::ClickGestureRecognizer(
        [this](Tavrin::GestureRecognizer& recognizer) { handleEditGesture(recognizer); }, 2);
    knockoutBox_ = makeKnockoutBox(this);
    // The box was created last and would cover the pin, so it is moved beneath it.
    knockoutBox_->stackUnder(calloutView_);
    editGestureRecognizer_->attach(this);
    // Always listening: the first click of a double click on a chord not yet
    // selected selects it, the second asks for its editor.
    layoutSubviews();
}

// The title, pin and knockout box remain children throughout, so QWidget deletes them and nothing
// is left to do here.
CompactChordEntryView::~CompactChordEntryView() = default;

void CompactChordEntryView::setChordDisplay(const ChordDisplay& display) {
    assertMainThread("CompactChordEntryView::setChordDisplay");
    chordDisplay_ = display;
    titleView_->setChord(display.chord());
    // Comes after the title has its chord, because setMetrics() lays out from the title's size. It
    // also replaces metrics set by hand.
    setMetrics(Metrics::forSize(size_, display));
}

void CompactChordEntryView::setMetrics(const Metrics& metrics) {
    assertMainThread("CompactChordEntryView::setMetrics");
    metrics_ = metrics;
    updateGeometry();
    layoutSubviews();
}

void CompactChordEntryView::setSize(ChordSize size) {
    assertMainThread("CompactChordEntryView::setSize");
    if (size == size_) return;
    size_ = size;
    // The title is one step smaller than in ChordEntryView: regular for a large entry, compact for
    // a regular one.
    titleView_->setMetrics(size == ChordSize::large ? ChordEntryTitleView::Metrics::regular()
                                                    : ChordEntryTitleView::Metrics::compact());
    setMetrics(Metrics::forSize(size, chordDisplay_));
}

void CompactChordEntryView::setSelected(bool selected) {
    assertMainThread("CompactChordEntryView::setSelected");
    isSelected_ = selected;
    titleView_->setSelected(selected);
    updateGeometry();
    layoutSubviews();
}

void CompactChordEntryView::setHidingOthers(bool hiding) {
    assertMainThread("CompactChordEntryView::setHidingOthers");
    isHidingOthers_ = hiding;
    titleView_->setHidingOthers(hiding);
    updateGeometry();
    layoutSubviews();
}

void CompactChordEntryView::setPinShift(double shift) {
    if (shift == pinShift_) return;
    pinShift_ = shift;
    layoutSubviews();
}

void CompactChordEntryView::handleEditGesture(Tavrin::GestureRecognizer& recognizer) {
    // Only a selected chord is edited.
    if (recognizer.state() != Tavrin::GestureRecognizer::State::ended || !isSelected_) return;
    if (auto delegate = delegate_.lock()) delegate->compactChordEntryViewDidRequestEdit(*this);
}

// The height adds up title, gap and pin: a title 20 high with label() metrics gives 20 + 4 + 6 =
// 30. The pin's shift plays no part.
QSize CompactChordEntryView::sizeHint() const {
    const QSize title = titleView_->sizeHint();
    return QSize(title.width(), int(std::ceil(title.height() + metrics_.titleBottomMargin + metrics_.calloutHeight)));
}

void CompactChordEntryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Centres the pin and then moves it left, but not past the view's edge: in a width of 50 it stands
// at 22, and a shift of 30 would give -8, so it stops at 0.
QRectF CompactChordEntryView::pinRect(double width, double pinShift) const {
    return QRectF(std::max(0.0, width / 2 - kPinWidth / 2 - pinShift),
                  titleView_->sizeHint().height() + metrics_.titleBottomMargin, kPinWidth, metrics_.calloutHeight);
}

QRectF CompactChordEntryView::drawnRect() const {
    const QSize size = sizeHint();
    const double W = size.width(), text = titleView_->textWidth();
    // The height of 1 is a filler: only the left edge and width of the union are used below.
    const QRectF drawn = QRectF(W / 2 - text / 2, 0, text, 1).united(pinRect(W, 0));
    return QRectF(drawn.left(), 0, drawn.width(), size.height());
}

void CompactChordEntryView::layoutSubviews() {
    // The title across the top, the pin centred below it, the view ending at the pin.
    const QSize title = titleView_->sizeHint();
    // In a view narrower than the title, the title keeps its full width and the pin stays centred
    // under it, not under the view.
    const double W = std::max(width(), title.width());
    titleView_->setGeometry(0, 0, int(W), title.height());
    const QRectF pin = pinRect(W, pinShift_);
    calloutView_->setGeometry(rounded(pin));
    knockoutBox_->setGeometry(rounded(pin.adjusted(2, 0, 0, 0)));
}

}  // namespace ZOLTChordDrawing
