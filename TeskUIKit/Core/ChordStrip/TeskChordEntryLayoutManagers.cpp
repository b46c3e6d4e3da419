/*
 * Answers a collection layout's questions about where each chord item lies, how large it is and
 * what it shows. The base class combines the viewport's mapping, the data source's locations and
 * the sizers or metrics, while a subclass supplies only the display of one entry. The data source,
 * viewport and delegate are held weakly and locked anew for each question. A missing viewport or
 * source gives neutral positions and widths, but a display asked without a data source stops the
 * program.
 */
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryLayoutManagers.h"

#include "Platform/Assert.h"

using ZOLTChordDrawing::ChordDisplay;
using ZOLTChordDrawing::ChordSize;

// Both sets of metrics are fetched once for the mode, so a change of chord size only switches
// between them.
TeskChordEntryLayoutManager::TeskChordEntryLayoutManager(ChordDisplay::Kind kind)
    : layout_(std::make_shared<TeskChordEntryCollectionViewLayout>()),
      regularMetrics_(TeskChordEntryLayoutMetrics::metrics(kind, ChordSize::regular)),
      largeMetrics_(TeskChordEntryLayoutMetrics::metrics(kind, ChordSize::large)) {}

ChordSize TeskChordEntryLayoutManager::chordSize() {
    auto d = delegate.lock();
    return d ? d->chordSize(*this) : ChordSize::regular;
}

const TeskChordEntryLayoutMetrics& TeskChordEntryLayoutManager::currentMetrics() {
    // Any size other than regular gets the large metrics.
    return chordSize() != ChordSize::regular ? largeMetrics_ : regularMetrics_;
}

// Callers must keep the returned pointer while they use an entry, because chordEntry() returns a
// reference into the source's own list.
std::shared_ptr<TeskChordEntryContainerDataSource> TeskChordEntryLayoutManager::requireDataSource() const {
    auto source = dataSource.lock();
    if (!source) PLATFORM_FATAL("A chord strip layout manager was asked for a chord without a data source");
    return source;
}

double TeskChordEntryLayoutManager::contentWidth(TeskChordEntryCollectionViewLayout&) {
    auto viewport = viewportManager.lock();
    return viewport ? viewport->lastSamplePoint() : 0;
}

// The size depends on what the item shows, so measuring builds the chord's display and needs a
// data source. Without a sizer the estimate is returned and no display is made.
Tavrin::Size TeskChordEntryLayoutManager::fullSize(std::size_t item, TeskChordEntryCollectionViewLayout&) {
    if (!sizer) return currentMetrics().estimatedItemSize;
    return sizer->size(chordDisplay(item), chordSize());
}

Tavrin::Size TeskChordEntryLayoutManager::compactSize(std::size_t item, TeskChordEntryCollectionViewLayout&) {
    if (!compactSizer) return currentMetrics().estimatedCompactItemSize;
    return compactSizer->size(chordDisplay(item), chordSize());
}

double TeskChordEntryLayoutManager::xPosition(std::size_t item, TeskChordEntryCollectionViewLayout&) {
    auto source = dataSource.lock();
    auto viewport = viewportManager.lock();
    // With either one missing, every item lands at 0. With both present, an index beyond the list
    // throws in location().
    if (!source || !viewport) return 0;
    return viewport->pointFromSample(source->location(item));
}

