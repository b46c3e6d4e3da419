/*
 * Keeps a storage's beats and downbeats as two lists and converts between frames and bar/beat
 * positions on them. The bar lookup guesses an index from the average bar length and walks to the
 * right bar; the beat lookup then scans on from that bar's downbeat, using the beat index stored
 * with it. The identifier lookups skip the guess and search the lists by halving. All of this
 * relies on both lists ascending by location and on each bar's index pointing into the current
 * beat list.
 */
#include "TeskFoundation/TeskBeatLocator.h"

#include <cmath>

#include "Platform/Log.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

std::uint64_t unsignedLocation(const std::shared_ptr<TeskBeatEntry>& beat) {
    return static_cast<std::uint64_t>(beat->location());
}

// The last element at or before the frame by the locator's binary search: none
// when there is none.
template <typename Elements, typename Location>
std::optional<std::size_t> lastAtOrBefore(const Elements& elements, std::uint64_t frame, Location location) {
    // Signed bounds let high reach −1 when every element lies after the frame. Elements at 10, 20,
    // 30 and frame 25: the probe at 20 moves low to 2, the probe at 30 moves high to 1, and index
    // 1 is the answer.
    std::int64_t low = 0;
    std::int64_t high = static_cast<std::int64_t>(elements.size()) - 1;
    while (low <= high) {
        const std::int64_t middle = low + (high - low) / 2;
        const std::uint64_t at = location(elements[std::size_t(middle)]);
        if (at == frame) return std::size_t(middle);
        if (at > frame) high = middle - 1;
        else low = middle + 1;
    }
    if (high < 0) return std::nullopt;
    return std::size_t(high);
}

}  // namespace

void TeskBeatLocator::updateWithNoteEntryStorage(const TeskNoteEntryStorage& storage) {
    beatEntries_.clear();
    // A negative location would become a huge unsigned number in the comparisons and break the
    // ascending order.
    for (const auto& beat : storage.beatEntriesFilteredByTimeSignature())
        if (beat->location() >= 0) beatEntries_.push_back(beat);
    barEntries_.clear();
    // The index counts within the filtered list, not within the storage's own beats.
    for (std::size_t i = 0; i < beatEntries_.size(); ++i)
        if (beatEntries_[i]->isDownbeat()) barEntries_.push_back(TeskBeatLocatorBarEntry::entryWithIndex(i, beatEntries_[i]));
    if (barEntries_.empty()) {
        averageSampleSpacing_ = 0;
        firstSample_ = 0;
        return;
    }
    // The last bar's location over the number of bars, as an integer division:
    // an overestimate towards the end of the song that the bar search corrects.
    averageSampleSpacing_ = double(std::uint64_t(barEntries_.back().location()) / barEntries_.size());
    firstSample_ = std::uint64_t(barEntries_.front().location());
}

std::uint64_t TeskBeatLocator::barIndexOfSample(std::uint64_t frame) const { return barIndexOfSample(frame, nullptr); }

std::uint64_t TeskBeatLocator::barIndexOfSample(std::uint64_t frame,
                                                std::optional<TeskBeatLocatorBarEntry>* barEntry) const {
    // Cleared first, so that the early returns below report no bar.
    if (barEntry) barEntry->reset();
    if (barEntries_.empty() || !(averageSampleSpacing_ > 0)) return 0;
    // Bars at 1000, 3000, 5000 give a spacing of 1666. Frame 4900 is estimated at 2.34, so bar 2;
    // that bar starts later, and the walk steps back to bar 1.
    const double estimate = std::nearbyint((double(frame) - double(firstSample_)) / averageSampleSpacing_);
    // A frame less than half a spacing before the first bar rounds to −0, which passes this test
    // and goes on with bar 0.
    if (estimate < 0) return 0;
    const auto last = std::int64_t(barEntries_.size()) - 1;
    // Compared as doubles first, because converting a double too large for the integer type is
    // undefined.
    std::int64_t e = estimate >= double(last) ? last : std::int64_t(estimate);
    auto startsAfter = [&](std::int64_t bar) { return std::uint64_t(barEntries_[std::size_t(bar)].location()) > frame; };
    if (startsAfter(e) && e > 0) {
        while (e > 0 && startsAfter(e)) --e;
    }
    while (e < last && !startsAfter(e + 1)) ++e;
    if (barEntry) *barEntry = barEntries_[std::size_t(e)];
    return std::uint64_t(e);
}

