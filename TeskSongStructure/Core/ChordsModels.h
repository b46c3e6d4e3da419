#pragma once

// The chord sheet's state: the song's sections, each with its bars, each bar
// with its chords, the selected bar and chord, the chord size and whether the
// song plays. The application pushes value arrays (BarItem, ChordItem,
// ChordSection) through the controller; every push builds a new tree whose
// selection carries over by identifier. Taps change the selection at once and
// call the chords client from a later turn of the main queue.
//
// Main thread only. Observed: a write that does not change a field tells nobody.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TeskSongStructure/Core/Dependencies.h"
#include "TeskSongStructure/Core/Observation.h"
#include "TeskSongStructure/Core/Values.h"
#include "ZOLTChordDrawing/Core/ChordDisplayModes.h"
#include "ZOLTChordDrawing/Core/Graphics.h"

namespace TeskSongStructure {

class ChordModel : private ObservedFields {
public:
    ChordModel(std::uint64_t id, std::string title, ZOLTChordDrawing::ChordDisplay display, bool isSelected);

    std::uint64_t id() const { return read(0, id_); }
    const std::string& title() const { return read(1, title_); }
    const ZOLTChordDrawing::ChordDisplay& display() const { return read(2, display_); }
    bool isSelected() const { return read(3, isSelected_); }
    void setID(std::uint64_t v) { write(0, id_, v); }
    void setTitle(std::string v) { write(1, title_, std::move(v)); }
    void setDisplay(ZOLTChordDrawing::ChordDisplay v) { write(2, display_, std::move(v)); }
    void setSelected(bool v) { write(3, isSelected_, v); }

private:
    std::uint64_t id_;
    std::string title_;
    ZOLTChordDrawing::ChordDisplay display_;
    bool isSelected_;
};

class BarOfChordsModel : private ObservedFields {
public:
    using Chords = std::vector<std::shared_ptr<ChordModel>>;
    BarOfChordsModel(std::uint64_t id, std::string title, bool needsLeadingSpacer, bool isSelected, Chords chords);

    std::uint64_t id() const { return read(0, id_); }
    const std::string& title() const { return read(1, title_); }
    bool needsLeadingSpacer() const { return read(2, needsLeadingSpacer_); }
    bool isSelected() const { return read(3, isSelected_); }
    const Chords& chords() const { return read(4, chords_); }
    void setTitle(std::string v) { write(1, title_, std::move(v)); }
    void setNeedsLeadingSpacer(bool v) { write(2, needsLeadingSpacer_, v); }
    void setSelected(bool v) { write(3, isSelected_, v); }
    // Always tells observers: the chord models are new.
    void setChords(Chords chords) {
        registrar_.willSet(4);
        chords_ = std::move(chords);
    }

private:
    std::uint64_t id_;
    std::string title_;
    bool needsLeadingSpacer_;
    bool isSelected_;
    Chords chords_;
};

class SectionOfBarsModel : private ObservedFields {
public:
    using Bars = std::vector<std::shared_ptr<BarOfChordsModel>>;
    using Color = ChordSection::Color;
    SectionOfBarsModel(std::uint64_t id, std::string title, Color color, Bars bars);

    std::uint64_t id() const { return read(0, id_); }
    const std::string& title() const { return read(1, title_); }
    const Color& color() const { return read(2, color_); }
    const Bars& bars() const { return read(3, bars_); }
    void setID(std::uint64_t v) { write(0, id_, v); }
    void setTitle(std::string v) { write(1, title_, std::move(v)); }
    void setColor(Color v) { write(2, color_, v); }
    void setBars(Bars bars) {
        registrar_.willSet(3);
        bars_ = std::move(bars);
    }
    // The bar of that identifier, if the section has it.
    std::shared_ptr<BarOfChordsModel> bar(std::uint64_t id) const;

private:
    std::uint64_t id_;
    std::string title_;
    Color color_;
    Bars bars_;
};

class ChordsModel : public std::enable_shared_from_this<ChordsModel> {
public:
    using Sections = std::vector<std::shared_ptr<SectionOfBarsModel>>;

    // Takes the chords client of the scope.
    static std::shared_ptr<ChordsModel> make(const DependencyValues& scope = DependencyValues::live());

