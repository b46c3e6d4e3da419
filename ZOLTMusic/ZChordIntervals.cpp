/*
 * Holds the chord qualities as constant data, with one lookup by stored identifier and one note
 * count. Slots a row leaves out become zeros or null pointers, which serve as the end marks of its
 * lists. A row that fills all six slots has no end mark, as with the names of records 10 and 39 or
 * the intervals of record 24, so a reader must also stop at the array's size.
 */
#include "ZOLTMusic/ZChordIntervals.h"

// The table is data: documents store the identifiers, so neither the order nor the
// numbers may change. Records 6 and 8 list the added fourth after the fifth on purpose
// (their characteristic note is the fourth), and record 23 repeats 11 in both
// required slots.
constexpr ZChordIntervals gChords[kChordIntervalsCount] = {
    {0, {7}, {}, "5", {"5"}},
    {1, {4, 7}, {4}, "", {"", "maj", "major"}},
    {2, {3, 7}, {3}, "m", {"m", "min", "minor"}},
    {3, {4, 8}, {4}, "+", {"+", "aug", "augmented"}},
    {4, {3, 6}, {3}, "°", {"-", "dim", "diminished", "o", "0"}},
    {5, {4, 7, 14}, {}, "add9", {"add9"}},
    {6, {4, 7, 5}, {}, "4", {"4"}},
    {7, {3, 7, 14}, {3}, "madd9", {"madd9", "miadd9", "minoradd9", "minadd9"}},
    {8, {3, 7, 5}, {3}, "m4", {"m4", "mi4", "min4", "minor4"}},
    {9, {3, 6, 9}, {6}, "°7", {"-7", "dim7", "diminished7", "o7", "07"}},
    {10, {3, 6, 10}, {6}, "m7(♭5)", {"m7(b5)", "halfdim7", "halfdiminished7", "min7(b5)", "mi7(b5)", "minor7(b5)"}},
    {11, {3, 7, 10}, {3}, "m7", {"m7", "minor7", "min7", "mi7"}},
    {12, {3, 7, 11}, {3}, "m(Maj7)", {"m(maj7)"}},
    {13, {4, 7, 10}, {4}, "7", {"7"}},
    {14, {4, 7, 11}, {4}, "Maj7", {"maj7", "ma7", "major7"}},
    {15, {4, 8, 10}, {8}, "7(♯5)", {"7(#5)", "+7", "aug7", "Augmented7"}},
    {16, {4, 8, 11}, {8}, "+Maj7", {"+Maj7", "maj7(#5)"}},
    {17, {3, 7, 10, 14}, {3}, "m9", {"m9", "minor9", "min9", "mi9"}},
    {18, {4, 7, 10, 14}, {4}, "9", {"9"}},
    {19, {4, 7, 11, 14}, {11}, "Maj9", {"maj9", "ma9"}},
    {20, {4, 8, 10, 14}, {10}, "+9", {"+9", "aug9", "augmented9"}},
    {21, {3, 7, 10, 14, 17}, {3, 10}, "m11", {"m11", "minor11", "min11", "mi11"}},
    {22, {4, 7, 10, 14, 17}, {4, 10}, "11", {"11"}},
    {23, {4, 7, 11, 14, 17}, {11, 11}, "Maj11", {"maj11"}},
    {24, {3, 7, 10, 14, 17, 21}, {3, 10}, "m13", {"m13", "mi13", "min13", "minor13"}},
    {25, {4, 7, 10, 14, 17, 21}, {4, 10}, "13", {"13"}},
    {26, {4, 7, 11, 14, 17, 21}, {4, 11}, "Maj13", {"maj13", "ma13", "major13"}},
    {27, {4, 6, 10}, {6}, "7(♭5)", {"7(b5)"}},
    {28, {4, 7, 10, 13}, {4, 10}, "7(♭9)", {"7(b9)"}},
    {29, {4, 8, 10, 13}, {4, 8}, "+7(♭9)", {"+7(b9)", "aug7(b9)", "Augmented7(b9)"}},
    {30, {3, 7, 10, 13}, {3, 10}, "m7(♭9)", {"m7(b9)", "min7(b9)", "mi7(b9)", "minor7(b9)"}},
    {31, {4, 7, 10, 15}, {4, 10}, "7(♯9)", {"7(#9)"}},
    {32, {4, 8, 10, 15}, {4, 8}, "+7(♯9)", {"+7(#9)", "aug7(#9)", "Augmented7(#9)"}},
    {33, {3, 7, 10, 15}, {3}, "m7(♯9)", {"m7(#9)", "min7(#9)", "mi7(#9)", "minor7(#9)"}},
    {34, {4, 7, 10, 14, 18, 21}, {10, 18}, "13(♯11)", {"13(#11)"}},
    {35, {2, 7}, {2}, "sus2", {"sus2", "suspended2"}},
    {36, {5, 7}, {5}, "sus4", {"sus4", "suspended4"}},
    {37, {4, 7, 9}, {4, 7}, "6", {"6"}},
    {38, {3, 7, 9}, {3, 7}, "m6", {"m6", "minor6", "mi6"}},
    {39, {3, 6, 11}, {3, 6}, "°Maj7", {"-Maj7", "-ma7", "-major7", "omaj7", "oma7", "omajor7"}},
    {40, {4, 7, 9, 14}, {9, 14}, "6add9", {"6add9", "6/9"}},
    {41, {5, 7, 10}, {5, 10}, "7sus4", {"7sus4"}},
    {42, {5, 7, 11}, {5, 11}, "maj7sus4", {"maj7sus4", "ma7sus4", "major7sus4"}},
    {43, {2, 7, 10}, {2, 10}, "7sus2", {"7sus2"}},
    {44, {2, 7, 11}, {2, 11}, "maj7sus2", {"maj7sus2", "ma7sus2", "major7sus2"}},
};

// Compares mID instead of indexing with the argument, so a number from a document cannot reach
// past the table: 44 finds the last record, 45 ends in null. The pointer refers to static data and
// must not be freed.
const ZChordIntervals* ZChordIntervalsWithID(std::uint32_t identifier) {
    for (const auto& record : gChords) {
        if (record.mID == identifier) return &record;
    }
    return nullptr;
}

std::uint32_t ZChordIntervalNoteCount(const ZChordIntervals* intervals) {
    // Null gives 0, a count no record can have, so a failed lookup can be passed straight in.
    if (!intervals) return 0;
    std::uint32_t count = 1;
    for (std::int32_t interval : intervals->mIntervals) {
        // Stops at the zero fill after a short list: record 0 holds only 7 and gives 2. Record 25
        // has six intervals and no zero, so the array bound ends the loop and the count is 7.
        if (interval == 0) break;
        ++count;
    }
    return count;
}
