/*
 * Builds the song views, heads-up display and toolbars of a document window, each as a small
 * adapter between the window's interfaces and the controller that does the work.
 * documentWindowSongViews returns the factories, and the window's views are made by calling them
 * with a document. The structure and chord editors are built only when the song has a playback
 * controller, and built again when it gets another. One StructureEditorHub is shared by the
 * factories: the structure editor publishes its controller there, and the heads-up display and
 * toolbars link to it. teardownBindings cuts a view's ties to the song before the view itself is
 * destroyed.
 */
#include "Tesk/WindowViews/DocumentWindowViews.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

#include "Tavrin/Observation.h"
#include "Tesk/Editors/ChordsBridges.h"
#include "Tesk/Editors/Core/SongStructureBridges.h"
#include "Tesk/Editors/LeadSheetPrinting.h"
#include "Tesk/Editors/TapBeatsBridges.h"
#include "Tesk/HUD/ControlSets.h"
#include "Tesk/HUD/HeadsUpDisplayViewController.h"
#include "Tesk/HUD/SongViewSelection.h"
#include "Tesk/Toolbar/ToolbarPanels.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/MusicView/DocumentChordManager.h"
#include "Tesk/MusicView/ZOLTSpectrogramViewController.h"
#include "Tesk/Toolbar/TeskToolbarController.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/ChordChooserHost.h"
#include "Tesk/WindowViews/KeyOverrideSheet.h"
#include "Tesk/WindowViews/SongStructureLinks.h"
#include "Tesk/WindowViews/SongViewSettings.h"
#include "TeskSongStructure/Core/Controller.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace TeskWindowViews {
namespace {

using TeskMusicView::ZOLTSpectrogramViewController;

// Keeps the chord lane's chooser until it ends; a new one closes the last.
class LaneChordEditing final : public TeskEditors::TeskEditSelectedChordControllerDelegate {
public:
    // The old chooser is ended before the new host is stored; the other way round, end() would
    // dismiss the one just handed in.
    void begin(std::shared_ptr<ChordChooserHost> host, QWidget* relativeToView) {
        end();
        host_ = std::move(host);
        host_->present(relativeToView);
    }
    void end() {
        // host_ is emptied before dismiss(), so a report that comes back during the call finds
        // nothing left to end. The local pointer keeps the host alive until dismiss() returns.
        if (auto host = std::exchange(host_, nullptr)) host->dismiss();
    }
    void editSelectedChordControllerDidFinishEditing(TeskEditors::TeskEditSelectedChordController&) override { end(); }
    void editSelectedChordControllerDidAbortEditing(TeskEditors::TeskEditSelectedChordController&) override { end(); }
    // The chooser has already gone, so its host is only let go, not dismissed again.
    void editSelectedChordControllerDidDismiss(TeskEditors::TeskEditSelectedChordController&) override { host_.reset(); }

private:
    std::shared_ptr<ChordChooserHost> host_;
};

// Shows the music view through a spectrogram controller it owns, and opens the chord chooser for
// chords edited in its chord lane.
class MusicView final : public TeskWindow::SongMusicView {
public:
    explicit MusicView(const std::shared_ptr<TeskDocument>& document) {
        controller_.setRepresentedObject(document);
        // A chord of the chord lane is edited in the chooser.
        std::weak_ptr<TeskDocument> weak = document;
        controller_.setEditChordEntryHandler(
            [this, weak](const std::shared_ptr<TeskChordEntry>& entry, QWidget* relativeToView) {
                auto owner = weak.lock();
                if (!owner || !relativeToView) return;
                // Points at the settings inside the document but shares ownership of the document
                // itself, so the settings cannot vanish while a chooser still reads them.
                std::shared_ptr<TeskNoteDisplaySettingsControl> settings(owner, &owner->noteDisplaySettingsControl());
                auto host = ChordChooserHost::make(controller_.chordManager(), entry, settings, owner->undoManager());
                // No host means the entry is missing or has no chord; a chooser already open then
                // stays as it is.
                if (!host) return;
                // The delegate is set before begin() presents the chooser, so that even an early
                // report reaches chordEditing_.
                host->setDelegate(chordEditing_);
                chordEditing_->begin(std::move(host), relativeToView);
            });
    }
    // An open chooser is closed first, while the controller and its view still exist.
    ~MusicView() override { chordEditing_->end(); }
    QWidget* view() override { return controller_.view(); }
    void displayListenViewMode() override { controller_.displayListenViewMode(); }
    void displayTranscribeViewMode() override { controller_.displayTranscribeViewMode(); }
    std::int64_t visibleStartFrame() const override {
        // viewport() is not const, hence the cast; only the start frame is read.
        return const_cast<ZOLTSpectrogramViewController&>(controller_).viewport().visibleStartFrame();
    }
    double spectrogramVerticalPosition() const override { return controller_.spectrogramVerticalPosition(); }
    std::optional<double> zoomLevel() const override { return controller_.zoomLevel(); }
    void reflectCurrentFrame(std::int64_t frame) override { controller_.reflectCurrentFrame(frame); }
    void documentDidStopPlayingAudio() override { controller_.documentDidStopPlayingAudio(); }
    bool performTransportStep(bool forward) override { return controller_.performTransportStep(forward); }
    void setZoomLevel(double zoom) override {
        auto playback = controller_.viewport().playbackInfoManager();
        // The zoom is centred on the playback position, or on the first visible frame when there
        // is no playback to ask.
        controller_.zoomAroundFrame(zoom, playback ? playback->currentFrame() : controller_.viewport().visibleStartFrame());
    }
    void setIntensity(double intensity) override { controller_.setIntensity(intensity); }
    void setNotesMenu(QMenu* menu) override { controller_.noteEntryContainerView()->setNotesMenu(menu); }
    void zoomToFitRange(std::int64_t location, std::int64_t length) override {
        // Negative values must stop here: converted to unsigned, a location of -1 would become
        // 18446744073709551615. An empty range has no zoom level that fits it.
        if (location < 0 || length <= 0) return;
        auto& viewport = controller_.viewport();
        const auto start = std::uint64_t(location), frames = std::uint64_t(length);
        // The zoom comes before the scroll, because the scroll point is worked out from the
        // viewport as it stands after zooming.
        controller_.zoomAroundFrame(viewport.zoomLevelToFitRange(start, frames), location);
        controller_.scrollTo(viewport.pointFromSample(viewport.startFrameForRange(start, frames)));
    }
    void teardownBindings() override { controller_.teardownBindings(); }

private:
    ZOLTSpectrogramViewController controller_;
    std::shared_ptr<LaneChordEditing> chordEditing_ = std::make_shared<LaneChordEditing>();
};

// An editor whose requests go to the song's playback: it is made (again)
// whenever the song gets a playback controller; until then the host stays empty.
class PlaybackEditor : public TeskWindow::HostedSongView {
public:
    // Observation ends first, so that no playback change can call build() on an object that is
    // being destroyed. release() cannot be called here, as the subclass part is already gone; its
    // members have cleaned up after themselves. host_ is null if a Qt parent deleted the widget
    // earlier, and deleting null does nothing.
    ~PlaybackEditor() override {
        observation_ = {};
        delete host_.data();
    }
    QWidget* view() override { return host_; }
    // Stops following the song for good: a later playback controller builds nothing. The empty
    // host widget stays until the destructor.
    void teardownBindings() override {
        observation_ = {};
        release();
    }

protected:
    PlaybackEditor(const std::shared_ptr<TeskDocument>& document, const char* name)
        : document_(document), host_(new QWidget), layout_(new QVBoxLayout(host_)) {
        host_->setObjectName(name);
        layout_->setContentsMargins(0, 0, 0, 0);
    }
    // Called at the end of the subclass's constructor, once build() can run.
    void follow() {
        // The document must still be alive here, which holds because the subclass constructors
        // call this while they have a shared pointer to it.
        auto document = document_.lock();
        observation_ = Tavrin::observe(
            host_.data(), document->playbackControllerProperty().producer(),
            [this](const std::shared_ptr<TeskAudio::TeskPlaybackController>& playback) {
                auto owner = document_.lock();
                // A null playback returns before release(), so an editor already built stays in
                // place until a new playback controller arrives.
                if (!owner || !playback || !host_) return;
                // The old editor goes before the new one is made. Otherwise build() would
                // overwrite the controller while the old bridge still used it, and the layout
                // would briefly hold two editors.
                release();
                build(owner, playback);
            });
    }
    // Drops the bridges and the editor (with its view).
    virtual void release() = 0;
    // Makes the editor for this playback and puts its view into the host with place(). It may
    // count on release() having run.
    virtual void build(const std::shared_ptr<TeskDocument>& document,
                       const std::shared_ptr<TeskAudio::TeskPlaybackController>& playback) = 0;
    void place(QWidget* editor) { layout_->addWidget(editor); }

private:
    std::weak_ptr<TeskDocument> document_;
    QPointer<QWidget> host_;
    QVBoxLayout* layout_;
    Tavrin::Observation observation_;
};

// The song structure editor over the document's storages.
class SongStructureEditor final : public PlaybackEditor {
public:
    // slot_ is set before follow(), because build() publishes the new controller through it.
    SongStructureEditor(const std::shared_ptr<TeskDocument>& document, std::shared_ptr<StructureEditorHub> hub)
        : PlaybackEditor(document, "songStructureEditor"), slot_(hub->slotFor(document)) {
        follow();
    }
    // The base destructor does not call release(), so the slot is emptied here; otherwise it would
    // still name this editor's controller. Emptying it again after teardownBindings does no harm.
    ~SongStructureEditor() override { slot_->set(nullptr); }

private:
    void release() override {
        // Emptied first, so that the controls linked through the slot hear of the end while the
        // controller still exists. The rest goes in the reverse order of build(). environment_
        // stays until the next build() replaces it.
        slot_->set(nullptr);
        bridge_.reset();
        hosted_.reset();  // takes its view along
        controller_.reset();
    }
    void build(const std::shared_ptr<TeskDocument>& document,
               const std::shared_ptr<TeskAudio::TeskPlaybackController>& playback) override {
        environment_ = std::make_shared<TeskEditors::TeskSongStructureEnvironmentBridge>(
            document->audioFileURL(), playback, document->songStructureStorage(), document->noteEntryStorage());
        controller_ = std::make_shared<TeskSongStructure::TeskSongStructureController>(environment_);
        hosted_ = TeskSongStructure::makeViewController(*controller_);
        place(hosted_->view());
        // playback is passed twice because it fills two of the bridge's parameters.
        bridge_ = std::make_unique<TeskEditors::TeskSongStructureBridge>(
            document->audioFileURL(), controller_, playback, playback, document->songStructureStorage(),
            document->noteEntryStorage());
        // Published last, when the view and the bridge are in place, so that whoever follows the
        // slot meets a complete editor.
        slot_->set(controller_);
    }

