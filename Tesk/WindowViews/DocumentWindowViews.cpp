#include "Tesk/WindowViews/DocumentWindowViews.h"

#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>

#include "Tavrin/Observation.h"
#include "Tesk/Editors/ChordsBridges.h"
#include "Tesk/Editors/Core/SongStructureBridges.h"
#include "Tesk/Editors/LeadSheetPrinting.h"
#include "Tesk/HUD/HeadsUpDisplayViewController.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/MusicView/ZOLTSpectrogramViewController.h"
#include "Tesk/Toolbar/TeskToolbarController.h"
#include "TeskSongStructure/Core/Controller.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace TeskWindowViews {
namespace {

using TeskMusicView::ZOLTSpectrogramViewController;

class MusicView final : public TeskWindow::SongMusicView {
public:
    explicit MusicView(const std::shared_ptr<TeskDocument>& document) {
        controller_.setRepresentedObject(document);
    }
    QWidget* view() override { return controller_.view(); }
    void displayListenViewMode() override { controller_.displayListenViewMode(); }
    void displayTranscribeViewMode() override { controller_.displayTranscribeViewMode(); }
    std::int64_t visibleStartFrame() const override {
        return const_cast<ZOLTSpectrogramViewController&>(controller_).viewport().visibleStartFrame();
    }
    double spectrogramVerticalPosition() const override { return controller_.spectrogramVerticalPosition(); }
    std::optional<double> zoomLevel() const override { return controller_.zoomLevel(); }
    void reflectCurrentFrame(std::int64_t frame) override { controller_.reflectCurrentFrame(frame); }
    void documentDidStopPlayingAudio() override { controller_.documentDidStopPlayingAudio(); }
    void zoomToFitRange(std::int64_t location, std::int64_t length) override {
        if (location < 0 || length <= 0) return;
        auto& viewport = controller_.viewport();
        const auto start = std::uint64_t(location), frames = std::uint64_t(length);
        controller_.zoomAroundFrame(viewport.zoomLevelToFitRange(start, frames), location);
        controller_.scrollTo(viewport.pointFromSample(viewport.startFrameForRange(start, frames)));
    }
    void teardownBindings() override { controller_.teardownBindings(); }

private:
    ZOLTSpectrogramViewController controller_;
};

// An editor whose requests go to the song's playback: it is made (again)
// whenever the song gets a playback controller; until then the host stays empty.
class PlaybackEditor : public TeskWindow::HostedSongView {
public:
    ~PlaybackEditor() override {
        observation_ = {};
        delete host_.data();
    }
    QWidget* view() override { return host_; }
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
        auto document = document_.lock();
        observation_ = Tavrin::observe(
            host_.data(), document->playbackControllerProperty().producer(),
            [this](const std::shared_ptr<TeskAudio::TeskPlaybackController>& playback) {
                auto owner = document_.lock();
                if (!owner || !playback || !host_) return;
                release();
                build(owner, playback);
            });
    }
    // Drops the bridges and the editor (with its view).
    virtual void release() = 0;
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
    explicit SongStructureEditor(const std::shared_ptr<TeskDocument>& document)
        : PlaybackEditor(document, "songStructureEditor") {
        follow();
    }

private:
    void release() override {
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
        bridge_ = std::make_unique<TeskEditors::TeskSongStructureBridge>(
            document->audioFileURL(), controller_, playback, playback, document->songStructureStorage(),
            document->noteEntryStorage());
    }

    std::shared_ptr<TeskEditors::TeskSongStructureEnvironmentBridge> environment_;
    std::shared_ptr<TeskSongStructure::TeskSongStructureController> controller_;
    std::shared_ptr<Tavrin::ViewController> hosted_;
    std::unique_ptr<TeskEditors::TeskSongStructureBridge> bridge_;
};

// The document's chords as the chord sheet asks for them.
class DocumentChordManager final : public TeskChordManager {
public:
    explicit DocumentChordManager(const std::shared_ptr<TeskDocument>& document)
        : document_(document), sender_(document.get()) {}

