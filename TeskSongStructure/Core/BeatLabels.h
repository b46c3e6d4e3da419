#pragma once

// The labels musicians count a bar with ("1", "&", "2", "e", "a", ...), and the
// fix-ups that write them into an ordered list of beats: the downbeats get
// running bar labels, the other beats count again from the start of each bar.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TeskSongStructure {

enum class BeatValue { quarter, eighth, eighthTriplet, sixteenth };

// An endless sequence of labels for one note value.
class BeatLabelSequence {
public:
    explicit BeatLabelSequence(BeatValue value) : value_(value) {}
    BeatValue value() const { return value_; }

    // The label of beat n (from 0); the count does not wrap at a bar's length.
    std::string label(std::int64_t n) const;

    // Yields label(0), label(1), ... and never ends.
    class Iterator {
    public:
        explicit Iterator(BeatValue value) : value_(value) {}
        std::string next();

    private:
        BeatValue value_;
        std::int64_t counter_ = 0;
    };
    Iterator makeIterator() const { return Iterator(value_); }

    using Provider = std::function<BeatLabelSequence(std::int64_t beatsInBar)>;
    // Always quarters.
    static const Provider quarterNoteBarProvider;
    // Eighth triplets for bars of 3, 6, 9 or 12 beats, eighths otherwise.
    static const Provider eighthNoteBarProvider;

    friend bool operator==(const BeatLabelSequence&, const BeatLabelSequence&) = default;

private:
    BeatValue value_;
};

struct BeatItem {
    std::uint64_t id = 0;
    std::string label;
    bool isDownbeat = false;

    std::size_t hashValue() const;
    friend bool operator==(const BeatItem&, const BeatItem&) = default;
};

// Labels the downbeats with the sequence's labels in order; other items stay.
void fixupBarLabels(std::vector<BeatItem>& items, const BeatLabelSequence& sequence);
// Labels the beats that are not downbeats, counting again from each bar's start;
// beats before the first downbeat count as a bar of their own. Without any
// downbeat the provider is asked once, for 4 beats, and labels every item.
void fixupBeatLabels(std::vector<BeatItem>& items, const BeatLabelSequence::Provider& provider);
void fixupBeatLabels(std::vector<BeatItem>& items, const BeatLabelSequence& sequence);

}  // namespace TeskSongStructure

template <>
struct std::hash<TeskSongStructure::BeatItem> {
    std::size_t operator()(const TeskSongStructure::BeatItem& v) const { return v.hashValue(); }
};
