/*
 * Carries chord view choices from the form's models to the document and back. A setter stores the
 * new value, signals observers if it differs, and queues a step on the main queue that calls the
 * settings client. The live client turns that call into environment writes, and the bridge
 * renumbers the values for the document's display settings. Opening the form goes the other way:
 * makeChordsViewSettingsModel reads the environment and matches the instrument by name. A
 * selection that does not belong to its descriptor ends in PLATFORM_FATAL, so callers must pass
 * ids and indexes taken from the same descriptor.
 */
#include "Tesk/Editors/Core/ChordViewSettings.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "TeskSongStructure/Core/Dependencies.h"

namespace TeskEditors {

namespace {

void requireCondition(bool condition, const char* message) {
    if (!condition) PLATFORM_FATAL(message);
}

// Turns a tuning id into its position, which is what the client takes: the id of the second tuning
// gives 1. An id not in the list is fatal, so the result is a valid subscript.
std::int64_t tuningIndex(const StringedInstrumentDescriptor& descriptor, Platform::UUID id) {
    auto it = std::find_if(descriptor.tunings.begin(), descriptor.tunings.end(),
                           [&](const auto& tuning) { return tuning.id == id; });
    requireCondition(it != descriptor.tunings.end(), "Descriptor does not contain selected tuning option!");
    return std::int64_t(it - descriptor.tunings.begin());
}

// The index is a position in the capo options: with four options, 0 to 3 pass and 4 is fatal.
void checkCapo(const StringedInstrumentDescriptor& descriptor, std::int64_t index) {
    requireCondition(index >= 0 && index < std::int64_t(descriptor.capos.size()),
                     "Descriptor does not contain selected capo option!");
}

// The returned reference points into the given vector, which must stay alive and unchanged while
// it is in use.
const StringedInstrumentDescriptor& descriptorWithId(const std::vector<StringedInstrumentDescriptor>& descriptors,
                                                     Platform::UUID id) {
    auto it = std::find_if(descriptors.begin(), descriptors.end(), [&](const auto& d) { return d.id == id; });
    requireCondition(it != descriptors.end(), "Selected instrument is not present in the list of descriptors");
    return *it;
}

// The change steps run as their own turn of the main queue and read the model then.
template <class Model, class Step>
void startTask(const Model* model, Step step) {
    (void)model;
    Platform::mainQueue().async(std::move(step));
}

}  // namespace

ChordsViewSettingsClient ChordsViewSettingsClient::unimplemented() {
    auto issue = [](const char* member) {
        TeskSongStructure::reportIssue(std::string("Unimplemented: 'ChordsViewSettingsClient.") + member + "'");
    };
    // Each function copies the issue lambda, because the client outlives this call.
    return {
        [issue](const StringedInstrumentDescriptor&, std::int64_t, std::int64_t) {
            issue("didChangeStringedInstrumentSettings");
        },
        [issue](ChordsViewDisplay) { issue("didChangeChordDisplay"); },
        [issue](ChordSize) { issue("didChangeChordSize"); },
        [issue](bool) { issue("didChangeLeftHandedChords"); },
    };
}

// Each of the four functions holds the environment, so it lives as long as any copy of the client,
// including the copies inside queued steps.
ChordsViewSettingsClient liveChordsViewSettingsClient(std::shared_ptr<TeskChordsViewSettingsEnvironment> environment) {
    return {
        [environment](const StringedInstrumentDescriptor& descriptor, std::int64_t t, std::int64_t c) {
            // The index subscripts the tunings below, so it is checked first. The capo is passed
            // on as it came; the models have checked it by then.
            requireCondition(t >= 0 && t < std::int64_t(descriptor.tunings.size()),
                             "Descriptor does not contain selected tuning option!");
            auto description =
                ZStringedInstrumentDescriptionWithDescriptors(descriptor, descriptor.tunings[std::size_t(t)], c);
            // A user instrument whose notes do not make a tuning changes nothing.
            if (description) environment->updateStringedInstrumentSettingsWithDescription(*description);
        },
        [environment](ChordsViewDisplay d) { environment->updateChordDisplay(rawValue(d)); },
        [environment](ChordSize s) { environment->updateChordSize(rawValue(s)); },
        [environment](bool b) { environment->updateLeftHandedChords(b); },
    };
}

// ---- models ----

StringedInstrumentSettingsModel::StringedInstrumentSettingsModel(StringedInstrumentDescriptor descriptor,
                                                                 Platform::UUID selectedTuningId,
                                                                 std::int64_t selectedCapoIndex,
                                                                 ChordsViewSettingsClient client)
    : descriptor_(std::move(descriptor)),
      selectedTuningId_(selectedTuningId),
      selectedCapoIndex_(selectedCapoIndex),
      client_(std::move(client)) {
    (void)tuningIndex(descriptor_, selectedTuningId_);
    // Checking both selections here stops a mismatch when the model is built, not later in a
    // queued step.
    checkCapo(descriptor_, selectedCapoIndex_);
}

void StringedInstrumentSettingsModel::report() {
    // The captures are copies taken at the write, so the step delivers that write's values and
    // does not need the model to be alive still. Setting a tuning and then capo 2 in one turn
    // queues two calls: the new tuning with the old capo, then the new tuning with capo 2.
    startTask(this,
              [descriptor = descriptor_, tuning = selectedTuningId_, capo = selectedCapoIndex_, client = client_] {
                  // The setters store without checking; the tuning and capo are checked here,
                  // before the client hears of them.
                  const auto index = tuningIndex(descriptor, tuning);
                  checkCapo(descriptor, capo);
                  client.didChangeStringedInstrumentSettings(descriptor, index, capo);
              });
}

void StringedInstrumentSettingsModel::setSelectedTuningId(Platform::UUID id) {
    const bool changed = id != selectedTuningId_;
    selectedTuningId_ = id;
    // The value is stored before the signal, so an observer that reads the model gets the new one.
    // The 0 sent carries nothing.
    if (changed) changes_.send(0);
    report();
}

void StringedInstrumentSettingsModel::setSelectedCapoIndex(std::int64_t index) {
    const bool changed = index != selectedCapoIndex_;
    selectedCapoIndex_ = index;
    if (changed) changes_.send(0);
    report();
}

ChordBoxesSettingsModel::ChordBoxesSettingsModel(std::vector<StringedInstrumentDescriptor> descriptors,
                                                 Platform::UUID selectedInstrumentId, Platform::UUID selectedTuningId,
                                                 std::int64_t selectedCapoIndex, bool drawsLeftHandedChords,
                                                 ChordsViewSettingsClient client)
    : descriptors_(std::move(descriptors)),
      selectedInstrumentId_(selectedInstrumentId),
      drawsLeftHandedChords_(drawsLeftHandedChords),
      client_(std::move(client)) {
    // The lookup uses the members because the parameters were moved from. It must also search
    // descriptors_ and not a copy that goes away.
    selectedInstrumentSettings_ = std::make_shared<StringedInstrumentSettingsModel>(
        descriptorWithId(descriptors_, selectedInstrumentId_), selectedTuningId, selectedCapoIndex, client_);
}

// Replaces the instrument settings model instead of changing it. Code that kept the old model must
// fetch selectedInstrumentSettings() again: the old one still holds its own descriptor and client,
// and would report the former instrument.
void ChordBoxesSettingsModel::setSelectedInstrumentId(Platform::UUID id) {
    const bool changed = id != selectedInstrumentId_;
    selectedInstrumentId_ = id;
    const auto& descriptor = descriptorWithId(descriptors_, id);
    // Both lists must have an entry, since the first tuning is taken with front() and capo index 0
    // is selected.
    requireCondition(!descriptor.tunings.empty(), "Selected instrument has no tunings?");
    requireCondition(!descriptor.capos.empty(), "Selected instrument has no capo options?");
    selectedInstrumentSettings_ =
        std::make_shared<StringedInstrumentSettingsModel>(descriptor, descriptor.tunings.front().id, 0, client_);
    (void)changed;
    // The instrument settings are a new model every time, so observers always re-read.
    changes_.send(0);
    // The capture copies the whole descriptor, not the reference, so the step does not depend on
    // descriptors_.
    startTask(this, [descriptor, client = client_] { client.didChangeStringedInstrumentSettings(descriptor, 0, 0); });
}

void ChordBoxesSettingsModel::setDrawsLeftHandedChords(bool leftHanded) {
    const bool changed = leftHanded != drawsLeftHandedChords_;
    drawsLeftHandedChords_ = leftHanded;
    if (changed) changes_.send(0);
    startTask(this, [leftHanded, client = client_] { client.didChangeLeftHandedChords(leftHanded); });
}

ChordsViewSettingsModel::ChordsViewSettingsModel(ChordsViewDisplay chordDisplay, ChordSize chordSize,
                                                 std::vector<StringedInstrumentDescriptor> descriptors,
                                                 Platform::UUID selectedInstrumentId, Platform::UUID selectedTuningId,
                                                 std::int64_t selectedCapoIndex, bool drawsLeftHandedChords,
                                                 ChordsViewSettingsClient client)
    : chordDisplay_(chordDisplay), chordSize_(chordSize), client_(client) {
    // The client goes to both models. client_ took a copy in the initialiser list, so the
    // parameter may be moved only here, at its last use.
    chordBoxesSettings_ =
        std::make_shared<ChordBoxesSettingsModel>(std::move(descriptors), selectedInstrumentId, selectedTuningId,
                                                  selectedCapoIndex, drawsLeftHandedChords, std::move(client));
}

void ChordsViewSettingsModel::setChordDisplay(ChordsViewDisplay display) {
    const bool changed = display != chordDisplay_;
    chordDisplay_ = display;
    if (changed) changes_.send(0);
    // The step is queued even for an unchanged value; only the signal depends on the comparison.
    startTask(this, [display, client = client_] { client.didChangeChordDisplay(display); });
}

void ChordsViewSettingsModel::setChordSize(ChordSize size) {
    const bool changed = size != chordSize_;
    chordSize_ = size;
    if (changed) changes_.send(0);
    startTask(this, [size, client = client_] { client.didChangeChordSize(size); });
}

std::shared_ptr<ChordsViewSettingsModel> makeChordsViewSettingsModel(
    const std::vector<StringedInstrumentDescriptor>& instrumentDescriptors,
    const ZStringedInstrumentDescription& description, const TeskChordsViewSettingsEnvironment& environment,
    ChordsViewSettingsClient client) {
    // The first instrument and its first tuning are the fallback, so they must exist before they
    // are read.
    requireCondition(!instrumentDescriptors.empty() && !instrumentDescriptors.front().tunings.empty(),
                     "Selected instrument has no tunings?");
    const StringedInstrumentDescriptor* instrument = &instrumentDescriptors.front();
    Platform::UUID tuning = instrument->tunings.front().id;
    std::int64_t capo = 0;
    // The document's description is matched on instrument name and tuning name, and the first
    // match wins where names repeat.
    auto named = std::find_if(instrumentDescriptors.begin(), instrumentDescriptors.end(),
                              [&](const auto& d) { return d.name == description.instrumentName(); });
    if (named != instrumentDescriptors.end()) {
        auto tuned = std::find_if(named->tunings.begin(), named->tunings.end(),
                                  [&](const auto& t) { return t.tuningName == description.tuning().name(); });
        // Instrument, tuning and capo change together or not at all. If the instrument is found
        // but its tuning is not, the result is the catalogue's first instrument with its first
        // tuning, not the named instrument with another tuning. This keeps the tuning id one of
        // the chosen instrument's own, as the model's constructor demands.
        if (tuned != named->tunings.end()) {
            instrument = &*named;
            tuning = tuned->id;
            // A capo beyond the instrument's options (a file from a larger catalogue) shows as none.
            const std::int64_t fret = description.tuning().capo();
            // With five options, fret 4 stays 4 and fret 5 becomes 0.
            capo = fret < std::int64_t(named->capos.size()) ? fret : 0;
        }
    }
    // A raw value that matches no display shows as names, and likewise an unknown size below shows
    // as regular.
    const auto display =
        ZOLTChordDrawing::chordsViewDisplayFromRawValue(environment.chordDisplay()).value_or(ChordsViewDisplay::names);
    const auto size = ZOLTChordDrawing::chordSizeFromRawValue(environment.chordSize()).value_or(ChordSize::regular);
    return std::make_shared<ChordsViewSettingsModel>(display, size, instrumentDescriptors, instrument->id, tuning, capo,
                                                     environment.leftHandedChords(), std::move(client));
}

// ---- the document's side ----

TeskChordsViewSettingsEnvironmentBridge::TeskChordsViewSettingsEnvironmentBridge(
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
    std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettingsControl)
    : noteEntryStorage_(std::move(noteEntryStorage)),
      noteDisplaySettingsControl_(std::move(noteDisplaySettingsControl)) {}

void TeskChordsViewSettingsEnvironmentBridge::updateStringedInstrumentSettingsWithDescription(
    const ZStringedInstrumentDescription& description) {
    noteEntryStorage_->setInstrumentDescription(description);
}

void TeskChordsViewSettingsEnvironmentBridge::updateLeftHandedChords(bool leftHanded) {
    noteDisplaySettingsControl_->userDidChangeLeftHandedChords(leftHanded);
}

void TeskChordsViewSettingsEnvironmentBridge::updateChordDisplay(std::int64_t chordsViewDisplay) {
    // Names, boxes, piano are the document's 1, 2, 3; anything else means names.
    const std::int64_t display = chordsViewDisplay >= 0 && chordsViewDisplay <= 2 ? chordsViewDisplay + 1 : 1;
    // A view value of 2 is stored as 3, and 7 is stored as 1. The result is never 0, so no write
    // from here turns the chords off.
    noteDisplaySettingsControl_->userDidChangeChordsDisplay(display);
}

void TeskChordsViewSettingsEnvironmentBridge::updateChordSize(std::int64_t chordSize) {
    // Only 1 is kept as 1; any other size is stored as 0. chordSize() reads by the same rule.
    noteDisplaySettingsControl_->userDidChangeChordsSize(chordSize == 1 ? 1 : 0);
}

ZStringedInstrumentDescription TeskChordsViewSettingsEnvironmentBridge::stringedInstrumentDescription() const {
    return noteEntryStorage_->instrumentDescription();
}

std::int64_t TeskChordsViewSettingsEnvironmentBridge::chordDisplay() const {
    const auto display = noteDisplaySettingsControl_->chordsDisplay();
    // The inverse of updateChordDisplay for 1 to 3: a stored 3 reads as 2. A stored 0 also reads
    // as 0, names, but stays 0 in the document until a display is written, and choosing names then
    // stores 1.
    return display == 2 ? 1 : display == 3 ? 2 : 0;
}

std::int64_t TeskChordsViewSettingsEnvironmentBridge::chordSize() const {
    return noteDisplaySettingsControl_->chordsSize() == 1 ? 1 : 0;
}

bool TeskChordsViewSettingsEnvironmentBridge::leftHandedChords() const {
    return noteDisplaySettingsControl_->leftHandedChords();
}

}  // namespace TeskEditors
