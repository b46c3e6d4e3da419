#pragma once

// The song structure editor's observable state: the song structure model (the
// sections the application pushed, and the selection), one section model per
// section and one collection-of-bars model per section's bars. The models never
// change the song: edits leave through the dependency clients and come back as
// the application's next push, which rebuilds every section model; only the
// selection, which holds identifiers, carries over.
//
// Main thread only. Work that waits on a client runs as a continuation on the
// main queue; nothing cancels it.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "TeskSongStructure/Core/Dependencies.h"
#include "TeskSongStructure/Core/EditorModels.h"
#include "ZOLTChordDrawing/Core/LeadSheet/IdentifiedArray.h"
#include "TeskSongStructure/Core/Observation.h"
#include "TeskSongStructure/Core/Values.h"

namespace TeskSongStructure {

// Bars in order, looked up by identifier (a repeated identifier is a programming error).
using BarCollection = ZOLTChordDrawing::IdentifiedArray<Bar, Bar::ID>;
std::vector<Bar::ID> barIdentifiers(const BarCollection& bars);

// ---- one section's bars ----------------------------------------------------------------

class CollectionOfBarsModel : public std::enable_shared_from_this<CollectionOfBarsModel> {
public:
    // The open editor over one of the bars.
    using Destination = std::variant<std::shared_ptr<SetBeatCountModel>, std::shared_ptr<BeatEditorModel>>;

    static std::shared_ptr<CollectionOfBarsModel> make(SectionTheme theme, BarCollection bars, bool isAssigned,
                                                       const DependencyValues& scope);

    SectionTheme theme() const {
        registrar_.access(kTheme);
        return theme_;
    }
    void setTheme(SectionTheme theme);
    const BarCollection& bars() const {
        registrar_.access(kBars);
        return bars_;
    }
    void setBars(BarCollection bars);
    // Writes one bar's flag through `bars` (observers are told when it changes).
    void setBarSelected(Bar::ID id, bool selected);
    bool isAssigned() const {
        registrar_.access(kIsAssigned);
        return isAssigned_;
    }
    void setIsAssigned(bool assigned);
    const std::optional<Destination>& destination() const {
        registrar_.access(kDestination);
        return destination_;
    }
    // Every write tells observers. Clearing an open editor first runs its closing
    // operation (which reports its value); replacing one editor by another does not.
    void setDestination(std::optional<Destination> destination);
    // The bar the open editor belongs to.
    std::optional<Bar::ID> destinationBarID() const;
    std::shared_ptr<SetBeatCountModel> beatCountEditor() const;
    std::shared_ptr<BeatEditorModel> barLocationEditor() const;

    // A click on a bar's cell.
    void toggleBarSelection(Bar::ID id) const { toggleBarSelection_(id); }
    // False only for the first bar of a named section.
    bool canCreateSection(Bar::ID id) const;
    void createSection(Bar::ID id, Done done = {});
    // Loads the waveform around the bar, then opens the bar location editor.
    void beginEditingBarLocation(Bar::ID id);
    // Reads the bar's beat count, then opens the beat count editor.
    void beginEditingBeatCount(Bar::ID id, Done done = {});

    const DependencyValues& scope() const { return scope_; }

private:
    CollectionOfBarsModel() = default;
    void presentBeatCountEditor(Bar::ID id, std::int64_t beatCount);
    void presentBarLocationEditor(Bar::ID id, std::string beatLabel, std::vector<double> waveform);
    void changeBeatCount(Bar::ID id, std::int64_t beatCount);
    void changeBarLocation(Bar::ID id, double adjustment);

    enum { kTheme, kBars, kIsAssigned, kDestination };
    mutable ObservationRegistrar registrar_;
    SectionTheme theme_ = SectionTheme::unassigned;
    BarCollection bars_;
    bool isAssigned_ = false;
    std::optional<Destination> destination_;
    DependencyValues scope_;
    std::function<void(Bar::ID)> toggleBarSelection_;
    BarEditing barEditing_;
    std::function<void(Bar::ID, Completion<Section::ID>)> createSectionAtBar_;
};

// ---- sections ------------------------------------------------------------------------------

class AssignedSectionModel : public std::enable_shared_from_this<AssignedSectionModel> {
public:
    using Destination = std::shared_ptr<SectionEditorModel>;  // the section editor

    static std::shared_ptr<AssignedSectionModel> make(Section::ID id, std::string title, SectionTheme theme,
                                                      std::shared_ptr<CollectionOfBarsModel> collectionOfBars,
                                                      const DependencyValues& scope);

