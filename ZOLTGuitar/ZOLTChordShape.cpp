/*
 * Turns fret numbers into chord shapes and derives their notes, reach, hash and file form. A fret
 * string is split and reversed, so that its last piece becomes string 0; the lowest fret that is
 * not muted becomes the base fret, and the others are stored relative to it. The indicators are
 * then inserted in order, fingers along the base fret are merged into a barre, and the finished
 * shape is scored. The barre search, equality and hash all depend on mIndicators staying sorted by
 * string and then fret.
 */
#include "ZOLTGuitar/ZOLTChordShape.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "Platform/Log.h"
#include "ZOLTGuitar/ZOLTChordShapeScorer.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"
#include "ZOLTMusic/ZOLTHasher.h"

namespace {

// Built on first use, so it can be called even while other statics are being initialised.
const Platform::Logger& consoleLog() {
    static const Platform::Logger log("ZOLTGuitar", "chordShape");
    return log;
}

}  // namespace

// MARK: - ZOLTFretIndicator

int ZOLTFretIndicator::compare(const ZOLTFretIndicator& other) const {
    // Orders by string, then fret. Kind and end string are left out, so a barre and a plain finger
    // at the same place tie here although isEqualToFretIndicator() tells them apart.
    if (mString != other.mString) return mString < other.mString ? -1 : 1;
    if (mFret != other.mFret) return mFret < other.mFret ? -1 : 1;
    return 0;
}

bool ZOLTFretIndicator::isEqualToFretIndicator(const ZOLTFretIndicator& other) const {
    if (mKind != other.mKind || mFret != other.mFret || mString != other.mString) return false;
    // The end string has a meaning only for a barre, so it is not compared for the other kinds.
    return mKind != Kind::barre || mEndString == other.mEndString;
}

std::uint64_t ZOLTFretIndicator::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    // Widened as a signed number first, so a negative fret is sign-extended. The kind is not
    // hashed itself: equal indicators always agree, but unequal ones may collide.
    ZOLTHasherAddUnsignedInt(&hasher, static_cast<std::uint32_t>(static_cast<std::int32_t>(mFret)));
    ZOLTHasherAddUnsignedInt(&hasher, mString);
    if (mKind == Kind::barre) ZOLTHasherAddUnsignedInt(&hasher, mEndString);
    return ZOLTHasherGetResult(&hasher);
}

std::string ZOLTFretIndicator::description() const {
    switch (mKind) {
        case Kind::muted:
            return fmt::format("string: {}, muted", mString);
        case Kind::open:
            return fmt::format("string: {}, open", mString);
        case Kind::barre:
            return fmt::format("Barre fret:{} start:{} end:{}", mFret, mString, mEndString);
        case Kind::plain:
            break;
    }
    return fmt::format("string: {}, fret {}", mString, mFret);
}

// MARK: - Building

ZOLTChordShape ZOLTChordShape::shapeFromIndicatorArray(const std::vector<ZOLTFretIndicator>& indicators,
                                                       std::uint8_t baseFret) {
    ZOLTChordShape shape;
    // Must be set before the loop, because addIndicatorForFret() reads it to tell an open string
    // from a finger.
    shape.mBaseFret = baseFret;
    shape.mIndicators.reserve(indicators.size());
    for (const auto& indicator : indicators) {
        // Muted strings do not count, so mBaseString ends as the highest string that sounds: 4 for
        // x,1,3,3,3,1.
        if (indicator.fret() >= 0 && indicator.string() > shape.mBaseString) shape.mBaseString = indicator.string();
        shape.addIndicatorForFret(indicator.fret(), indicator.string());
    }
    shape.addBarresAsNecessary();
    return shape;
}

void ZOLTChordShape::insertSorted(const ZOLTFretIndicator& indicator) {
    // upper_bound puts an indicator after those it ties with, so ties keep the order in which they
    // were added.
    auto position = std::upper_bound(mIndicators.begin(), mIndicators.end(), indicator,
                                     [](const auto& a, const auto& b) { return a.compare(b) < 0; });
    mIndicators.insert(position, indicator);
}

