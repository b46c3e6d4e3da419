/*
 * Implements the editor's value types: placeholder waveforms for bars, palette and fill names,
 * access to a section whichever alternative it holds, and hashes. Each hash feeds its fields to a
 * Hasher in a fixed order, and nested values contribute their own finished hash. List sizes go in
 * ahead of the elements, which keeps neighbouring fields from running together.
 */
#include "TeskSongStructure/Core/Values.h"

#include <mutex>
#include <random>

#include "Platform/Assert.h"
#include "TeskSongStructure/Core/Hashing.h"

namespace TeskSongStructure {

std::vector<double> placeholderWaveform(std::int64_t count) {
    // At least one value is needed because the last is overwritten below; a count of 1 gives just
    // 1.0.
    PLATFORM_ASSERT(count >= 1);
    // A whole number from 0 to 2^53 drawn without bias, over 2^53: both ends included.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // A double holds every whole number up to 2^53 exactly, so the conversion below loses nothing.
    std::uniform_int_distribution<std::uint64_t> draw(0, std::uint64_t(1) << 53);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (auto& v : values) v = double(draw(generator)) / double(std::uint64_t(1) << 53);
    values.back() = 1.0;
    return values;
}

// The waveform is drawn at random, so two bars built from the same identifier and index differ in
// it, and it enters their hash too.
Bar::Bar(ID id, std::int64_t index) : id(id), index(index), waveform(placeholderWaveform(64)) {}

std::string Bar::description() const {
    return "id: " + std::to_string(id.rawValue) + ", {" + std::to_string(index) +
           ", selected=" + (isSelected ? "true" : "false") + "}\n";
}

std::size_t Bar::hashValue() const {
    Hasher h;
    h.combine(id.rawValue);
    h.combine(index);
    h.combine(std::uint64_t(waveform.size()));
    for (double v : waveform) h.combine(v);
    h.combine(isSelected);
    return h.finalize();
}

std::string_view SectionPalette::name() const {
    switch (kind_) {
    case Kind::chorus: return "chorus";
    case Kind::verse: return "verse";
    case Kind::bridge: return "bridge";
    case Kind::unassigned: return "unassigned";
    case Kind::untracked: return "untracked";
    case Kind::other: return "other";
    }
    // Reached only if the kind holds none of the listed values.
    return "other";
}

std::string SectionPalette::fillName(int fill) const {
    // The digit is built from one character, so fill must stay a single figure: chorus with 2
    // gives "chorusFill2".
    PLATFORM_ASSERT(fill >= 0 && fill <= 4);
    return std::string(name()) + "Fill" + char('0' + fill);
}

std::size_t SectionTheme::hashValue() const {
    Hasher h;
    // Hashes the palette's name, so themes sharing a palette hash alike.
    h.combine(palette_.name());
    return h.finalize();
}

Section::ID Section::id() const {
    return std::visit([](const auto& v) { return v.id; }, value_);
}

SectionTheme Section::theme() const {
    if (const auto* a = asAssigned()) return a->theme;
    return SectionTheme::unassigned;
}

const std::vector<Bar::ID>& Section::bars() const {
    // The spelled-out return type matters: without it the lambda would return a copy, and the
    // reference handed out would dangle.
    return std::visit([](const auto& v) -> const std::vector<Bar::ID>& { return v.bars; }, value_);
}

std::size_t Section::hashValue() const {
    Hasher h;
    // The alternative's index goes first, setting a named section apart from an unassigned one
    // with the same identifier and bars.
    h.combine(std::uint64_t(value_.index()));
    h.combine(id().rawValue);
    if (const auto* a = asAssigned()) h.combine(std::string_view(a->title));
    h.combine(std::uint64_t(bars().size()));
    for (auto b : bars()) h.combine(b.rawValue);
    if (const auto* a = asAssigned()) h.combine(std::uint64_t(a->theme.hashValue()));
    return h.finalize();
}

std::size_t BarItem::Content::hashValue() const {
    Hasher h;
    h.combine(std::uint64_t(kind == Kind::chord ? 0 : 1));
    // Only a chord adds its identifier; content of any other kind hashes alike.
    if (kind == Kind::chord) h.combine(chordID);
    return h.finalize();
}

std::size_t BarItem::hashValue() const {
    Hasher h;
    h.combine(id);
    h.combine(std::string_view(label));
    h.combine(std::uint64_t(content.size()));
    for (const auto& c : content) h.combine(std::uint64_t(c.hashValue()));
    return h.finalize();
}

std::size_t hashValue(const ZOLTChordDrawing::ChordDisplay& display) {
    Hasher h;
    h.combine(display.chord().hash());
    // A display that is neither guitar nor simple piano is hashed by its chord alone.
    if (const auto* g = display.asGuitar()) {
        h.combine(g->shape.hash());
        h.combine(g->isLeftHanded);
    } else if (const auto* p = display.asSimplePiano()) {
        h.combine(std::int64_t(p->keyMask.rootIndex));
        for (bool key : p->keyMask.mask) h.combine(key);
    }
    return h.finalize();
}

std::string ChordItem::title() const { return display.chord().description(); }

std::size_t ChordItem::hashValue() const {
    Hasher h;
    h.combine(id);
    // Qualified because the member hashValue hides the free function of that name here.
    h.combine(std::uint64_t(TeskSongStructure::hashValue(display)));
    return h.finalize();
}

std::shared_ptr<const WaveformSegment> WaveformSegment::make(
    std::int64_t count, const std::function<void(std::int64_t, double*)>& readValues) {
    PLATFORM_ASSERT(count >= 0);
    // Zeroed first, so whatever readValues leaves unwritten stays 0. It must fill the buffer
    // before returning, as the vector is then moved into the segment.
    std::vector<double> values(std::size_t(count), 0.0);
    readValues(count, values.data());
    return std::shared_ptr<const WaveformSegment>(new WaveformSegment(std::move(values)));
}

const std::shared_ptr<const WaveformSegment>& WaveformSegment::empty() {
    // One shared instance, built on first use; the returned reference stays valid because the
    // static outlives the call.
    static const std::shared_ptr<const WaveformSegment> segment =
        std::shared_ptr<const WaveformSegment>(new WaveformSegment({}));
    return segment;
}

}  // namespace TeskSongStructure