    Section::ID id() const { return id_; }
    const std::string& title() const {
        registrar_.access(kTitle);
        return title_;
    }
    void setTitle(std::string title);
    SectionTheme theme() const {
        registrar_.access(kTheme);
        return theme_;
    }
    void setTheme(SectionTheme theme);
    bool isSelected() const {
        registrar_.access(kIsSelected);
        return isSelected_;
    }
    void setIsSelected(bool selected);
    const std::shared_ptr<CollectionOfBarsModel>& collectionOfBars() const {
        registrar_.access(kCollection);
        return collectionOfBars_;
    }
    const Destination& destination() const {
        registrar_.access(kDestination);
        return destination_;
    }
    // Clearing an open editor commits it first, once.
    void setDestination(Destination destination);

    // Opens the section editor when the palette is one of the four a section may have.
    void editSection();
    // Sends the editor's title and colour when they differ from the section's.
    void commitSectionEditor();
    // Deletes the section through the application.
    void deleteSection(Done done = {});
    // A click on the unselected title.
    void toggleSelection() const { toggleSectionSelection_(id_); }

private:
    AssignedSectionModel() = default;
    enum { kTitle, kTheme, kIsSelected, kCollection, kDestination };
    mutable ObservationRegistrar registrar_;
    Section::ID id_;
    std::string title_;
    SectionTheme theme_ = SectionTheme::other;
    bool isSelected_ = false;
    std::shared_ptr<CollectionOfBarsModel> collectionOfBars_;
    Destination destination_;
    DependencyValues scope_;
    SectionEditing sectionEditing_;
    std::function<void(Section::ID)> toggleSectionSelection_;
};

class UnassignedSectionModel {
public:
    UnassignedSectionModel(Section::ID id, std::shared_ptr<CollectionOfBarsModel> collectionOfBars)
        : id_(id), collectionOfBars_(std::move(collectionOfBars)) {}
    Section::ID id() const {
        registrar_.access(0);
        return id_;
    }
    const std::shared_ptr<CollectionOfBarsModel>& collectionOfBars() const {
        registrar_.access(1);
        return collectionOfBars_;
    }

private:
    mutable ObservationRegistrar registrar_;
    Section::ID id_;
    std::shared_ptr<CollectionOfBarsModel> collectionOfBars_;
};

// ---- the whole structure -------------------------------------------------------------------

class SongStructureModel : public std::enable_shared_from_this<SongStructureModel> {
public:
    // One element of `sections`: a named section or bars in none.
    struct SectionModel {
        Section::ID id;
        std::variant<std::shared_ptr<UnassignedSectionModel>, std::shared_ptr<AssignedSectionModel>> model;
        const std::shared_ptr<CollectionOfBarsModel>& collectionOfBars() const;
        std::shared_ptr<AssignedSectionModel> assigned() const;
        std::shared_ptr<UnassignedSectionModel> unassigned() const;
        friend bool operator==(const SectionModel&, const SectionModel&) = default;
    };
    using Sections = ZOLTChordDrawing::IdentifiedArray<SectionModel, Section::ID>;

    struct Selection {
        enum class Kind { section, bars, empty };
        Kind kind = Kind::empty;
        Section::ID section;
        std::set<Bar::ID> bars;
        static Selection ofSection(Section::ID id) { return {Kind::section, id, {}}; }
        static Selection ofBar(Bar::ID id) { return {Kind::bars, {}, {id}}; }
        static Selection empty() { return {}; }
    };

    // Empty, nothing selected; reads sectionEditing, scrollControl and seekToBar
    // from the scope and makes its section models in a copy of it.
    static std::shared_ptr<SongStructureModel> make(const DependencyValues& scope);

    const Sections& sections() const {
        registrar_.access(kSections);
        return sections_;
    }
    const Selection& selection() const {
        registrar_.access(kSelection);
        return selection_;
    }
    const ScrollControl& scrollControl() const { return scrollControl_; }

    // Rebuilds every section model from the values, then re-applies the selection.
    void replace(const std::vector<Section>& sections, const std::vector<Bar>& bars);
    // Selects the bar alone and scrolls to it; never seeks.
    void reflectPlayingBar(Bar::ID id);
    // Exactly one bar selected, found in a section, and not a named section's first bar.
    bool canCreateSection() const;
    void createNewSection();
    void deleteSection();
    void editSelectedBar();
    void editBeatCountForSelectedBar();
    // Behind the clients' clicks.
    void selectBar(Bar::ID id);
    void selectSection(Section::ID id);

    // The first section whose bars hold the bar.
    std::optional<SectionModel> sectionContainingBar(Bar::ID id) const;

private:
    SongStructureModel() = default;
    void setSections(Sections sections);
    void setSelection(Selection selection);
    void reflectSelection();
    void reflectSectionSelection(std::optional<Section::ID> id);
    void reflectBarSelection(const std::set<Bar::ID>& ids);
    DependencyValues childScope();

    enum { kSections, kSelection };
    mutable ObservationRegistrar registrar_;
    Sections sections_;
    Selection selection_;
    DependencyValues scope_;
    SectionEditing sectionEditing_;
    ScrollControl scrollControl_;
    SeekToBar seekToBar_;
};


}  // namespace TeskSongStructure