    // The window's other controls follow the editor through it.
    std::shared_ptr<StructureEditorHub::Slot> slot_;
    // The order matters: members are destroyed from the last to the first, so the bridge goes
    // before the view, the controller and the environment, as in release().
    std::shared_ptr<TeskEditors::TeskSongStructureEnvironmentBridge> environment_;
    std::shared_ptr<TeskSongStructure::TeskSongStructureController> controller_;
    std::shared_ptr<Tavrin::ViewController> hosted_;
    std::unique_ptr<TeskEditors::TeskSongStructureBridge> bridge_;
};

// The chord sheet over the document's chords, bars and sections.
class ChordSheet final : public PlaybackEditor {
public:
    // defaults_ is stored before follow(), because build() hands it to the controller.
    ChordSheet(const std::shared_ptr<TeskDocument>& document, std::shared_ptr<Platform::UserDefaults> defaults)
        : PlaybackEditor(document, "chordSheet"), defaults_(std::move(defaults)) {
        follow();
    }

private:
    void release() override {
        // The bridge holds the controller and the playback, so it goes before either the view or
        // the controller.
        bridge_.reset();
        hosted_.reset();  // takes its view along
        controller_.reset();
    }
    void build(const std::shared_ptr<TeskDocument>& document,
               const std::shared_ptr<TeskAudio::TeskPlaybackController>& playback) override {
        auto chords = std::make_shared<TeskMusicView::DocumentChordManager>(document);
        std::shared_ptr<TeskNoteDisplaySettingsControl> settings(document, &document->noteDisplaySettingsControl());
        std::weak_ptr<TeskDocument> weak = document;
        environment_ = TeskEditors::TeskChordsEnvironmentBridge::make(
            playback, chords,
            [weak](const ZOLTChordShape& shape) {
                // The weak pointer keeps this callback from owning the document; once the document
                // is gone, playing a shape does nothing.
                if (auto owner = weak.lock()) owner->playShape(shape);
            },
            document->noteEntryStorage(), settings, chordChooserFactory(document));
        controller_ = std::make_shared<TeskSongStructure::TeskChordsController>(environment_, defaults_);
        hosted_ = controller_->makeViewController();
        place(hosted_->view());
        // The bridge gets the same chord manager and settings as the environment above, so both
        // sides of the sheet work on one set of objects.
        bridge_ = std::make_unique<TeskEditors::TeskChordsBridge>(controller_, playback, settings, document.get(), chords,
                                                                  document->songStructureStorage(),
                                                                  document->noteEntryStorage());
    }

    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::shared_ptr<TeskEditors::TeskChordsEnvironmentBridge> environment_;
    std::shared_ptr<TeskSongStructure::TeskChordsController> controller_;
    std::shared_ptr<Tavrin::ViewController> hosted_;
    std::unique_ptr<TeskEditors::TeskChordsBridge> bridge_;
};

// The panel sits on its backing, which gives it the heads-up background.
// Calls back whenever the watched widget is shown; goes with the widget.
class ShowWatcher final : public QObject {
public:
    // The watched widget is the parent and deletes the watcher, which is why the caller can create
    // one with new and keep no pointer.
    ShowWatcher(QWidget* watched, std::function<void()> shown) : QObject(watched), shown_(std::move(shown)) {
        watched->installEventFilter(this);
    }
    // Returning false lets the event go on to the widget. A widget can be shown many times, so the
    // callback has to cope with repeated calls.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) shown_();
        return false;
    }

private:
    std::function<void()> shown_;
};

