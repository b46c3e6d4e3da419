/*
 * Holds the chord sheet as a tree of sections, bars and chords and cuts a section's bars into
 * lines. A push goes through replace, which resolves identifiers against the pushed arrays, builds
 * new models beside the old tree and swaps them in with one notification. Selection is a flag on
 * each bar and chord, so selecting walks the whole tree, setting or clearing as it goes. Selection
 * changes at once, while client requests wait on the main queue. The layout functions at the end
 * share one helper and do not touch the model.
 */
#include "TeskSongStructure/Core/ChordsModels.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "Platform/Dispatch.h"
#include "ZOLTChordDrawing/Core/Layout/LinesOfBarsLayout.h"

namespace TeskSongStructure {

ChordModel::ChordModel(std::uint64_t id, std::string title, ZOLTChordDrawing::ChordDisplay display, bool isSelected)
    : id_(id), title_(std::move(title)), display_(std::move(display)), isSelected_(isSelected) {}

BarOfChordsModel::BarOfChordsModel(std::uint64_t id, std::string title, bool needsLeadingSpacer, bool isSelected,
                                   Chords chords)
    : id_(id), title_(std::move(title)), needsLeadingSpacer_(needsLeadingSpacer), isSelected_(isSelected),
      chords_(std::move(chords)) {}

SectionOfBarsModel::SectionOfBarsModel(std::uint64_t id, std::string title, Color color, Bars bars)
    : id_(id), title_(std::move(title)), color_(color), bars_(std::move(bars)) {}

std::shared_ptr<BarOfChordsModel> SectionOfBarsModel::bar(std::uint64_t id) const {
    // The first match in bar order is returned, and callers test for null as isBarSelected does.
    for (const auto& b : bars_)
        if (b->id() == id) return b;
    return nullptr;
}

// ---- ChordsModel -----------------------------------------------------------------------------

std::shared_ptr<ChordsModel> ChordsModel::make(const DependencyValues& scope) {
    // The constructor is private, out of reach of std::make_shared, hence the plain new. Owning
    // the model by shared_ptr from the start is also what lets shared_from_this work in the queued
    // requests below.
    return std::shared_ptr<ChordsModel>(new ChordsModel(scope.chordsClientValue()));
}

void ChordsModel::setPlaybackActive(bool active) {
    if (active == isPlaybackActive_) return;
    // The number must be the one the getter passes to access: 0 for playback, 1 for size, 2 for
    // sections. The notice goes out before the assignment, while the field still holds its old
    // value.
    registrar_.willSet(0);
    isPlaybackActive_ = active;
}

void ChordsModel::setSize(ZOLTChordDrawing::ChordSize size) {
    if (size == size_) return;
    registrar_.willSet(1);
    size_ = size;
}

void ChordsModel::replace(const std::vector<BarItem>& bars, const std::vector<ChordItem>& chords,
                          const std::vector<ChordSection>& sections) {
    // Lookup tables only; the first item of a repeated identifier wins.
    std::unordered_map<std::uint64_t, const BarItem*> barIndex;
    // The tables point into the caller's vectors, which stay unchanged during this call. emplace
    // leaves an existing key alone.
    for (const auto& bar : bars) barIndex.emplace(bar.id, &bar);
    std::unordered_map<std::uint64_t, const ChordItem*> chordIndex;
    for (const auto& chord : chords) chordIndex.emplace(chord.id, &chord);

    // The selection of the tree being replaced, by identifier.
    std::unordered_map<std::uint64_t, bool> barWasSelected, chordWasSelected;
    // These flags must be gathered before sections_ is replaced. Where a bar or chord appears more
    // than once, its first copy counts; selectBar and selectChord give all copies the same flag.
    for (const auto& section : sections_)
        for (const auto& bar : section->bars()) {
            barWasSelected.emplace(bar->id(), bar->isSelected());
            for (const auto& chord : bar->chords()) chordWasSelected.emplace(chord->id(), chord->isSelected());
        }

    Sections built;
    built.reserve(sections.size());
    for (const auto& section : sections) {
        SectionOfBarsModel::Bars barModels;
        for (std::uint64_t barID : section.bars) {
            auto found = barIndex.find(barID);
            // An identifier without a value is skipped, and each mention makes its own model. A
            // section listing 7, 9, 7 with no bar 9 pushed gets two separate models of bar 7.
            if (found == barIndex.end()) continue;
            const BarItem& item = *found->second;
            // Only the first slot decides this, and the empty test must come before front().
            // Content of spacer, chord 5, spacer, chord 6 gives true and two chord models, since
            // the loop below passes over spacers.
            const bool leadingSpacer = !item.content.empty() && item.content.front().kind == BarItem::Content::Kind::spacer;
            BarOfChordsModel::Chords chordModels;
            for (const auto& slot : item.content) {
                if (slot.kind != BarItem::Content::Kind::chord) continue;
                auto chord = chordIndex.find(slot.chordID);
                if (chord == chordIndex.end()) continue;
                // A chord the old tree did not have starts unselected.
                const auto was = chordWasSelected.find(slot.chordID);
                chordModels.push_back(std::make_shared<ChordModel>(chord->second->id, chord->second->title(),
                                                                   chord->second->display,
                                                                   was != chordWasSelected.end() && was->second));
            }
            const auto selected = barWasSelected.find(item.id);
            barModels.push_back(std::make_shared<BarOfChordsModel>(item.id, item.label, leadingSpacer,
                                                                   selected != barWasSelected.end() && selected->second,
                                                                   std::move(chordModels)));
        }
        // A section is kept even when none of its bars were found, so the tree has one section per
        // pushed section, in the same order.
        built.push_back(
            std::make_shared<SectionOfBarsModel>(section.id, section.title, section.color, std::move(barModels)));
    }
    // Observers are told once, when the new tree is complete, so sections_ is never half built.
    // There is no equality test: a push of identical values still notifies. Whoever holds a model
    // of the old tree keeps it alive, but later selections no longer reach it.
    registrar_.willSet(2);
    sections_ = std::move(built);
}

void ChordsModel::selectBar(std::uint64_t barID) {
    // One pass both selects and clears, so an identifier no bar has leaves no bar selected. Chord
    // flags are not touched.
    for (const auto& section : sections_)
        for (const auto& bar : section->bars()) bar->setSelected(bar->id() == barID);
}

void ChordsModel::selectChord(std::uint64_t chordID) {
    for (const auto& section : sections_)
        for (const auto& bar : section->bars())
            for (const auto& chord : bar->chords()) chord->setSelected(chord->id() == chordID);
}

void ChordsModel::deselectAllChords() {
    for (const auto& section : sections_)
        for (const auto& bar : section->bars())
            for (const auto& chord : bar->chords()) chord->setSelected(false);
}

bool ChordsModel::isBarSelected(std::uint64_t barID) const {
    for (const auto& section : sections_)
        if (auto bar = section->bar(barID)) return bar->isSelected();
    return false;
}

void ChordsModel::seekToBar(std::uint64_t barID, Done done) {
    // An empty callback becomes one that does nothing, so the client is handed something it can
    // call.
    if (!done) done = [] {};
    // The captured self keeps the model and its client alive until the block has run.
    Platform::mainQueue().async([self = shared_from_this(), barID, done] { self->client_.seekToBar(barID, done); });
}

void ChordsModel::auditionAndSeekToChord(std::uint64_t chordID, Done done) {
    if (!done) done = [] {};
    Platform::mainQueue().async([self = shared_from_this(), chordID, done] {
        // The seek starts only when the client reports the audition done. The inner callback holds
        // its own self because the outer block may be gone by then.
        self->client_.auditionChord(chordID, [self, chordID, done] { self->client_.seekToChord(chordID, done); });
    });
}

void ChordsModel::editChord(std::uint64_t chordID, Completion<std::uint64_t> done) {
    Platform::mainQueue().async([self = shared_from_this(), chordID, done] {
        // Success and failure are passed on alike. The test for an empty callback sits in this
        // wrapper, so the client gets a callable here too.
        self->client_.presentChordEditor(chordID, [done](Platform::Result<std::uint64_t> result) {
            if (done) done(std::move(result));
        });
    });
}

void ChordsModel::scrollToBar(std::uint64_t barID, Done done) {
    if (!done) done = [] {};
    Platform::mainQueue().async([self = shared_from_this(), barID, done] { self->client_.scrollToBar(barID, done); });
}

void ChordsModel::scrollToBeginning(Done done) {
    if (!done) done = [] {};
    Platform::mainQueue().async([self = shared_from_this(), done] { self->client_.scrollToTop(done); });
}

void ChordsModel::reflectPlaying(std::uint64_t barID, std::uint64_t chordID) {
    selectChord(chordID);
    selectBar(barID);
    // Playback is tested now, not when the queued scroll runs. Reading the field directly, not
    // through its getter, records no access for observers.
    if (isPlaybackActive_) scrollToBar(barID);
}

void ChordsModel::reflectSeekToBeginning() { scrollToBeginning(); }

void ChordsModel::selectBarAction(std::uint64_t barID) {
    // Clearing the chords makes the tapped bar the whole selection: with bar 3 and chord 8
    // selected, a tap on bar 4 leaves only bar 4.
    deselectAllChords();
    selectBar(barID);
    seekToBar(barID);
}

void ChordsModel::selectChordAction(std::uint64_t chordID) {
    // The bar selection stays as it was, unlike the chord selection in selectBarAction.
    selectChord(chordID);
    auditionAndSeekToChord(chordID);
}

void ChordsModel::presentChordEditorAction(std::uint64_t chordID) {
    if (isPlaybackActive_) return;
    // The answer and any failure are dropped.
    editChord(chordID);
}

// ---- layout ----------------------------------------------------------------------------------

std::string_view rawValue(BarsOfChordsStrategy strategy) {
    switch (strategy) {
        case BarsOfChordsStrategy::wrapped: return "Wrapped";
        case BarsOfChordsStrategy::justified: return "Justified";
        case BarsOfChordsStrategy::subdivided: return "Subdivided";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "Wrapped";
}

std::optional<BarsOfChordsStrategy> barsOfChordsStrategyFromRawValue(std::string_view text) {
    // Comparing through rawValue keeps both directions in step. A new strategy must be added to
    // the array as well as the switch, or its text is not recognized.
    for (auto strategy : allBarsOfChordsStrategies)
        if (rawValue(strategy) == text) return strategy;
    return std::nullopt;
}

BarsOfChordsStrategy barsOfChordsStrategy(const std::optional<std::string>& stored) {
    if (!stored) return BarsOfChordsStrategy::wrapped;
    // A stored "Justified" gives justified, while "justified" matches nothing and gives wrapped.
    return barsOfChordsStrategyFromRawValue(*stored).value_or(BarsOfChordsStrategy::wrapped);
}

namespace {
using Lines = std::vector<std::vector<BarsOfChordsLayout::Placed>>;
Lines layOut(BarsOfChordsStrategy strategy, const std::function<ZOLTChordDrawing::Size(std::size_t)>& idealSize,
             std::size_t count, ZOLTChordDrawing::Point origin, std::optional<double> proposedWidth) {
    using Layout = ZOLTChordDrawing::LinesOfBarsLayout<std::size_t>;
    // The fitter refers to the caller's idealSize, which is valid because the layout lives only
    // within this call.
    Layout layout(ZOLTChordDrawing::Fitter<std::size_t>{[&](const std::size_t& i) { return idealSize(i); }});
    std::vector<std::size_t> indices(count);
    // Bars are represented by their positions, 0 to count - 1, so the index in each placed pair
    // leads back to the caller's bar.
    for (std::size_t i = 0; i < count; ++i) indices[i] = i;
    Layout::LinePolicy policy;
    // Each strategy needs a case here; without one the default-constructed policy would be passed
    // on.
    switch (strategy) {
        case BarsOfChordsStrategy::wrapped: policy = layout.wrapped(); break;
        case BarsOfChordsStrategy::justified: policy = layout.justified(); break;
        case BarsOfChordsStrategy::subdivided: policy = layout.subdivided(); break;
    }
    return layout.layoutRectsForSubviews(std::span<const std::size_t>(indices), origin, policy, proposedWidth);
}
}  // namespace

std::vector<std::vector<BarsOfChordsLayout::Placed>> BarsOfChordsLayout::lines(
    const std::vector<ZOLTChordDrawing::Size>& idealSizes, ZOLTChordDrawing::Point origin,
    std::optional<double> proposedWidth) const {
    // The unchecked access holds because the count passed is the vector's own size.
    return layOut(strategy, [&](std::size_t i) { return idealSizes[i]; }, idealSizes.size(), origin, proposedWidth);
}

ZOLTChordDrawing::Size BarsOfChordsLayout::sizeThatFits(
    const std::function<ZOLTChordDrawing::Size(std::size_t)>& idealSize, std::size_t count,
    std::optional<double> proposedWidth) const {
    // Only an exact zero ends here; an absent width is still laid out.
    if (proposedWidth && *proposedWidth == 0) return {};
    std::optional<ZOLTChordDrawing::Rect> total;
    for (const auto& line : layOut(strategy, idealSize, count, {0, 0}, proposedWidth)) {
        for (const auto& [index, r] : line) {
            // The first rectangle seeds the union. Starting from an empty one at (0, 0) would
            // stretch the result to the origin even if no bar lay there.
            if (!total) {
                total = r;
                continue;
            }
            // With x, y, width and height, (0, 0, 50, 20) joined with (50, 0, 70, 30) has its far
            // edges at 120 and 30, giving 120 × 30.
            const double x0 = std::min(total->minX(), r.minX()), y0 = std::min(total->minY(), r.minY());
            total = ZOLTChordDrawing::Rect(x0, y0, std::max(total->maxX(), r.maxX()) - x0,
                                           std::max(total->maxY(), r.maxY()) - y0);
        }
    }
    return total ? total->size : ZOLTChordDrawing::Size{};
}

}  // namespace TeskSongStructure
