/*
 * Packs each fret indicator into a single number and lets the archive class name carry its kind.
 * Four registered classes each bind one kind to the same decoder, and encoding picks the class
 * back from the kind, so the two directions must stay in step. A chord shape writes its own bytes
 * and the indicator array; on reading it range-checks the bytes and sorts the indicators again
 * before it is handed out.
 */
#include "ZOLTGuitar/ZOLTChordShape.h"

#include <algorithm>

using Platform::ArchiveClass;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;

namespace {

using Kind = ZOLTFretIndicator::Kind;

// Reads fret and string from either form: the older separate "fret" and "string"
// keys, or one "indicator" number holding the fret in its low byte.
void decodeFretAndString(KeyedUnarchiver& coder, ZOLTFretIndicator& indicator) {
    // The separate keys win when both forms are present. A missing "string" reads as 0, and with
    // neither key the indicator keeps the fret and string it came with.
    if (coder.containsValueForKey("fret")) {
        indicator.setFret(static_cast<std::int8_t>(coder.decodeInt64ForKey("fret").value_or(0)));
        indicator.setString(static_cast<std::uint8_t>(coder.decodeInt64ForKey("string").value_or(0)));
    } else if (coder.containsValueForKey("indicator")) {
        const auto packed = static_cast<std::uint64_t>(coder.decodeInt64ForKey("indicator").value_or(0));
        // The cast through a signed byte brings negative frets back: string 5 muted is stored as
        // 0x05FF, whose low byte 0xFF becomes fret -1 and whose next byte gives string 5.
        indicator.setFret(static_cast<std::int8_t>(packed & 0xFF));
        indicator.setString(static_cast<std::uint8_t>((packed >> 8) & 0xFF));
    }
}

ZOLTFretIndicator decodeIndicator(KeyedUnarchiver& coder, Kind kind) {
    ZOLTFretIndicator indicator;
    // An indicator has no setter for its kind, so the matching factory has to fix it here; the
    // numbers passed are placeholders that the reads below replace.
    switch (kind) {
        case Kind::plain:
            indicator = ZOLTFretIndicator::indicatorAtFret(0, 0);
            break;
        case Kind::muted:
            indicator = ZOLTFretIndicator::indicatorOnString(0);
            break;
        case Kind::open:
            indicator = ZOLTFretIndicator::openIndicatorOnString(0);
            break;
        case Kind::barre:
            indicator = ZOLTFretIndicator::barreForFret(0, 0, 0);
            break;
    }
    // A decoded indicator starts at fret 0 on string 0, whatever its kind.
    indicator.setFret(0);
    if (kind != Kind::barre) {
        decodeFretAndString(coder, indicator);
    } else if (coder.containsValueForKey("endstring")) {
        decodeFretAndString(coder, indicator);
        indicator.setEndString(static_cast<std::uint8_t>(coder.decodeInt64ForKey("endstring").value_or(0)));
    } else if (coder.containsValueForKey("barre")) {
        const auto packed = static_cast<std::uint64_t>(coder.decodeInt64ForKey("barre").value_or(0));
        indicator.setFret(static_cast<std::int8_t>(packed & 0xFF));
        indicator.setString(static_cast<std::uint8_t>((packed >> 8) & 0xFF));
        indicator.setEndString(static_cast<std::uint8_t>((packed >> 16) & 0xFF));
    }
    return indicator;
}

// The kind is captured by value because the decoder runs long after this call has returned.
const ArchiveClass& registerKind(const char* name, Kind kind) {
    return ArchiveClass::registerClass(
        name, "ZOLTFretIndicator", [kind](KeyedUnarchiver& coder) -> std::any { return decodeIndicator(coder, kind); });
}

struct IndicatorClasses {
    const ArchiveClass& plain;
    const ArchiveClass& muted;
    const ArchiveClass& open;
    const ArchiveClass& barre;
    Platform::ArchiveClassList all;
};

const IndicatorClasses& indicatorClasses() {
    // The static is initialised once, even when several threads arrive together, so each class is
    // registered a single time from here. The plain class comes first because the other three name
    // it as their parent.
    static const IndicatorClasses classes = [] {
        const auto& plain = ArchiveClass::registerClass(
            "ZOLTFretIndicator", "NSObject",
            [](KeyedUnarchiver& coder) -> std::any { return decodeIndicator(coder, Kind::plain); });
        const auto& muted = registerKind("ZOLTMutedFretIndicator", Kind::muted);
        const auto& open = registerKind("ZOLTOpenFretIndicator", Kind::open);
        const auto& barre = registerKind("ZOLTBarreIndicator", Kind::barre);
        return IndicatorClasses{plain, muted, open, barre, {&plain, &muted, &open, &barre}};
    }();
    return classes;
}

}  // namespace