// Puts the heads-up panel on its background view, links it to the structure editor, and fills the
// window's control strip menu whenever that menu opens.
class HeadsUpDisplay final : public TeskWindow::HostedSongView {
public:
    HeadsUpDisplay(const std::shared_ptr<TeskDocument>& document, std::shared_ptr<Platform::UserDefaults> defaults,
                   StructureEditorHub& hub)
        : controller_(std::make_shared<HeadsUpDisplayViewController>(
              [defaults](HeadsUpDisplayRoles& roles) {
                  return makeHeadsUpDisplayControlSets(roles, defaults, headsUpDisplayTapBeatsBridges());
              },
              defaults)),
          backing_(new TeskHeadsUpDisplayBackgroundView(controller_->style())) {
        auto* layout = new QVBoxLayout(backing_->contentView());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller_->view());
        controller_->setDocument(document);
        // The link is made once the controller has its document, and is dropped before the
        // controller's bindings in teardownBindings.
        structure_ = std::make_unique<HeadsUpStructureLink>(hub, document, controller_);
        // The menu bar's Control Strip menu lists this display's strips once it is in a window.
        new ShowWatcher(backing_, [this] { fillControlStripMenu(); });
    }
    // Bindings are cut before the widgets go, whether or not the window called teardownBindings
    // earlier. The backing is null here if its Qt parent has already deleted it.
    ~HeadsUpDisplay() override {
        controller_->teardownBindings();
        delete backing_.data();
    }
    QWidget* view() override { return backing_; }
    void teardownBindings() override {
        // Clearing the pointer also silences the menu connection, which compares its menu with
        // this one before it fills anything.
        controlStripMenu_ = nullptr;
        structure_.reset();
        controller_->teardownBindings();
    }

