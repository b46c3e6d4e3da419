/*
 * Builds the observed models of a song's sections and bars and turns edits into calls on the
 * clients found in the dependency scope. SongStructureModel::replace() makes new child models from
 * pushed data, then reflectSelection() writes the kept selection into their flags. The children
 * report selections back up through the callbacks that childScope() puts into their scope. Setters
 * announce a change before storing it, as the registrar expects. Closing an editor goes through
 * setDestination(), which applies the edit before letting the editor go.
 */
#include "TeskSongStructure/Core/StructureModels.h"

#include <unordered_set>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"

namespace TeskSongStructure {

std::vector<Bar::ID> barIdentifiers(const BarCollection& bars) {
    std::vector<Bar::ID> ids;
    ids.reserve(bars.size());
    for (const auto& bar : bars) ids.push_back(bar.id);
    return ids;
}

// ---- CollectionOfBarsModel -----------------------------------------------------------------

std::shared_ptr<CollectionOfBarsModel> CollectionOfBarsModel::make(SectionTheme theme, BarCollection bars,
                                                                   bool isAssigned, const DependencyValues& scope) {
    std::shared_ptr<CollectionOfBarsModel> model(new CollectionOfBarsModel());
    model->theme_ = theme;
    model->bars_ = std::move(bars);
    model->isAssigned_ = isAssigned;
    model->scope_ = scope;
    // The client calls are copied out once, here. The scope itself is kept as well, because
    // presentBarLocationEditor() hands it to an editor made later.
    model->toggleBarSelection_ = scope.songStructureClientValue().toggleBarSelection;
    model->barEditing_ = scope.barEditingValue();
    model->createSectionAtBar_ = scope.sectionEditingValue().createSectionAtBar;
    return model;
}

void CollectionOfBarsModel::setTheme(SectionTheme theme) {
    if (theme != theme_) registrar_.willSet(kTheme);
    theme_ = theme;
}

void CollectionOfBarsModel::setBars(BarCollection bars) {
    // The comparison has to come before the move below, which empties the argument.
    if (!(bars == bars_)) registrar_.willSet(kBars);
    bars_ = std::move(bars);
}

// An unknown bar or an unchanged flag tells nobody. A real change is reported for the whole bar
// list, since single bars have no field of their own.
void CollectionOfBarsModel::setBarSelected(Bar::ID id, bool selected) {
    Bar* bar = bars_.find(id);
    if (!bar || bar->isSelected == selected) return;
    registrar_.willSet(kBars);
    bar->isSelected = selected;
}

void CollectionOfBarsModel::setIsAssigned(bool assigned) {
    if (assigned != isAssigned_) registrar_.willSet(kIsAssigned);
    isAssigned_ = assigned;
}

// Each write tells observers, without a comparison. Clearing the destination applies the open
// editor's value, whereas putting another editor in its place drops the first one's value
// unapplied.
void CollectionOfBarsModel::setDestination(std::optional<Destination> destination) {
    registrar_.willSet(kDestination);
    if (!destination && destination_) {
        // Closing the editor applies its value.
        const Destination closing = *destination_;
        // The copy above keeps the editor alive while it applies its value, even if that leads to
        // another write of destination_.
        if (auto beatCount = std::get_if<std::shared_ptr<SetBeatCountModel>>(&closing)) {
            (*beatCount)->applyBeatCount();
        } else if (auto location = std::get_if<std::shared_ptr<BeatEditorModel>>(&closing)) {
            (*location)->applyAdjustments();
        }
    }
    destination_ = std::move(destination);
}

std::optional<Bar::ID> CollectionOfBarsModel::destinationBarID() const {
    const auto& d = destination();
    if (!d) return std::nullopt;
    if (auto beatCount = std::get_if<std::shared_ptr<SetBeatCountModel>>(&*d)) return (*beatCount)->barId();
    // Relies on Destination having just these two alternatives: std::get throws for a third one,
    // so a new editor kind needs its own branch here.
    return std::get<std::shared_ptr<BeatEditorModel>>(*d)->id();
}

std::shared_ptr<SetBeatCountModel> CollectionOfBarsModel::beatCountEditor() const {
    const auto& d = destination();
    if (!d) return nullptr;
    auto editor = std::get_if<std::shared_ptr<SetBeatCountModel>>(&*d);
    return editor ? *editor : nullptr;
}

std::shared_ptr<BeatEditorModel> CollectionOfBarsModel::barLocationEditor() const {
    const auto& d = destination();
    if (!d) return nullptr;
    auto editor = std::get_if<std::shared_ptr<BeatEditorModel>>(&*d);
    return editor ? *editor : nullptr;
}

// An unassigned run can be split at any bar, but an assigned section not at its first, where a
// section begins already. With assigned bars 5, 6 and 7, the answer is false for 5 and true for 6
// and 7. The identifier is not looked up, so one that is not in the list also gives true.
bool CollectionOfBarsModel::canCreateSection(Bar::ID id) const {
    if (!isAssigned()) return true;
    const auto& all = bars();
    return all.empty() || all[0].id != id;
}

void CollectionOfBarsModel::createSection(Bar::ID id, Done done) {
    // The new section arrives with the next push; the answer and a failure are dropped.
    createSectionAtBar_(id, [done = std::move(done)](Platform::Result<Section::ID>) {
        if (done) done();
    });
}

void CollectionOfBarsModel::beginEditingBeatCount(Bar::ID id, Done done) {
    std::weak_ptr<CollectionOfBarsModel> weak = weak_from_this();
    barEditing_.getBeatCount(id, [weak, id, done = std::move(done)](Platform::Result<std::int64_t> count) {
        // The editor opens only if the model still lives and the count arrived; done runs in
        // either case, after the editor is set.
        if (auto self = weak.lock(); self && count) self->presentBeatCountEditor(id, *count);
        if (done) done();
    });
}

void CollectionOfBarsModel::presentBeatCountEditor(Bar::ID id, std::int64_t beatCount) {
    auto editor = std::make_shared<SetBeatCountModel>(id, beatCount);
    // This model owns the editor through destination_, so a strong capture in the delegate would
    // make a cycle that keeps both alive.
    std::weak_ptr<CollectionOfBarsModel> weak = weak_from_this();
    editor->setDelegate(SetBeatCountModel::Delegate{[weak](Bar::ID bar, std::int64_t count) {
        if (auto self = weak.lock()) self->changeBeatCount(bar, count);
    }});
    setDestination(Destination(editor));
}

// The change is sent from the main queue, after the caller has returned. If the model is gone by
// then, nothing is sent; if it goes before the answer, the change stands but no bar gets selected.
void CollectionOfBarsModel::changeBeatCount(Bar::ID id, std::int64_t beatCount) {
    std::weak_ptr<CollectionOfBarsModel> weak = weak_from_this();
    Platform::mainQueue().async([weak, id, beatCount] {
        auto self = weak.lock();
        if (!self) return;
        self->barEditing_.setBeatCount(id, beatCount, [weak](Platform::Result<Bar::ID> changed) {
            auto self = weak.lock();
            // The changed bar may have a new identifier: that one is selected.
            if (self && changed) self->toggleBarSelection_(*changed);
        });
    });
}

void CollectionOfBarsModel::beginEditingBarLocation(Bar::ID id) {
    const Bar* bar = bars().find(id);
    // The label is taken now, so a later change of the bar's index does not reach it. An unknown
    // bar gets an empty label.
    std::string label = bar ? std::to_string(bar->index) : std::string();
    // The continuation holds the model until the editor is set.
    Platform::mainQueue().async([self = shared_from_this(), id, label = std::move(label)] {
        self->barEditing_.loadBarAdjustmentWaveform(
            id, [self, id, label](Platform::Result<std::vector<double>> waveform) {
                // A failed load opens no editor.
                if (waveform) self->presentBarLocationEditor(id, label, std::move(*waveform));
            });
    });
}

void CollectionOfBarsModel::presentBarLocationEditor(Bar::ID id, std::string beatLabel, std::vector<double> waveform) {
    auto editor = BeatEditorModel::make(id, std::move(beatLabel), std::move(waveform), scope_);
    std::weak_ptr<CollectionOfBarsModel> weak = weak_from_this();
    editor->setDelegate(BeatEditorModel::Delegate{[weak](Bar::ID bar, double adjustment) {
        if (auto self = weak.lock()) self->changeBarLocation(bar, adjustment);
    }});
    setDestination(Destination(editor));
}

// Takes the same path as changeBeatCount(): queued, weakly held, and the bar in the answer is
// selected, since its identifier may differ from the one sent.
void CollectionOfBarsModel::changeBarLocation(Bar::ID id, double adjustment) {
    std::weak_ptr<CollectionOfBarsModel> weak = weak_from_this();
    Platform::mainQueue().async([weak, id, adjustment] {
        auto self = weak.lock();
        if (!self) return;
        self->barEditing_.applyBarAdjustment(id, adjustment, [weak](Platform::Result<Bar::ID> moved) {
            auto self = weak.lock();
            if (self && moved) self->toggleBarSelection_(*moved);
        });
    });
}

// ---- AssignedSectionModel -----------------------------------------------------------------

std::shared_ptr<AssignedSectionModel> AssignedSectionModel::make(Section::ID id, std::string title, SectionTheme theme,
                                                                 std::shared_ptr<CollectionOfBarsModel> collectionOfBars,
                                                                 const DependencyValues& scope) {
    std::shared_ptr<AssignedSectionModel> model(new AssignedSectionModel());
    model->id_ = id;
    model->title_ = std::move(title);
    model->theme_ = theme;
    model->collectionOfBars_ = std::move(collectionOfBars);
    model->scope_ = scope;
    model->sectionEditing_ = scope.sectionEditingValue();
    model->toggleSectionSelection_ = scope.songStructureClientValue().toggleSectionSelection;
    return model;
}

void AssignedSectionModel::setTitle(std::string title) {
    if (title != title_) registrar_.willSet(kTitle);
    title_ = std::move(title);
}

void AssignedSectionModel::setTheme(SectionTheme theme) {
    if (theme != theme_) registrar_.willSet(kTheme);
    theme_ = theme;
}

void AssignedSectionModel::setIsSelected(bool selected) {
    if (selected != isSelected_) registrar_.willSet(kIsSelected);
    isSelected_ = selected;
}

void AssignedSectionModel::setDestination(Destination destination) {
    registrar_.willSet(kDestination);
    // The commit reads the editor through destination(), so it must run before the line below
    // replaces it. As with bars, only clearing commits; a switch to another editor does not.
    if (!destination && destination_) commitSectionEditor();
    destination_ = std::move(destination);
}

void AssignedSectionModel::editSection() {
    const auto index = colorIndexForPalette(theme().palette());
    // A palette without a colour index cannot be shown in the editor, so none opens.
    if (!index) return;
    setDestination(std::make_shared<SectionEditorModel>(id_, title(), *index));
}

// Sends the title and colour together, and only if at least one of them changed. An empty title
// discards the whole edit, a newly picked colour included.
void AssignedSectionModel::commitSectionEditor() {
    const auto editor = destination();
    if (!editor) return;
    const std::string newTitle = editor->title();
    if (newTitle.empty()) return;
    const SectionPalette palette = editor->palette();
    if (palette == theme().palette() && newTitle == title()) return;
    // Identifier, title and colour are copied before queueing, so the block no longer depends on
    // the editor, which setDestination() lets go right after this.
    const Section::ID editedID = editor->id();
    const std::string colorName(palette.name());
    // Held strongly, unlike in the bar edits: the edit is still sent when replace() has dropped
    // this model before the block runs.
    auto self = shared_from_this();
    Platform::mainQueue().async([self, editedID, newTitle, colorName] {
        self->sectionEditing_.setTitleAndColorForSection(
            editedID, newTitle, colorName, [self](Platform::Result<Section::ID> changed) {
                // The edited section may come back under a new identifier: it stays selected.
                if (changed) self->toggleSectionSelection_(*changed);
            });
    });
}

void AssignedSectionModel::deleteSection(Done done) {
    // The callback keeps the model alive until the client lets go of it; done may be empty.
    sectionEditing_.deleteSection(id_, [self = shared_from_this(), done = std::move(done)] {
        if (done) done();
    });
}

// ---- SongStructureModel ---------------------------------------------------------------------

const std::shared_ptr<CollectionOfBarsModel>& SongStructureModel::SectionModel::collectionOfBars() const {
    // The return type is spelled out to pass the reference through. With a deduced type the lambda
    // would return a copy, and the caller would get a reference to a dead temporary.
    return std::visit([](const auto& m) -> const std::shared_ptr<CollectionOfBarsModel>& { return m->collectionOfBars(); },
                      model);
}

std::shared_ptr<AssignedSectionModel> SongStructureModel::SectionModel::assigned() const {
    auto m = std::get_if<std::shared_ptr<AssignedSectionModel>>(&model);
    return m ? *m : nullptr;
}

std::shared_ptr<UnassignedSectionModel> SongStructureModel::SectionModel::unassigned() const {
    auto m = std::get_if<std::shared_ptr<UnassignedSectionModel>>(&model);
    return m ? *m : nullptr;
}

std::shared_ptr<SongStructureModel> SongStructureModel::make(const DependencyValues& scope) {
    std::shared_ptr<SongStructureModel> model(new SongStructureModel());
    model->scope_ = scope;
    model->sectionEditing_ = scope.sectionEditingValue();
    model->scrollControl_ = scope.scrollControlValue();
    model->seekToBar_ = scope.seekToBarValue();
    return model;
}

// Copies the scope and swaps in a client whose calls lead back to this model. The captures are
// weak because the children, owned by this model, keep these closures. weak_from_this() needs an
// owning shared_ptr, so this cannot be called from a constructor.
DependencyValues SongStructureModel::childScope() {
    DependencyValues scope = scope_;
    std::weak_ptr<SongStructureModel> weak = weak_from_this();
    SongStructureClient client;
    // Despite the toggle in its name, this sets the selection: a second call for the same bar
    // leaves it selected.
    client.toggleBarSelection = [weak](Bar::ID id) {
        if (auto self = weak.lock()) self->selectBar(id);
    };
    client.toggleSectionSelection = [weak](Section::ID id) {
        if (auto self = weak.lock()) self->selectSection(id);
    };
    scope.songStructureClient = client;
    return scope;
}

// Tells observers on each call, without comparing, so replace() reports a change even for equal
// data.
void SongStructureModel::setSections(Sections sections) {
    registrar_.willSet(kSections);
    sections_ = std::move(sections);
}

void SongStructureModel::setSelection(Selection selection) {
    // Every write tells observers, also of an equal selection.
    registrar_.willSet(kSelection);
    selection_ = std::move(selection);
}

// Builds all section and bar models anew. Section flags and open editors belong to the old models
// and are not carried over; selection_ is kept and reflected at the end. Bar identifiers must be
// unique across the song, since append() asserts it.
void SongStructureModel::replace(const std::vector<Section>& sections, const std::vector<Bar>& bars) {
    PLATFORM_DEBUG_ASSERT(Platform::mainQueue().isMainThread());
    BarCollection keyed;
    for (const auto& bar : bars) keyed.append(bar);

    const DependencyValues scope = childScope();
    // The bars come out in the order of the song, not of the list: with bars 1, 2, 3 and a list of
    // 3, 1 the result is 1, 3. Listed identifiers without a bar are skipped.
    auto barsListedBy = [&](const std::vector<Bar::ID>& listed) {
        const std::set<Bar::ID> wanted(listed.begin(), listed.end());
        BarCollection chosen;
        for (const auto& bar : keyed)
            if (wanted.contains(bar.id)) chosen.append(bar);
        return chosen;
    };

    Sections models;
    for (const auto& section : sections) {
        if (const auto* a = section.asAssigned()) {
            auto collection = CollectionOfBarsModel::make(a->theme, barsListedBy(a->bars), true, scope);
            models.append({a->id, AssignedSectionModel::make(a->id, a->title, a->theme, std::move(collection), scope)});
        } else {
            const auto* u = section.asUnassigned();
            auto collection = CollectionOfBarsModel::make(SectionTheme::unassigned, barsListedBy(u->bars), false, scope);
            models.append({u->id, std::make_shared<UnassignedSectionModel>(u->id, std::move(collection))});
        }
    }
    setSections(std::move(models));

    // Tests sections_ because models has been moved from. On this path observers are told twice,
    // first of the empty list and then of the fallback.
    if (sections_.empty() && !keyed.empty()) {
        // Bars without any section still show, as one run of unassigned bars.
        auto collection = CollectionOfBarsModel::make(SectionTheme::unassigned, keyed, false, scope);
        Sections fallback;
        // There is no section to name the run, so it borrows the first bar's raw value and keeps
        // that identifier across pushes for as long as the first bar keeps its own.
        const Section::ID id(keyed[0].id.rawValue);
        fallback.append({id, std::make_shared<UnassignedSectionModel>(id, std::move(collection))});
        setSections(std::move(fallback));
    }
    // Must come after the sections are stored, since it writes into them. A selected identifier
    // that no longer exists simply matches nothing.
    reflectSelection();
}

void SongStructureModel::reflectSelection() {
    // A copy, because the setters called below run observers' callbacks while the selection is
    // still being read.
    const Selection current = selection_;
    switch (current.kind) {
    // The bars need no call of their own here: reflectSectionSelection() marks them when the
    // section becomes selected.
    case Selection::Kind::section: reflectSectionSelection(current.section); break;
    case Selection::Kind::bars:
        reflectSectionSelection(std::nullopt);
        reflectBarSelection(current.bars);
        break;
    case Selection::Kind::empty:
        reflectSectionSelection(std::nullopt);
        reflectBarSelection({});
        break;
    }
}

// Deselects all assigned sections but the given one; without an identifier, all of them. Going
// from a section with bars 1 to 4 to one with bars 5 to 8 turns the first flag off and the second
// on, and the set {5, 6, 7, 8} then clears bars 1 to 4. A section already selected keeps its bars'
// flags untouched. Unassigned sections have no flag and are passed over.
void SongStructureModel::reflectSectionSelection(std::optional<Section::ID> id) {
    for (const auto& section : sections_) {
        auto assigned = section.assigned();
        if (!assigned) continue;
        if (assigned->isSelected() && (!id || assigned->id() != *id)) {
            assigned->setIsSelected(false);
        } else if (!assigned->isSelected() && id && assigned->id() == *id) {
            assigned->setIsSelected(true);
            std::set<Bar::ID> ids;
            for (const auto& bar : assigned->collectionOfBars()->bars()) ids.insert(bar.id);
            reflectBarSelection(ids);
        }
    }
}

// The set is the complete selection: a bar in any section that is not in it gets deselected.
void SongStructureModel::reflectBarSelection(const std::set<Bar::ID>& ids) {
    for (const auto& section : sections_) {
        const auto& collection = section.collectionOfBars();
        // Walks a copy of the identifiers, so the loop does not hang on the collection that
        // setBarSelected() changes and reports to observers.
        for (const auto& bar : barIdentifiers(collection->bars())) collection->setBarSelected(bar, ids.contains(bar));
    }
}

// Goes through the sections in order, with an indexed lookup in each. The result is a copy of the
// entry, but it shares the models, so calls through it reach the live ones.
std::optional<SongStructureModel::SectionModel> SongStructureModel::sectionContainingBar(Bar::ID id) const {
    for (const auto& section : sections())
        if (section.collectionOfBars()->bars().find(id)) return section;
    return std::nullopt;
}

// Scrolls to the bar but does not seek, the reverse of selectBar().
void SongStructureModel::reflectPlayingBar(Bar::ID id) {
    setSelection(Selection::ofBar(id));
    reflectSelection();
    scrollControl_.scrollToBar(id);
}

void SongStructureModel::selectBar(Bar::ID id) {
    setSelection(Selection::ofBar(id));
    reflectSelection();
    // The selection shows at once, while the seek waits for the queue and is dropped if the model
    // has gone by then.
    std::weak_ptr<SongStructureModel> weak = weak_from_this();
    Platform::mainQueue().async([weak, id] {
        if (auto self = weak.lock()) self->seekToBar_(id, {});
    });
}

void SongStructureModel::selectSection(Section::ID id) {
    setSelection(Selection::ofSection(id));
    reflectSelection();
}

// Applies the rule of CollectionOfBarsModel::canCreateSection() to the current selection, which
// must be exactly one bar that some section still holds. Two selected bars, or a selected section,
// give false.
bool SongStructureModel::canCreateSection() const {
    const auto& current = selection();
    if (current.kind != Selection::Kind::bars || current.bars.size() != 1) return false;
    const Bar::ID bar = *current.bars.begin();
    const auto section = sectionContainingBar(bar);
    if (!section) return false;
    const auto assigned = section->assigned();
    if (!assigned) return true;
    const auto& bars = assigned->collectionOfBars()->bars();
    return bars.empty() || bars[0].id != bar;
}

void SongStructureModel::createNewSection() {
    if (!canCreateSection()) return;
    // The check above guarantees a set of one, so begin() can be dereferenced. The bar is fixed
    // here, and a selection made before the block runs does not change it.
    const Bar::ID bar = *selection().bars.begin();
    Platform::mainQueue().async([editing = sectionEditing_, bar] {
        editing.createSectionAtBar(bar, [](Platform::Result<Section::ID>) {});
    });
}

void SongStructureModel::deleteSection() {
    const auto& current = selection();
    if (current.kind != Selection::Kind::section) return;
    // The selection can outlive its section after a push, so the section is looked up again.
    // Unassigned runs are not deleted.
    const auto* element = sections().find(current.section);
    if (!element) return;
    auto assigned = element->assigned();
    if (!assigned) return;
    Platform::mainQueue().async([assigned] { assigned->deleteSection(); });
}

void SongStructureModel::editSelectedBar() {
    const auto& current = selection();
    if (current.kind != Selection::Kind::bars || current.bars.empty()) return;
    // With several bars selected, the set yields the one with the smallest identifier, which need
    // not be the earliest in the song.
    const Bar::ID bar = *current.bars.begin();
    if (auto section = sectionContainingBar(bar)) section->collectionOfBars()->beginEditingBarLocation(bar);
}

void SongStructureModel::editBeatCountForSelectedBar() {
    const auto& current = selection();
    if (current.kind != Selection::Kind::bars || current.bars.empty()) return;
    const Bar::ID bar = *current.bars.begin();
    auto section = sectionContainingBar(bar);
    if (!section) return;
    // The block keeps the collection alive until it runs; beginEditingBeatCount() then holds it
    // weakly, so no editor opens if the collection has been replaced and released before the count
    // arrives.
    Platform::mainQueue().async([collection = section->collectionOfBars(), bar] { collection->beginEditingBeatCount(bar); });
}

}  // namespace TeskSongStructure
