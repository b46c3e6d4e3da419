#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/KeyedArchiver.h"
#include "ZOLTMusic/ZNote.h"

class ZStringedInstrumentTuning;

// What one string does in a chord shape. The fret is relative to the shape's base
// fret; a muted string has fret -1. A barre covers string() through endString().
class ZOLTFretIndicator {
public:
    enum class Kind : std::uint8_t { plain, muted, open, barre };

    ZOLTFretIndicator() = default;

    static ZOLTFretIndicator indicatorAtFret(std::int8_t fret, std::uint8_t string) {
        return ZOLTFretIndicator(Kind::plain, fret, string, 0);
    }
    static ZOLTFretIndicator indicatorOnString(std::uint8_t string) {
        return ZOLTFretIndicator(Kind::muted, -1, string, 0);
    }
    static ZOLTFretIndicator openIndicatorOnString(std::uint8_t string) {
        return ZOLTFretIndicator(Kind::open, 0, string, 0);
    }
    static ZOLTFretIndicator barreForFret(std::int8_t fret, std::uint8_t startString, std::uint8_t endString) {
        return ZOLTFretIndicator(Kind::barre, fret, startString, endString);
    }

    Kind kind() const { return mKind; }
    bool isMuted() const { return mKind == Kind::muted; }
    bool isOpen() const { return mKind == Kind::open; }
    bool isBarre() const { return mKind == Kind::barre; }
    bool isPlain() const { return mKind == Kind::plain; }

    std::int8_t fret() const { return mFret; }
    void setFret(std::int8_t fret) { mFret = fret; }
    std::uint8_t string() const { return mString; }
    void setString(std::uint8_t string) { mString = string; }
    // The last string a barre covers; 0 for the other kinds.
    std::uint8_t endString() const { return mEndString; }
    void setEndString(std::uint8_t string) { mEndString = string; }

    // By string, then by fret: -1, 0 or 1.
    int compare(const ZOLTFretIndicator& other) const;
    bool isEqualToFretIndicator(const ZOLTFretIndicator& other) const;
    friend bool operator==(const ZOLTFretIndicator& a, const ZOLTFretIndicator& b) {
        return a.isEqualToFretIndicator(b);
    }
    std::uint64_t hash() const;
    std::string description() const;

    // Keyed archive: class "ZOLTFretIndicator", "ZOLTMutedFretIndicator",
    // "ZOLTOpenFretIndicator" or "ZOLTBarreIndicator" by kind; one number "indicator"
    // = string << 8 | fret byte, or for a barre "barre" = end << 16 | string << 8 | fret
    // byte. The older separate "fret", "string" and "endstring" keys are read too.
    static const Platform::ArchiveClass& archiveClass();
    static const Platform::ArchiveClassList& archiveClasses();  // all four kinds
    const Platform::ArchiveClass& classForCoder() const;
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::optional<ZOLTFretIndicator> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    ZOLTFretIndicator(Kind kind, std::int8_t fret, std::uint8_t string, std::uint8_t endString)
        : mKind(kind), mFret(fret), mString(string), mEndString(endString) {}

    Kind mKind = Kind::plain;
    std::int8_t mFret = 0;
    std::uint8_t mString = 0;
    std::uint8_t mEndString = 0;
};

// One fingering of a chord: an indicator per string (fewer where a barre stands in
// for fingers), anchored at a base fret, with the badness the scorer gave it.
// Indicators stay sorted by string, then fret. A value; any thread may read it.
class ZOLTChordShape {
public:
    ZOLTChordShape() = default;

    // The builder every producer uses: one indicator per string in, their kinds
    // ignored. Negative frets become muted strings, fret 0 at base fret 0 an open
    // string, and a barre goes in where the fingers call for one. Badness 0.
    static ZOLTChordShape shapeFromIndicatorArray(const std::vector<ZOLTFretIndicator>& indicators,
                                                  std::uint8_t baseFret);