    bool isPlaybackActive() const {
        registrar_.access(0);
        return isPlaybackActive_;
    }
    void setPlaybackActive(bool active);
    ZOLTChordDrawing::ChordSize size() const {
        registrar_.access(1);
        return size_;
    }
    void setSize(ZOLTChordDrawing::ChordSize size);
    const Sections& sections() const {
        registrar_.access(2);
        return sections_;
    }
    const ChordsClient& client() const { return client_; }

    // Builds a new tree from the pushed arrays (see the header comment); bars and
    // chords are only looked up by the sections' and bars' identifiers.
    void replace(const std::vector<BarItem>& bars, const std::vector<ChordItem>& chords,
                 const std::vector<ChordSection>& sections);

    // Exactly the bars (or chords) of the identifier become selected.
    void selectBar(std::uint64_t barID);
    void selectChord(std::uint64_t chordID);
    void deselectAllChords();
    // The flag of the bar in the first section that has it; false for none.
    bool isBarSelected(std::uint64_t barID) const;

    // Each runs on a later turn of the main queue and calls `done` when the
    // client is done (editChord with the client's answer or failure).
    void seekToBar(std::uint64_t barID, Done done = {});
    void auditionAndSeekToChord(std::uint64_t chordID, Done done = {});
    void editChord(std::uint64_t chordID, Completion<std::uint64_t> done = {});
    void scrollToBar(std::uint64_t barID, Done done = {});
    void scrollToBeginning(Done done = {});

    // Selects the chord, then the bar; scrolls to the bar only while playing.
    void reflectPlaying(std::uint64_t barID, std::uint64_t chordID);
    void reflectSeekToBeginning();

    // The user's taps, as the views call them.
    void selectBarAction(std::uint64_t barID);
    void selectChordAction(std::uint64_t chordID);
    // Nothing while the song plays.
    void presentChordEditorAction(std::uint64_t chordID);

private:
    explicit ChordsModel(ChordsClient client) : client_(std::move(client)) {}
    ObservationRegistrar registrar_;
    bool isPlaybackActive_ = false;
    ZOLTChordDrawing::ChordSize size_ = ZOLTChordDrawing::ChordSize::regular;
    Sections sections_;
    ChordsClient client_;
};

// ---- the bars' layout ----------------------------------------------------------------------

// How a section's bars are cut into lines.
enum class BarsOfChordsStrategy { wrapped, justified, subdivided };
inline constexpr const char* kChordsViewLayoutStrategyKey = "ChordsViewLayoutStrategy";
inline constexpr BarsOfChordsStrategy allBarsOfChordsStrategies[] = {
    BarsOfChordsStrategy::wrapped, BarsOfChordsStrategy::justified, BarsOfChordsStrategy::subdivided};
// "Wrapped", "Justified", "Subdivided".
std::string_view rawValue(BarsOfChordsStrategy strategy);
// Only an exact (case-sensitive) raw value.
std::optional<BarsOfChordsStrategy> barsOfChordsStrategyFromRawValue(std::string_view text);
// The stored setting: wrapped when absent or unknown.
BarsOfChordsStrategy barsOfChordsStrategy(const std::optional<std::string>& stored);

// The bars of a section placed by a strategy: one rectangle per bar (by index,
// in order) from each bar's ideal size. Lines are as high as the tallest bar and
// `proposedWidth` wide (120 without one).
struct BarsOfChordsLayout {
    BarsOfChordsStrategy strategy = BarsOfChordsStrategy::wrapped;

    using Placed = std::pair<std::size_t, ZOLTChordDrawing::Rect>;
    std::vector<std::vector<Placed>> lines(const std::vector<ZOLTChordDrawing::Size>& idealSizes,
                                           ZOLTChordDrawing::Point origin, std::optional<double> proposedWidth) const;
    // The union of all rectangles from (0, 0); 0 × 0 for a zero width (nothing is
    // measured) or no bars.
    ZOLTChordDrawing::Size sizeThatFits(const std::function<ZOLTChordDrawing::Size(std::size_t)>& idealSize,
                                        std::size_t count, std::optional<double> proposedWidth) const;
};

}  // namespace TeskSongStructure