const ArchiveClass& ZOLTFretIndicator::archiveClass() {
    return indicatorClasses().plain;
}

const Platform::ArchiveClassList& ZOLTFretIndicator::archiveClasses() {
    return indicatorClasses().all;
}

// The class chosen here is the only record of the kind in the archive; a new kind needs a case
// here, a registered class and a case in the decoder.
const ArchiveClass& ZOLTFretIndicator::classForCoder() const {
    const auto& classes = indicatorClasses();
    switch (mKind) {
        case Kind::muted:
            return classes.muted;
        case Kind::open:
            return classes.open;
        case Kind::barre:
            return classes.barre;
        case Kind::plain:
            break;
    }
    return classes.plain;
}

void ZOLTFretIndicator::encodeWithCoder(KeyedArchiver& coder) const {
    // Going through an unsigned byte keeps a muted fret of -1 as 0xFF. Widened directly, its sign
    // bits would overwrite the string number above it.
    const std::uint32_t fret = static_cast<std::uint8_t>(mFret);
    if (mKind == Kind::barre) {
        // A barre at fret 2 from string 1 to string 5 is written as 0x050102, or 327938.
        coder.encodeObject<std::uint32_t>((std::uint32_t(mEndString) << 16) | (std::uint32_t(mString) << 8) | fret,
                                          "barre");
    } else {
        coder.encodeObject<std::uint16_t>(static_cast<std::uint16_t>((std::uint32_t(mString) << 8) | fret),
                                          "indicator");
    }
}

// This entry point gives a plain indicator whatever was stored; the other kinds come back through
// the decoders registered for their classes.
std::optional<ZOLTFretIndicator> ZOLTFretIndicator::initWithCoder(KeyedUnarchiver& coder) {
    return decodeIndicator(coder, Kind::plain);
}

const ArchiveClass& ZOLTChordShape::archiveClass() {
    static const auto& shapeClass = ArchiveClass::registerClass<ZOLTChordShape>("ZOLTChordShape");
    return shapeClass;
}

void ZOLTChordShape::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(mBadness, "badness");
    coder.encodeObject(mBaseFret, "basefret");
    coder.encodeObject(mBaseString, "basestring");
    coder.encodeObject(reach(), "reach");
    coder.encodeObject(mIndicators, "indicators");
}

std::optional<ZOLTChordShape> ZOLTChordShape::initWithCoder(KeyedUnarchiver& coder) {
    ZOLTChordShape shape;
    shape.mBadness = coder.decodeUInt64ForKey("badness").value_or(0);
    // A byte that does not fit is a damaged archive, not another fret.
    const auto baseFret = coder.decodeInt64ForKey("basefret").value_or(0);
    const auto baseString = coder.decodeInt64ForKey("basestring").value_or(0);
    // The zeros above may stand for a failed read, so the coder's error is checked along with the
    // ranges. Without the range test a base fret of 256 would be cut to 0 and pass as an open
    // position.
    if (coder.error() || baseFret < 0 || baseFret > 255 || baseString < 0 || baseString > 255) return std::nullopt;
    shape.mBaseFret = static_cast<std::uint8_t>(baseFret);
    shape.mBaseString = static_cast<std::uint8_t>(baseString);
    if (coder.containsValueForKey("indicators")) {
        auto indicators = coder.decodeObjectOfClasses<std::vector<ZOLTFretIndicator>>(
            "indicators", ZOLTFretIndicator::archiveClasses());
        // One unreadable array refuses the whole shape, while an absent key gives a shape without
        // indicators.
        if (!indicators) return std::nullopt;
        shape.mIndicators = std::move(*indicators);
        // Restores the string-then-fret order that the class promises, whatever order the archive
        // had.
        std::stable_sort(shape.mIndicators.begin(), shape.mIndicators.end(),
                         [](const auto& a, const auto& b) { return a.compare(b) < 0; });
    }
    return shape;
}