    std::shared_ptr<TeskChordEntry> selectedChordEntry() const override {
        auto document = document_.lock();
        return document ? document->selectedChordEntry() : nullptr;
    }
    void setSelectedChordEntry(std::shared_ptr<TeskChordEntry> entry) override {
        if (auto document = document_.lock()) document->setSelectedChordEntry(std::move(entry));
    }
    Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const override {
        auto document = document_.lock();
        if (!document || !document->selectionController()) return {};
        return document->selectionController()->selectedChordEntryProperty().producer();
    }
    ZChord transposedChordForDisplay(const ZChord& chord) const override {
        auto document = document_.lock();
        return document ? document->transposedChordForDisplay(chord) : chord;
    }
    std::optional<ZOLTChordShape> shapeForChordEntry(const TeskChordEntry& entry) const override {
        auto document = document_.lock();
        return document ? document->shapeForChordEntry(entry) : std::nullopt;
    }
    void setShapeForChordEntry(const std::optional<ZOLTChordShape>& shape,
                               const std::shared_ptr<TeskChordEntry>& entry) override {
        if (auto document = document_.lock()) document->setShape(shape, entry);
    }
    const void* notificationSender() const override { return sender_; }
    std::vector<ZOLTMIR::ZOLTChordDetectionResult> candidateChordResultsAtSample(std::uint64_t sample) const override {
        auto document = document_.lock();
        return document ? document->candidateChordResultsAtSample(std::int64_t(sample))
                        : std::vector<ZOLTMIR::ZOLTChordDetectionResult>{};
    }
    ZChord untransposedChord(const ZChord& chord) const override {
        auto document = document_.lock();
        return document ? document->untransposedChord(chord) : chord;
    }
    std::vector<ZOLTChordShape> shapesForChord(const ZChord& chord) const override {
        auto document = document_.lock();
        return document ? document->shapesForChord(chord) : std::vector<ZOLTChordShape>{};
    }
    std::optional<ZOLTChordShape> shapeForChord(const ZChord& chord) const override {
        auto document = document_.lock();
        return document ? document->shapeForChord(chord) : std::nullopt;
    }
    std::int64_t countOccurencesOfChord(const ZChord& chord) const override {
        auto document = document_.lock();
        return document ? std::int64_t(document->countOccurrencesOfChord(chord)) : 0;
    }
    std::vector<std::shared_ptr<TeskChordEntry>> replaceOccurencesOfChord(
        const ZChord& oldChord, const ZChord& newChord, const std::optional<ZOLTChordShape>& shape) override {
        auto document = document_.lock();
        if (!document) return {};
        // Without a shape the new chord keeps its default one.
        auto chosen = shape ? shape : document->shapeForChord(newChord);
        if (!chosen) return {};
        return document->replaceOccurencesOfChord(oldChord, newChord, *chosen);
    }
    std::shared_ptr<TeskChordEntry> changeChordEntry(const std::shared_ptr<TeskChordEntry>& entry,
                                                     const ZChord& chord) override {
        auto document = document_.lock();
        return document ? document->changeChordEntry(entry, chord) : entry;
    }
    void playShape(const ZOLTChordShape& shape) override {
        if (auto document = document_.lock()) document->playShape(shape);
    }

private:
    std::weak_ptr<TeskDocument> document_;
    const void* sender_;
};