void ZOLTChordShape::addIndicatorForFret(std::int8_t fret, std::uint8_t string) {
    if (fret < 0) {
        // The negative value itself is dropped: after the base fret is subtracted a muted string
        // may arrive as -2 or -4, and all of them become the same muted indicator.
        addMutedIndicatorForString(string);
    } else if (fret == 0 && mBaseFret == 0) {
        addOpenIndicatorForString(string);
    } else {
        // Also reached by fret 0 on a higher base fret, where it means a finger on the base fret
        // and not an open string.
        insertSorted(ZOLTFretIndicator::indicatorAtFret(fret, string));
    }
}

void ZOLTChordShape::addOpenIndicatorForString(std::uint8_t string) {
    insertSorted(ZOLTFretIndicator::openIndicatorOnString(string));
}

void ZOLTChordShape::addMutedIndicatorForString(std::uint8_t string) {
    insertSorted(ZOLTFretIndicator::indicatorOnString(string));
}

void ZOLTChordShape::addBarreIndicatorForFret(std::uint8_t fret, std::uint8_t startString, std::uint8_t endString) {
    const auto barre = ZOLTFretIndicator::barreForFret(static_cast<std::int8_t>(fret), startString, endString);
    // Removes the fingers that the barre replaces and keeps those on higher frets. This must
    // precede the insertion, or the barre, which matches the same test, would be erased as well.
    std::erase_if(mIndicators, [&](const ZOLTFretIndicator& indicator) {
        return indicator.string() >= startString && indicator.string() <= endString && indicator.fret() == barre.fret();
    });
    insertSorted(barre);
}

void ZOLTChordShape::addBarresAsNecessary() {
    // At base fret 0 a relative 0 is an open string and needs no finger. The empty check also
    // protects front() below.
    if (mBaseFret == 0 || mIndicators.empty()) return;
    // From the bass side towards string 0: a barre at relative fret 0 is called for
    // when every string from the highest fret-0 finger down to the first is fretted.
    bool fretZeroSeen = false;
    int collected = 0;
    std::uint8_t highestCollected = 0;
    for (auto it = mIndicators.rbegin(); it != mIndicators.rend(); ++it) {
        if (it->isMuted() || it->isOpen()) {
            // Muted strings on the bass side are passed over, but one met after a fret-0 finger
            // rules the barre out: x,6,4,5,4,x gets none because string 0 is muted.
            const bool wasSeen = fretZeroSeen;
            fretZeroSeen = false;
            if (wasSeen) break;
        } else if (it->fret() == 0) {
            if (collected == 0 || it->string() > highestCollected) highestCollected = it->string();
            ++collected;
            fretZeroSeen = true;
        }
    }
    // A single finger stays plain. For x,3,5,3,4,3 the relative frets from string 0 are 0,1,0,2,0
    // and muted; three zeros are collected, the highest on string 4, so the barre runs from string
    // 0 to 4.
    if (fretZeroSeen && collected >= 2) addBarreIndicatorForFret(0, mIndicators.front().string(), highestCollected);
}

// MARK: - Derived values

std::uint8_t ZOLTChordShape::reach() const {
    // Counts the frets from the lowest to the highest finger, both included; open and muted
    // strings take no part. 1,3,3,2,1,1 has relative frets 0 to 2 and so a reach of 3.
    int highest = 0;
    int lowest = 255;
    for (const auto& indicator : mIndicators) {
        if (!indicator.isPlain() && !indicator.isBarre()) continue;
        highest = std::max<int>(highest, indicator.fret());
        lowest = std::min<int>(lowest, indicator.fret());
    }
    return static_cast<std::uint8_t>(highest + 1 - lowest);
}

