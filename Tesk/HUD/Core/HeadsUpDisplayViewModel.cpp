/*
 * Connects the display to whichever document is current. An adapter presents the application's
 * document through the narrow interface the view model reads, and the view model's constructor
 * sets up bindings that fill the roles from the latest document or its playback controller.
 * Setting the document property is therefore enough to move the roles over, and setting it to null
 * empties those that come from it. The song view mode takes a separate path: it picks a strip
 * family, whose data source becomes the current one.
 */
#include "HeadsUpDisplayViewModel.h"

#include "Platform/Assert.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "TeskFoundation/TeskSelectedItemsController.h"

namespace {

class DocumentAdapter : public HeadsUpDisplayDocument {
public:
    explicit DocumentAdapter(std::shared_ptr<TeskDocument> document) : document_(std::move(document)) {}
    Platform::Signal<std::shared_ptr<TeskAudio::TeskPlaybackController>> playbackControllerProducer() const override {
        return document_->playbackControllerProperty().producer();
    }
    Platform::Signal<std::int64_t> songViewModeProducer() const override { return document_->songViewModeProducer(); }
    Platform::Signal<std::int64_t> timelineDisplayProducer() const override { return document_->timelineDisplayProducer(); }
    void toggleTimelineDisplay() override { document_->toggleTimelineDisplay(); }
    Platform::Signal<std::shared_ptr<ChordControl>> chordControlProducer() const override {
        // Each call makes a new control, which gets only a weak hold on the document, whereas the
        // adapter itself owns it.
        return just<std::shared_ptr<ChordControl>>(std::make_shared<DocumentChordControl>(document_));
    }

private:
    // The document's chord editing, held weakly: the display must not keep a closed document.
    class DocumentChordControl : public ChordControl {
    public:
        explicit DocumentChordControl(std::weak_ptr<TeskDocument> document) : document_(std::move(document)) {}
        void addDetectedChordAtCurrentFrame() override {
            // Once the document is gone the command quietly does nothing; the lock keeps it alive
            // for the length of the call.
            if (auto d = document_.lock()) d->addDetectedChordAtCurrentFrame();
        }
        void removeSelectedChordEntry() override {
            if (auto d = document_.lock()) d->removeSelectedChordEntry();
        }
        Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const override {
            // The document and its selection controller are looked up when this is called, not
            // when the signal is observed. If either is missing, the signal carries a null entry,
            // so observers see no selection.
            auto d = document_.lock();
            if (!d || !d->selectionController()) return just<std::shared_ptr<TeskChordEntry>>(nullptr);
            return d->selectionController()->selectedChordEntryProperty().producer();
        }

    private:
        std::weak_ptr<TeskDocument> document_;
    };

    std::shared_ptr<TeskDocument> document_;
};

using Controller = std::shared_ptr<TeskAudio::TeskPlaybackController>;
using Document = std::shared_ptr<HeadsUpDisplayDocument>;

}  // namespace

std::shared_ptr<HeadsUpDisplayDocument> headsUpDisplayDocument(std::shared_ptr<TeskDocument> document) {
    // Null must stay null: the view model tests the pointer to tell that there is no document, and
    // an adapter around nothing would pass that test and then be dereferenced.
    if (!document) return nullptr;
    return std::make_shared<DocumentAdapter>(std::move(document));
}

ControlStripFamily controlStripFamilyForSongViewMode(std::int64_t mode) {
    switch (mode) {
        case 0:
        case 1: return ControlStripFamily::practice;
        case 2: return ControlStripFamily::structure;
        case 3: return ControlStripFamily::chords;
        default: PLATFORM_FATAL("Unsupported mode!");
    }
}

std::shared_ptr<ControlStripDataSource> HeadsUpDisplayViewModel::DataSources::forFamily(ControlStripFamily family) const {
    switch (family) {
        case ControlStripFamily::practice: return practice;
        case ControlStripFamily::structure: return structure;
        case ControlStripFamily::chords: return chords;
    }
    // Reached only by a value outside the enumeration. Null is also a normal answer above, for a
    // family without strips.
    return nullptr;
}

HeadsUpDisplayViewModel::HeadsUpDisplayViewModel(DataSources dataSources) : dataSources_(std::move(dataSources)) {
    // The latest document's playback controller; null without a document.
    auto controller = document.producer().flatMapLatest([](const Document& d) {
        // Switching to the latest inner signal means that a replaced document can no longer put
        // its controller into the roles.
        return d ? d->playbackControllerProducer() : just<Controller>(nullptr);
    });
    // Value is the role's own pointer type, so the return converts the controller to that
    // interface. The roles bound this way share one controller object and change with it; a role
    // whose interface the controller does not implement will not compile here.
    auto bindRole = [&](auto& role) {
        using Value = std::decay_t<decltype(role.get())>;
        bindings_.push_back(role.bind(controller.map([](const Controller& c) -> Value { return c; })));
    };
    bindRole(roles.transcriptionCursorControl);
    bindRole(roles.beatsSettings);
    bindRole(roles.metronomeControl);
    bindRole(roles.playbackControl);
    bindRole(roles.regionInfo);
    bindRole(roles.markerMovement);
    bindRole(roles.markerControl);
    bindRole(roles.regionMovement);
    bindRole(roles.regionControl);
    bindRole(roles.chordMovement);
    bindRole(roles.keyInfo);
    bindRole(roles.transpositionControl);
    bindRole(roles.pitchAdjustmentControl);
    // The settings sit two steps below the controller, and either step may be missing. They are
    // looked up when a controller arrives.
    bindings_.push_back(roles.mirethSettingsController.bind(controller.map([](const Controller& c) {
        auto manager = c ? c->spectrumManager() : nullptr;
        return manager ? manager->mirethSettingsController() : nullptr;
    })));
    // Chord editing belongs to the document, not the controller, so it follows the document
    // directly.
    bindings_.push_back(roles.chordControl.bind(document.producer().flatMapLatest([](const Document& d) {
        return d ? d->chordControlProducer() : just<std::shared_ptr<ChordControl>>(nullptr);
    })));
    bindings_.push_back(roles.noteEntryStorage.bind(controller.map([](const Controller& c) {
        return c ? c->noteEntryStorage() : std::shared_ptr<TeskNoteEntryStorage>();
    })));
    bindings_.push_back(roles.songStructureEditing.bind(songStructureEditing.producer()));
    // The document is itself the timeline display control, so the pointer only needs converting to
    // its base.
    bindings_.push_back(roles.timelineDisplayControl.bind(
        document.producer().map([](const Document& d) -> std::shared_ptr<ObservableTimelineDisplayControl> { return d; })));

    // The song view's strips; without a document the last ones stay.
    bindings_.push_back(document.producer()
                            .flatMapLatest([](const Document& d) {
                                // The empty signal, unlike a null value, sends no mode on, which
                                // is what leaves the last strips in place.
                                return d ? d->songViewModeProducer() : Platform::Signal<std::int64_t>();
                            })
                            .observe([this](std::int64_t mode) {
                                // The sources are read when a mode arrives, so setDataSources has
                                // to run before the first document is set; calling it later does
                                // not by itself change the current strips. The callback holds
                                // this, so the model must outlive the binding.
                                auto dataSource = dataSources_.forFamily(controlStripFamilyForSongViewMode(mode));
                                // A family without strips detaches the strip.
                                controlStripDataSource.set(dataSource);
                            }));
}
