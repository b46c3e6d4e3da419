#pragma once

// The chord view settings: how chords are shown (names, chord boxes, simple
// piano), their size, and for chord boxes the instrument, its tuning, the capo
// and left-handed drawing. Three models hold what the form shows; they are
// filled once from the document and afterwards only report the user's writes,
// each through one asynchronous call of the settings client on the main queue.
// The live client carries them to an environment, which the document bridge
// implements over the note entry storage and the display settings.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Signal.h"
#include "Platform/UUID.h"
#include "Tesk/Document/TeskDocumentViewSettings.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "ZOLTChordDrawing/Core/ChordDisplayModes.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

namespace TeskEditors {

using ZOLTChordDrawing::ChordSize;
using ZOLTChordDrawing::ChordsViewDisplay;

// Every change leaves the models through these; an unset member reports
// "Unimplemented: 'ChordsViewSettingsClient.<member>'" and returns.
struct ChordsViewSettingsClient {
    std::function<void(const StringedInstrumentDescriptor&, std::int64_t tuningIndex, std::int64_t capoIndex)>
        didChangeStringedInstrumentSettings;
    std::function<void(ChordsViewDisplay)> didChangeChordDisplay;
    std::function<void(ChordSize)> didChangeChordSize;
    std::function<void(bool)> didChangeLeftHandedChords;
    static ChordsViewSettingsClient unimplemented();
};

// What the settings need of a document.
class TeskChordsViewSettingsEnvironment {
public:
    virtual ~TeskChordsViewSettingsEnvironment() = default;
    virtual void updateStringedInstrumentSettingsWithDescription(const ZStringedInstrumentDescription& description) = 0;
    virtual void updateLeftHandedChords(bool leftHanded) = 0;
    virtual void updateChordDisplay(std::int64_t chordsViewDisplay) = 0;
    virtual void updateChordSize(std::int64_t chordSize) = 0;
    virtual ZStringedInstrumentDescription stringedInstrumentDescription() const = 0;
    virtual std::int64_t chordDisplay() const = 0;
    virtual std::int64_t chordSize() const = 0;
    virtual bool leftHandedChords() const = 0;
};

// The client over an environment (held strongly).
ChordsViewSettingsClient liveChordsViewSettingsClient(std::shared_ptr<TeskChordsViewSettingsEnvironment> environment);

// An observed property: writes always run the model's change step; observers
// hear only writes of a different value.
class StringedInstrumentSettingsModel {
public:
    // A tuning id that is not the instrument's, or a capo index outside its
    // options, is a programming error.
    StringedInstrumentSettingsModel(StringedInstrumentDescriptor descriptor, Platform::UUID selectedTuningId,
                                    std::int64_t selectedCapoIndex, ChordsViewSettingsClient client);
    const StringedInstrumentDescriptor& stringedInstrumentDescriptor() const { return descriptor_; }
    Platform::UUID selectedTuningId() const { return selectedTuningId_; }
    void setSelectedTuningId(Platform::UUID id);
    std::int64_t selectedCapoIndex() const { return selectedCapoIndex_; }
    void setSelectedCapoIndex(std::int64_t index);
    Platform::Signal<int> changes() const { return changes_.signal(); }

private:
    void report();
    StringedInstrumentDescriptor descriptor_;
    Platform::UUID selectedTuningId_;
    std::int64_t selectedCapoIndex_;
    ChordsViewSettingsClient client_;
    Platform::SignalSource<int> changes_;
};

class ChordBoxesSettingsModel {
public:
    ChordBoxesSettingsModel(std::vector<StringedInstrumentDescriptor> descriptors, Platform::UUID selectedInstrumentId,
                            Platform::UUID selectedTuningId, std::int64_t selectedCapoIndex, bool drawsLeftHandedChords,
                            ChordsViewSettingsClient client);
    const std::vector<StringedInstrumentDescriptor>& stringedInstrumentDescriptors() const { return descriptors_; }
    Platform::UUID selectedInstrumentId() const { return selectedInstrumentId_; }
    // Always resets the tuning to the instrument's first and the capo to none,
    // and reports (instrument, 0, 0).
    void setSelectedInstrumentId(Platform::UUID id);
    bool drawsLeftHandedChords() const { return drawsLeftHandedChords_; }
    void setDrawsLeftHandedChords(bool leftHanded);
    const std::shared_ptr<StringedInstrumentSettingsModel>& selectedInstrumentSettings() const {
        return selectedInstrumentSettings_;
    }
    Platform::Signal<int> changes() const { return changes_.signal(); }

private:
    std::vector<StringedInstrumentDescriptor> descriptors_;
    Platform::UUID selectedInstrumentId_;
    bool drawsLeftHandedChords_;
    std::shared_ptr<StringedInstrumentSettingsModel> selectedInstrumentSettings_;
    ChordsViewSettingsClient client_;
    Platform::SignalSource<int> changes_;
};

class ChordsViewSettingsModel {
public:
    ChordsViewSettingsModel(ChordsViewDisplay chordDisplay, ChordSize chordSize,
                            std::vector<StringedInstrumentDescriptor> descriptors, Platform::UUID selectedInstrumentId,
                            Platform::UUID selectedTuningId, std::int64_t selectedCapoIndex, bool drawsLeftHandedChords,
                            ChordsViewSettingsClient client);
    ChordsViewDisplay chordDisplay() const { return chordDisplay_; }
    void setChordDisplay(ChordsViewDisplay display);
    ChordSize chordSize() const { return chordSize_; }
    void setChordSize(ChordSize size);
    const std::shared_ptr<ChordBoxesSettingsModel>& chordBoxesSettings() const { return chordBoxesSettings_; }
    Platform::Signal<int> changes() const { return changes_.signal(); }

private:
    ChordsViewDisplay chordDisplay_;
    ChordSize chordSize_;
    std::shared_ptr<ChordBoxesSettingsModel> chordBoxesSettings_;
    ChordsViewSettingsClient client_;
    Platform::SignalSource<int> changes_;
};

// The models for the document's settings now: its instrument and tuning found
// by name (else the catalogue's first instrument, first tuning, no capo), its
// capo fret as capo index (none when the instrument offers fewer options), its
// display, size and hand. The catalogue holds at least one instrument with a
// tuning and a capo option.
std::shared_ptr<ChordsViewSettingsModel> makeChordsViewSettingsModel(
    const std::vector<StringedInstrumentDescriptor>& instrumentDescriptors,
    const ZStringedInstrumentDescription& description, const TeskChordsViewSettingsEnvironment& environment,
    ChordsViewSettingsClient client);

// The environment over a document: the instrument of its note entry storage,
// the rest of its display settings (whose chords display counts 0 off, 1 names,
// 2 boxes, 3 piano; off reads as names).
class TeskChordsViewSettingsEnvironmentBridge final : public TeskChordsViewSettingsEnvironment {
public:
    TeskChordsViewSettingsEnvironmentBridge(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
                                            std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettingsControl);
    void updateStringedInstrumentSettingsWithDescription(const ZStringedInstrumentDescription& description) override;
    void updateLeftHandedChords(bool leftHanded) override;
    void updateChordDisplay(std::int64_t chordsViewDisplay) override;
    void updateChordSize(std::int64_t chordSize) override;
    ZStringedInstrumentDescription stringedInstrumentDescription() const override;
    std::int64_t chordDisplay() const override;
    std::int64_t chordSize() const override;
    bool leftHandedChords() const override;

private:
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettingsControl_;
};

}  // namespace TeskEditors