private:
    void fillControlStripMenu() {
        // window() gives the backing itself while it has no parent window. The cast then yields
        // null, no menu is found, and the next show tries again.
        auto* window = qobject_cast<QMainWindow*>(backing_->window());
        QMenu* menu = window ? findMenu(window->menuBar()->actions(), QStringLiteral("controlStripMenu")) : nullptr;
        // This runs at each show, so a menu that is already connected is skipped; a second
        // connection would fill it twice on each opening.
        if (!menu || menu == controlStripMenu_) return;
        controlStripMenu_ = menu;
        // With backing_ as the context, the connection ends when the backing is deleted, so the
        // captured this is not used afterwards. If the display moves to another window, the former
        // menu no longer matches controlStripMenu_ and is left alone.
        QObject::connect(menu, &QMenu::aboutToShow, backing_, [this, menu] {
            if (menu == controlStripMenu_) controller_->controlStripSelection().populateMenu(*menu);
        });
    }
    // Searches depth first and returns the first menu with that object name: the submenus of one
    // entry are searched before the next entry. Actions without a menu, such as separators, are
    // passed over.
    static QMenu* findMenu(const QList<QAction*>& actions, const QString& name) {
        for (auto* action : actions) {
            QMenu* menu = action->menu();
            if (!menu) continue;
            if (menu->objectName() == name) return menu;
            if (auto* found = findMenu(menu->actions(), name)) return found;
        }
        return nullptr;
    }

    // The order matters: backing_ is constructed from the controller's style, so controller_ has
    // to come before it.
    std::shared_ptr<HeadsUpDisplayViewController> controller_;
    std::unique_ptr<HeadsUpStructureLink> structure_;
    QPointer<TeskHeadsUpDisplayBackgroundView> backing_;
    QPointer<QMenu> controlStripMenu_;
};

