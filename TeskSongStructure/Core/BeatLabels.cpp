/*
 * Turns a beat's position into the text it is counted with and writes those texts into a list of
 * beats. A sequence works out each label from the index alone, and an iterator walks it from zero.
 * The bar and beat fix-ups write to different items and read only the downbeat flags, so they can
 * run in either order.
 */
#include "TeskSongStructure/Core/BeatLabels.h"

#include "TeskSongStructure/Core/Hashing.h"

namespace TeskSongStructure {

// The quotient gives the number and the remainder picks the syllable: for sixteenths, n = 6 leaves
// 2 and gives "&", while n = 8 gives "3". `n` must not be negative, as the remainder indexes
// `rest`.
std::string BeatLabelSequence::label(std::int64_t n) const {
    switch (value_) {
        case BeatValue::quarter:
            return std::to_string(n + 1);
        case BeatValue::eighth:
            return n % 2 == 0 ? std::to_string(n / 2 + 1) : "&";
        case BeatValue::eighthTriplet: {
            static const char* const rest[] = {"&", "a"};
            return n % 3 == 0 ? std::to_string(n / 3 + 1) : rest[n % 3 - 1];
        }
        case BeatValue::sixteenth: {
            static const char* const rest[] = {"e", "&", "a"};
            return n % 4 == 0 ? std::to_string(n / 4 + 1) : rest[n % 4 - 1];
        }
    }
    return {};
}

std::string BeatLabelSequence::Iterator::next() { return BeatLabelSequence(value_).label(counter_++); }

const BeatLabelSequence::Provider BeatLabelSequence::quarterNoteBarProvider = [](std::int64_t) {
    return BeatLabelSequence(BeatValue::quarter);
};

const BeatLabelSequence::Provider BeatLabelSequence::eighthNoteBarProvider = [](std::int64_t beats) {
    const bool triplets = beats == 3 || beats == 6 || beats == 9 || beats == 12;
    return BeatLabelSequence(triplets ? BeatValue::eighthTriplet : BeatValue::eighth);
};

// The label is part of the hash, so an item must not be relabelled while it is a key in a hashed
// container.
std::size_t BeatItem::hashValue() const {
    Hasher hasher;
    hasher.combine(id);
    hasher.combine(std::string_view(label));
    hasher.combine(isDownbeat);
    return hasher.finalize();
}

void fixupBarLabels(std::vector<BeatItem>& items, const BeatLabelSequence& sequence) {
    auto labels = sequence.makeIterator();
    for (auto& item : items)
        if (item.isDownbeat) item.label = labels.next();
}

void fixupBeatLabels(std::vector<BeatItem>& items, const BeatLabelSequence::Provider& provider) {
    // Zero opens the span before the first downbeat. Downbeats at 2 and 6 among 9 items give 0, 2,
    // 6, 9: spans of 2, 4 and 3. A downbeat at 0 repeats the zero, and that empty span is skipped
    // below.
    std::vector<std::size_t> boundaries{0};
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].isDownbeat) boundaries.push_back(i);
    if (boundaries.size() == 1) {
        auto labels = provider(4).makeIterator();
        for (auto& item : items) item.label = labels.next();
        return;
    }
    boundaries.push_back(items.size());
    for (std::size_t b = 0; b + 1 < boundaries.size(); ++b) {
        const std::size_t start = boundaries[b], end = boundaries[b + 1];
        if (end <= start) continue;
        // The count includes the downbeat, whose label is drawn and dropped so that the next beat
        // goes on from it: quarters give 2, 3, 4 in a bar of four.
        auto labels = provider(std::int64_t(end - start)).makeIterator();
        std::size_t i = start;
        if (items[start].isDownbeat) {
            // The downbeat keeps its bar label.
            (void)labels.next();
            ++i;
        }
        for (; i < end; ++i) items[i].label = labels.next();
    }
}

void fixupBeatLabels(std::vector<BeatItem>& items, const BeatLabelSequence& sequence) {
    fixupBeatLabels(items, [sequence](std::int64_t) { return sequence; });
}

}  // namespace TeskSongStructure