std::uint8_t ZOLTChordShape::stringCount() const {
    int highest = 0;
    for (const auto& indicator : mIndicators) {
        // A barre is filed under its first string, so its end string has to be used. Muted strings
        // count as well: x,3,2,0,1,0 has six.
        highest = std::max<int>(highest, indicator.isBarre() ? indicator.endString() : indicator.string());
    }
    if (highest == 0) {
        consoleLog().error(fmt::format("Invalid chord shape encountered: {}", description()));
        return 6;
    }
    return static_cast<std::uint8_t>(highest + 1);
}

int ZOLTChordShape::compare(const ZOLTChordShape& other) const {
    // Ranks by badness alone, lowest first. A result of 0 does not mean equal shapes;
    // isEqualToShape() in turn ignores the badness.
    if (mBadness == other.mBadness) return 0;
    return mBadness < other.mBadness ? -1 : 1;
}

bool ZOLTChordShape::isEqualToShape(const ZOLTChordShape& other) const {
    return mBaseFret == other.mBaseFret && mBaseString == other.mBaseString && reach() == other.reach() &&
           mIndicators == other.mIndicators;
}

std::uint64_t ZOLTChordShape::hash() const {
    // Hashes the same values that isEqualToShape() compares and leaves the badness out, so scoring
    // a shape does not change its hash.
    ZOLTHasher hasher = ZOLTHasherCreate();
    ZOLTHasherAddUnsignedInt(&hasher, mBaseFret);
    ZOLTHasherAddUnsignedInt(&hasher, mBaseString);
    ZOLTHasherAddUnsignedInt(&hasher, reach());
    for (const auto& indicator : mIndicators) {
        ZOLTHasherAddUnsignedInt(&hasher, static_cast<std::uint32_t>(indicator.hash()));
    }
    return ZOLTHasherGetResult(&hasher);
}

std::string ZOLTChordShape::description() const {
    std::string list = "(";
    for (std::size_t i = 0; i < mIndicators.size(); ++i) {
        list += i == 0 ? "\n    " : ",\n    ";
        list += mIndicators[i].description();
    }
    list += "\n)";
    return fmt::format("Hash:[{}] Badness:{} BaseString[{}] BaseFret[{}] Reach[{}] Indicators[{}]: {}", hash(),
                       static_cast<std::int64_t>(mBadness), mBaseString, mBaseFret, reach(), mIndicators.size(), list);
}

// MARK: - Notes and the file form

std::vector<ZNote> ZOLTChordShape::notesInTuning(const ZStringedInstrumentTuning& tuning) const {
    const auto& pitches = tuning.stringPitches();
    std::map<std::uint8_t, ZNote> notes;
    // Each string up to mBaseString starts at its open note raised by the base fret. That already
    // gives the right note for strings under a barre that have no indicator of their own.
    for (std::size_t i = 0; i < pitches.size() && i <= mBaseString; ++i) {
        notes.emplace(static_cast<std::uint8_t>(i),
                      pitches[i].note().noteWithOffset(static_cast<std::int8_t>(mBaseFret)));
    }
    for (const auto& indicator : mIndicators) {
        auto it = notes.find(indicator.string());
        if (it == notes.end()) continue;
        if (indicator.isMuted()) {
            notes.erase(it);
        } else {
            // Adds the relative fret to the base fret applied above: in x,1,3,3,3,1 string 3 goes
            // up by 1 and then by 2, to fret 3. A barre on the base fret adds 0.
            it->second = it->second.noteWithOffset(indicator.fret());
        }
    }
    std::vector<ZNote> result;
    result.reserve(notes.size());
    for (auto& [string, note] : notes) result.push_back(note);
    return result;
}