// The instrument and chord settings panels the heads-up display's song view
// sets open: the ones the toolbar's settings item opens.
SongViewSettingsPanels songViewSettingsPanels(const std::shared_ptr<TeskDocument>& document,
                                              const std::shared_ptr<Platform::UserDefaults>& defaults) {
    auto sources = songViewSettingsSources(defaults);
    std::weak_ptr<TeskDocument> weak = document;
    SongViewSettingsPanels panels;
    panels.notationSettings = [sources](const std::shared_ptr<TeskNoteEntryStorage>& storage,
                                        const std::shared_ptr<TeskNoteDisplaySettingsControl>& control) {
        // Without a source of instruments the panel gets an empty list.
        return std::make_shared<TeskToolbar::NoteSettingsViewController>(
            storage, control, sources.instruments ? sources.instruments() : std::vector<StringedInstrumentDescriptor>{});
    };
    panels.chordSettings = [sources, weak](const std::shared_ptr<TeskNoteEntryStorage>&,
                                           const std::shared_ptr<TeskNoteDisplaySettingsControl>&) {
        // The panel is built from the document, not from the storage and control passed in. The
        // answer is null once the document is gone or when there is no source for the panel.
        auto owner = weak.lock();
        return owner && sources.chordViewSettings ? sources.chordViewSettings(owner) : nullptr;
    };
    return panels;
}

// Ties the song-view pop-up it is given to the document and the settings panels.
class SongViewSelection final : public TeskWindow::HostedSongView {
public:
    SongViewSelection(const std::shared_ptr<TeskDocument>& document, QWidget* songViewPopUp,
                      const std::shared_ptr<Platform::UserDefaults>& defaults)
        : controller_(std::make_shared<TeskSongViewSelectionViewController>(songViewPopUp,
                                                                           songViewSettingsPanels(document, defaults))) {
        controller_->setDocument(document);
    }
    QWidget* view() override { return controller_->view(); }
    // Taking the document away is the whole teardown; the controller and its view remain until
    // this object goes.
    void teardownBindings() override { controller_->setDocument(nullptr); }

private:
    std::shared_ptr<TeskSongViewSelectionViewController> controller_;
};