// The chord sheet over the document's chords, bars and sections.
class ChordSheet final : public PlaybackEditor {
public:
    ChordSheet(const std::shared_ptr<TeskDocument>& document, std::shared_ptr<Platform::UserDefaults> defaults)
        : PlaybackEditor(document, "chordSheet"), defaults_(std::move(defaults)) {
        follow();
    }

private:
    void release() override {
        bridge_.reset();
        hosted_.reset();  // takes its view along
        controller_.reset();
    }
    void build(const std::shared_ptr<TeskDocument>& document,
               const std::shared_ptr<TeskAudio::TeskPlaybackController>& playback) override {
        auto chords = std::make_shared<DocumentChordManager>(document);
        std::shared_ptr<TeskNoteDisplaySettingsControl> settings(document, &document->noteDisplaySettingsControl());
        std::weak_ptr<TeskDocument> weak = document;
        environment_ = TeskEditors::TeskChordsEnvironmentBridge::make(
            playback, chords,
            [weak](const ZOLTChordShape& shape) {
                if (auto owner = weak.lock()) owner->playShape(shape);
            },
            document->noteEntryStorage(), settings, {});
        controller_ = std::make_shared<TeskSongStructure::TeskChordsController>(environment_, defaults_);
        hosted_ = controller_->makeViewController();
        place(hosted_->view());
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
class HeadsUpDisplay final : public TeskWindow::HostedSongView {
public:
    HeadsUpDisplay(const std::shared_ptr<TeskDocument>& document, std::shared_ptr<Platform::UserDefaults> defaults)
        : controller_(std::make_shared<HeadsUpDisplayViewController>(HeadsUpDisplayControlSetFactory{},
                                                                     std::move(defaults))),
          backing_(new TeskHeadsUpDisplayBackgroundView(controller_->style())) {
        auto* layout = new QVBoxLayout(backing_->contentView());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller_->view());
        controller_->setDocument(document);
    }
    ~HeadsUpDisplay() override {
        controller_->teardownBindings();
        delete backing_.data();
    }
    QWidget* view() override { return backing_; }
    void teardownBindings() override { controller_->teardownBindings(); }

private:
    std::shared_ptr<HeadsUpDisplayViewController> controller_;
    QPointer<TeskHeadsUpDisplayBackgroundView> backing_;
};

class Toolbars final : public TeskWindow::WindowToolbars {
public:
    Toolbars(const std::shared_ptr<TeskDocument>& document, QMainWindow& window,
             std::shared_ptr<Platform::UserDefaults> defaults)
        : window_(&window), controller_(TeskToolbar::TeskToolbarController::make(document, &window, std::move(defaults))) {}
    void songViewModeDidChange(std::int64_t mode) override {
        if (window_) controller_->setToolbarForMode(mode, window_);
    }

private:
    QPointer<QMainWindow> window_;
    std::shared_ptr<TeskToolbar::TeskToolbarController> controller_;
};

}  // namespace

TeskWindow::SongViewFactories documentWindowSongViews(std::shared_ptr<Platform::UserDefaults> defaults) {
    if (!defaults) defaults = Platform::UserDefaults::standardUserDefaults();
    TeskWindow::SongViewFactories factories;
    factories.musicView = [](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::SongMusicView> {
        return std::make_unique<MusicView>(document);
    };
    factories.structureView =
        [](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::HostedSongView> {
        return std::make_unique<SongStructureEditor>(document);
    };
    factories.chordsView =
        [defaults](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::HostedSongView> {
        return std::make_unique<ChordSheet>(document, defaults);
    };
    factories.headsUpDisplay =
        [defaults](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::HostedSongView> {
        return std::make_unique<HeadsUpDisplay>(document, defaults);
    };
    factories.toolbars = [defaults](const std::shared_ptr<TeskDocument>& document,
                                    QMainWindow& window) -> std::unique_ptr<TeskWindow::WindowToolbars> {
        return std::make_unique<Toolbars>(document, window, defaults);
    };
    return factories;
}

Platform::Status printLeadSheet(const std::shared_ptr<TeskDocument>& document, QWidget* parent) {
    if (!document) return {};
    TeskEditors::LeadSheetPrintJob job(
        TeskEditors::LeadSheetSource::fromDocument(document, std::make_shared<DocumentChordManager>(document)));
    return job.runPrintPanel(parent);
}

}  // namespace TeskWindowViews