// The form has no barre: it lists one relative fret after another in string order, and the barre
// is spread over the strings it covers. 1,3,3,2,1,1 becomes fret 1 with 0,0,1,2,2,0.
ZOLTChordShape::SerializedForm ZOLTChordShape::serializationDictionary() const {
    std::vector<ZOLTFretIndicator> collected;
    const ZOLTFretIndicator* barre = nullptr;
    for (const auto& indicator : mIndicators) {
        if (indicator.isBarre()) {
            barre = &indicator;
        } else if (std::find(collected.begin(), collected.end(), indicator) == collected.end()) {
            collected.push_back(indicator);
        }
    }
    if (barre) {
        for (int string = barre->string(); string <= barre->endString(); ++string) {
            // A finger in front of the barre decides the note, so the barre fills in only the
            // strings without an indicator.
            const bool covered = std::any_of(collected.begin(), collected.end(),
                                             [&](const auto& indicator) { return indicator.string() == string; });
            if (!covered) {
                collected.push_back(
                    ZOLTFretIndicator::indicatorAtFret(barre->fret(), static_cast<std::uint8_t>(string)));
            }
        }
    }
    // The strings filled in from the barre were appended at the end; the list carries no string
    // numbers, so its order has to be restored.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const auto& a, const auto& b) { return a.string() < b.string(); });
    SerializedForm form;
    form.fret = mBaseFret;
    form.indicators.reserve(collected.size());
    for (const auto& indicator : collected) form.indicators.push_back(indicator.fret());
    return form;
}

// MARK: - Scored shapes

ZOLTChordShape ZOLTChordShape::shapeForIndicators(const std::vector<ZOLTFretIndicator>& indicators,
                                                  std::uint64_t baseFret) {
    auto shape = shapeFromIndicatorArray(indicators, static_cast<std::uint8_t>(baseFret));
    // Scored last, so that the scorer is handed the shape with its barre in place.
    shape.setBadness(ZOLTChordShapeScorer::scoreForShape(shape, 6));
    return shape;
}

ZOLTChordShape ZOLTChordShape::shapeForFretNumberArray(const std::vector<std::int64_t>& frets) {
    // Any open string brings the base fret down to 0, and the frets then stay as given. If all
    // strings are muted it remains 127, and -1 - 127 still fits the eight bits as a negative,
    // muted fret.
    int baseFret = 127;
    for (auto value : frets) {
        const auto fret = static_cast<std::int8_t>(value);
        if (fret >= 0) baseFret = std::min<int>(baseFret, fret);
    }
    std::vector<ZOLTFretIndicator> indicators;
    indicators.reserve(frets.size());
    for (std::size_t i = 0; i < frets.size(); ++i) {
        // For 3,4,3,5,3,-1 the base fret is 3 and the relative frets are 0,1,0,2,0,-4.
        const auto fret = static_cast<std::int8_t>(static_cast<std::int8_t>(frets[i]) - baseFret);
        indicators.push_back(ZOLTFretIndicator::indicatorAtFret(fret, static_cast<std::uint8_t>(i)));
    }
    return shapeForIndicators(indicators, static_cast<std::uint64_t>(baseFret));
}

ZOLTChordShape ZOLTChordShape::shapeForFretNumberString(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // An empty piece is kept, so that each comma still counts a string.
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::vector<std::int64_t> frets;
    frets.reserve(pieces.size());
    // The text starts with the lowest string while string 0 is at the other end, so the pieces are
    // read backwards.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (*it == "x") {
            frets.push_back(-1);
            continue;
        }
        // Leading white space and a sign are read, as a decimal reader would; the
        // rest of the piece after the digits is ignored, and no number reads as 0.
        const char* begin = it->data();
        const char* end = begin + it->size();
        while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
        // from_chars accepts a minus sign but neither a plus nor leading white space, so these are
        // skipped by hand.
        if (begin != end && *begin == '+') ++begin;
        std::int64_t value = 0;
        // Leaves value untouched at 0 when it finds no digits or the number does not fit.
        std::from_chars(begin, end, value);
        frets.push_back(value);
    }
    return shapeForFretNumberArray(frets);
}