    // The same builder, scored for six strings.
    static ZOLTChordShape shapeForIndicators(const std::vector<ZOLTFretIndicator>& indicators, std::uint64_t baseFret);
    // Frets string 0 first, -1 muted; scored for six strings.
    static ZOLTChordShape shapeForFretNumberArray(const std::vector<std::int64_t>& frets);
    // Frets as guitarists write them, lowest string first: "x,3,2,0,1,0".
    static ZOLTChordShape shapeForFretNumberString(const std::string& text);

    void addIndicatorForFret(std::int8_t fret, std::uint8_t string);
    void addOpenIndicatorForString(std::uint8_t string);
    void addMutedIndicatorForString(std::uint8_t string);
    void addBarreIndicatorForFret(std::uint8_t fret, std::uint8_t startString, std::uint8_t endString);
    void addBarresAsNecessary();

    const std::vector<ZOLTFretIndicator>& indicators() const { return mIndicators; }
    std::uint8_t baseFret() const { return mBaseFret; }
    void setBaseFret(std::uint8_t fret) { mBaseFret = fret; }
    // The highest sounding string: the bass string.
    std::uint8_t baseString() const { return mBaseString; }
    void setBaseString(std::uint8_t string) { mBaseString = string; }
    std::uint64_t badness() const { return mBadness; }
    void setBadness(std::uint64_t badness) { mBadness = badness; }

    // Frets the hand spans over fretted strings and barres; 2 when none is fretted.
    std::uint8_t reach() const;
    // Highest string touched (a barre's end string) + 1. A shape touching only
    // string 0, or nothing, is invalid: logged, and 6 is answered.
    std::uint8_t stringCount() const;

    // Orders by badness.
    int compare(const ZOLTChordShape& other) const;
    // Base fret, bass string, reach and indicators; badness takes no part.
    bool isEqualToShape(const ZOLTChordShape& other) const;
    friend bool operator==(const ZOLTChordShape& a, const ZOLTChordShape& b) { return a.isEqualToShape(b); }
    std::uint64_t hash() const;
    std::string description() const;

    // The notes sounding in the tuning, by string ascending; the last is the bass.
    std::vector<ZNote> notesInTuning(const ZStringedInstrumentTuning& tuning) const;

    // The shape-cache form: base fret and one relative fret per string.
    struct SerializedForm {
        std::uint8_t fret = 0;
        std::vector<std::int8_t> indicators;
    };
    SerializedForm serializationDictionary() const;

    // Keyed archive "ZOLTChordShape": "badness", "basefret", "basestring", "reach"
    // (written, never read) and the "indicators" array.
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::optional<ZOLTChordShape> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    void insertSorted(const ZOLTFretIndicator& indicator);

    std::vector<ZOLTFretIndicator> mIndicators;
    std::uint8_t mBaseFret = 0;
    std::uint8_t mBaseString = 0;
    std::uint64_t mBadness = 0;
};

// Indicators are written under the class of their kind.
template <>
struct Platform::ArchiveCoding<ZOLTFretIndicator> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const ZOLTFretIndicator& value) {
        const std::uint64_t uid = archiver.beginObject(value.classForCoder());
        value.encodeWithCoder(archiver);
        archiver.endObject();
        return uid;
    }
    static std::optional<ZOLTFretIndicator> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                                   const ArchiveClassList* classes) {
        auto object = coder.objectAt(reference, classes ? *classes : ZOLTFretIndicator::archiveClasses());
        if (!object) return std::nullopt;
        if (const auto* value = std::any_cast<ZOLTFretIndicator>(&*object)) return *value;
        coder.failWithType("ZOLTFretIndicator");
        return std::nullopt;
    }
};

template <>
struct std::hash<ZOLTFretIndicator> {
    std::size_t operator()(const ZOLTFretIndicator& indicator) const { return indicator.hash(); }
};

template <>
struct std::hash<ZOLTChordShape> {
    std::size_t operator()(const ZOLTChordShape& shape) const { return shape.hash(); }
};