// Keeps the window's toolbar in step with the song view mode and the structure editor.
class Toolbars final : public TeskWindow::WindowToolbars {
public:
    Toolbars(const std::shared_ptr<TeskDocument>& document, QMainWindow& window,
             std::shared_ptr<Platform::UserDefaults> defaults, StructureEditorHub& hub)
        : window_(&window),
          controller_(TeskToolbar::TeskToolbarController::make(document, &window, defaults,
                                                               songViewSettingsSources(defaults))),
          structure_(std::make_unique<ToolbarStructureLink>(hub, document, controller_)) {
        // Captures a guarded pointer to the window, not this object. If the window is gone or is
        // not a document window, the cast gives null and the request is dropped.
        controller_->setChangeSongKey([w = window_] {
            if (auto* documentWindow = dynamic_cast<TeskWindow::TeskDocumentWindowController*>(w.data()))
                documentWindow->changeSongKey();
        });
    }
    void songViewModeDidChange(std::int64_t mode) override {
        if (window_) controller_->setToolbarForMode(mode, window_);
    }

private:
    // Initialised in this order, since structure_ needs the finished controller_; destruction runs
    // backwards, so the link goes before the controller.
    QPointer<QMainWindow> window_;
    std::shared_ptr<TeskToolbar::TeskToolbarController> controller_;
    std::unique_ptr<ToolbarStructureLink> structure_;
};

}  // namespace

// Supplies the heads-up display's tap-beat controls with their bridges. Each call of either
// function makes a new bridge, and neither function captures anything, so the factory may be
// copied and kept freely.
TapBeatsBridgeFactory headsUpDisplayTapBeatsBridges() {
    TapBeatsBridgeFactory factory;
    factory.makeEnvironment = [](std::shared_ptr<TeskNoteEntryStorage> storage,
                                 std::shared_ptr<TeskAudio::PlaybackControl> control) {
        return std::make_shared<TeskEditors::TeskTapBeatsEnvironmentBridge>(std::move(storage), std::move(control));
    };
    factory.makePlaybackFeed = [](std::shared_ptr<TeskAudio::PlaybackControl> control,
                                  std::shared_ptr<TeskSongStructure::TeskTapBeatsController> controller) {
        return std::make_shared<TeskEditors::TeskTapBeatsBridge>(std::move(control), std::move(controller));
    };
    return factory;
}

TeskWindow::SongViewFactories documentWindowSongViews(std::shared_ptr<Platform::UserDefaults> defaults) {
    // A null argument means the application's standard defaults. Replacing it before the lambdas
    // copy it gives all the views that take defaults the same object.
    if (!defaults) defaults = Platform::UserDefaults::standardUserDefaults();
    TeskWindow::SongViewFactories factories;
    // One per set of factories: it pairs each window's editor with that window's controls.
    auto hub = std::make_shared<StructureEditorHub>();
    factories.musicView = [](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::SongMusicView> {
        return std::make_unique<MusicView>(document);
    };
    // The lambda shares ownership of the hub, so the hub lives as long as any factory that uses
    // it. Those for the heads-up display and toolbars do the same, though the views they make
    // receive only a reference.
    factories.structureView =
        [hub](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::HostedSongView> {
        return std::make_unique<SongStructureEditor>(document, hub);
    };
    factories.chordsView =
        [defaults](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::HostedSongView> {
        return std::make_unique<ChordSheet>(document, defaults);
    };
    factories.headsUpDisplay =
        [defaults, hub](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::HostedSongView> {
        return std::make_unique<HeadsUpDisplay>(document, defaults, *hub);
    };
    factories.songViewSelection = [defaults](const std::shared_ptr<TeskDocument>& document,
                                             QWidget* songViewPopUp) -> std::unique_ptr<TeskWindow::HostedSongView> {
        return std::make_unique<SongViewSelection>(document, songViewPopUp, defaults);
    };
    factories.toolbars = [defaults, hub](const std::shared_ptr<TeskDocument>& document,
                                         QMainWindow& window) -> std::unique_ptr<TeskWindow::WindowToolbars> {
        return std::make_unique<Toolbars>(document, window, defaults, *hub);
    };
    factories.keyOverridePanel = makeKeyOverridePanel;
    return factories;
}

Platform::Status printLeadSheet(const std::shared_ptr<TeskDocument>& document, QWidget* parent) {
    // Without a document no panel opens and a default status is returned.
    if (!document) return {};
    // The job gets a chord manager of its own, so printing does not depend on a music view being
    // open.
    TeskEditors::LeadSheetPrintJob job(
        TeskEditors::LeadSheetSource::fromDocument(document, std::make_shared<TeskMusicView::DocumentChordManager>(document)));
    return job.runPrintPanel(parent);
}

}  // namespace TeskWindowViews