TeskBarBeatIndexPath TeskBeatLocator::barBeatIndexOfSample(std::uint64_t frame) const {
    std::optional<TeskBeatLocatorBarEntry> bar;
    const std::uint64_t b = barIndexOfSample(frame, &bar);
    if (!bar) return {b, 0};
    if (b + 1 < barEntries_.size() && std::uint64_t(barEntries_[b + 1].location()) < frame) {
        static const Platform::Logger log("com.quorvane.TeskFoundation", "TeskBeatLocator");
        log.error("{} : (ERROR) {}", "TeskBeatLocator", "Beat index outside of bar bounds");
        return {b, NSNotFound};
    }
    std::uint64_t i = bar->index();
    while (true) {
        // The scan stops one beat too far: with the downbeat at 4 and beat 7 the first after the
        // frame, the beat is 7 − 4 − 1 = 2.
        if (unsignedLocation(beatEntries_[i]) > frame) return {b, i - bar->index() - 1};  // −1 before the downbeat
        if (i + 1 >= beatEntries_.size()) return {b, i - bar->index()};
        ++i;
    }
}

std::uint64_t TeskBeatLocator::sampleOfBarBeatIndex(const TeskBarBeatIndexPath& path) const {
    if (beatEntries_.empty() || barEntries_.empty()) return 0;
    const std::uint64_t bar = std::min<std::uint64_t>(path.bar, barEntries_.size() - 1);
    // The wraparound makes a beat of −1 work: downbeat index 4 plus all ones gives 3, the beat
    // before the bar.
    std::uint64_t i = barEntries_[bar].index() + path.beat;  // modulo 2^64
    if (i >= beatEntries_.size()) i = beatEntries_.size() - 1;
    return unsignedLocation(beatEntries_[i]);
}

std::uint64_t TeskBeatLocator::closestBarBeatSampleToSample(std::uint64_t frame) const {
    if (beatEntries_.empty()) return frame;
    std::optional<std::size_t> position;
    if (!barEntries_.empty()) {
        const auto path = barBeatIndexOfSample(frame);
        const std::uint64_t i = barEntries_[std::size_t(path.bar)].index() + path.beat;
        // With the downbeat at index 0, a beat of −1 wraps to a huge index, fails the range test
        // and leaves the choice to the search below.
        if (path.beat != NSNotFound && i < beatEntries_.size()) position = std::size_t(i);
    }
    // Without a usable bar position: the beat at or before the frame, else the first.
    if (!position) position = lastAtOrBefore(beatEntries_, frame, unsignedLocation).value_or(0);
    const std::size_t i = *position;
    if (i + 1 >= beatEntries_.size()) return unsignedLocation(beatEntries_[i]);
    const std::uint64_t here = unsignedLocation(beatEntries_[i]);
    const std::uint64_t next = unsignedLocation(beatEntries_[i + 1]);
    if (frame <= here) return here;
    const std::uint64_t back = frame - here;
    // Guards the unsigned subtraction against wrapping when the next beat is not after the frame.
    const std::uint64_t forward = next > frame ? next - frame : 0;
    return back < forward ? here : next;
}

std::optional<std::uint64_t> TeskBeatLocator::beatIdentifierForSample(std::uint64_t frame) const {
    auto i = lastAtOrBefore(beatEntries_, frame, unsignedLocation);
    if (!i) return std::nullopt;
    return beatEntries_[*i]->eventId();
}

// Searches the bars directly, so a frame before the first bar gives none, where barIndexOfSample
// would answer bar 0.
std::optional<std::uint64_t> TeskBeatLocator::barIdentifierForSample(std::uint64_t frame) const {
    auto i = lastAtOrBefore(barEntries_, frame,
                            [](const TeskBeatLocatorBarEntry& bar) { return std::uint64_t(bar.location()); });
    if (!i) return std::nullopt;
    return barEntries_[*i].eventId();
}