std::vector<ChordItemLayout::Item> TeskChordEntryLayoutManager::items(std::size_t count,
                                                                    TeskChordEntryCollectionViewLayout& layout) {
    // The size comes from the user's settings and each display from the song's
    // chord shapes: asked for each of the five answers of every chord, a song
    // of many chords waited seconds for its strip.
    const ChordSize size = chordSize();
    // The same choice as currentMetrics(), made from the size already read so that the delegate
    // isn't asked again and the whole batch shares one size.
    const auto& metrics = size != ChordSize::regular ? largeMetrics_ : regularMetrics_;
    std::vector<ChordItemLayout::Item> items;
    items.reserve(count);
    // count must not exceed the data source's chords, since chordEntry() throws beyond them.
    // Unlike fullSize(), this needs a data source even without sizers, because each item carries
    // its display.
    for (std::size_t i = 0; i < count; ++i) {
        ChordItemLayout::Item item;
        item.xPosition = xPosition(i, layout);
        // Set before the two sizes, as both sizers measure this display.
        item.chordDisplay = chordDisplay(i);
        item.chordSize = size;
        item.fullSize = sizer ? sizer->size(item.chordDisplay, size) : metrics.estimatedItemSize;
        item.compactSize = compactSizer ? compactSizer->size(item.chordDisplay, size) : metrics.estimatedCompactItemSize;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<std::size_t> TeskChordEntryLayoutManager::itemIndexes(const Tavrin::Rect& rect,
                                                                  TeskChordEntryCollectionViewLayout&) {
    auto source = dataSource.lock();
    auto viewport = viewportManager.lock();
    if (!source || !viewport) return {};
    // Selects by the chord's own location, with both edges included, not by the item's drawn
    // frame: an item whose chord lies just left of the rectangle is left out even if its drawing
    // reaches inside.
    return source->itemIndexes(viewport->sampleFromPoint(rect.minX()), viewport->sampleFromPoint(rect.maxX()));
}

namespace {

// Connects a finished manager to its layout, which can't be done in the constructor because no
// shared_ptr owns the manager there. The layout holds its delegate weakly, so the manager owning
// the layout makes no ownership cycle.
template <class Manager>
std::shared_ptr<Manager> installed(std::shared_ptr<Manager> manager) {
    manager->layout()->delegate = manager;
    return manager;
}

// The entry's chord as the user reads it.
ZChord shownChord(const TeskChordEntryContainerDataSource& source, const TeskChordEntry& entry) {
    // Every display mode is built from a chord, so an entry without one has nothing to fall back
    // on.
    if (!entry.chord()) PLATFORM_FATAL("A chord entry of the strip has no chord");
    return source.chordManager()->transposedChordForDisplay(*entry.chord());
}

}  // namespace

std::shared_ptr<TeskGuitarChordEntryLayoutManager> TeskGuitarChordEntryLayoutManager::make() {
    // The constructor is private, which rules out std::make_shared; the same holds for the other
    // two managers.
    return installed(std::shared_ptr<TeskGuitarChordEntryLayoutManager>(new TeskGuitarChordEntryLayoutManager()));
}

ChordDisplay TeskGuitarChordEntryLayoutManager::chordDisplay(std::size_t item) {
    auto source = requireDataSource();
    const auto& entry = source->chordEntry(item);
    // The shape is looked up by the entry, not by the transposed chord that gives the name. An
    // entry without a shape gets a default-constructed one, so the item still has a display.
    return ChordDisplay::guitar(shownChord(*source, *entry),
                                source->chordManager()->shapeForChordEntry(*entry).value_or(ZOLTChordShape()),
                                source->leftHandedChords());
}

std::shared_ptr<TeskSimplePianoChordEntryLayoutManager> TeskSimplePianoChordEntryLayoutManager::make() {
    return installed(
        std::shared_ptr<TeskSimplePianoChordEntryLayoutManager>(new TeskSimplePianoChordEntryLayoutManager()));
}

ChordDisplay TeskSimplePianoChordEntryLayoutManager::chordDisplay(std::size_t item) {
    auto source = requireDataSource();
    const auto& entry = source->chordEntry(item);
    // The name comes from the transposed chord, while the key mask is worked out from the entry
    // through the chord manager. Left-handedness plays no part in this display.
    return ChordDisplay::simplePiano(shownChord(*source, *entry),
                                     pianoKeyMaskForChordEntry(*source->chordManager(), *entry));
}

std::shared_ptr<TeskLabelOnlyChordEntryLayoutManager> TeskLabelOnlyChordEntryLayoutManager::make() {
    return installed(std::shared_ptr<TeskLabelOnlyChordEntryLayoutManager>(new TeskLabelOnlyChordEntryLayoutManager()));
}

ChordDisplay TeskLabelOnlyChordEntryLayoutManager::chordDisplay(std::size_t item) {
    auto source = requireDataSource();
    // Needs neither a shape nor a key mask, only the transposed chord. The source stays locked
    // until the display is built.
    return ChordDisplay::name(shownChord(*source, *source->chordEntry(item)));
}
