/*
 * Builds and runs the main window of one song: it hosts the song views, the information header,
 * the scrubber, and either a heads-up area or toolbars. Control mostly runs in a circle: a user
 * action is passed to the document or its playback control, and the window then redraws from the
 * change the document or controller announces. The document is held weakly, so methods lock it on
 * each use and do nothing, or give an empty answer, once it is gone. Closing takes two passes,
 * since the document must agree before windowWillClose stops playback, cuts the bindings and
 * releases the views. A small owner class at the end wraps the window for the document side, and a
 * factory makes the pair.
 */
#include "Tesk/Window/TeskDocumentWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "Core/Changelog.h"
#include "ErrorSheet.h"
#include "TeskChangelogViewController.h"
#include "GoToWindowController.h"
#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "Platform/Log.h"
#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
#include "Tesk/Window/HeaderViews.h"
#include "TeskAudio/Export/TeskAudioExporter.h"
#include "TeskDragSongHereWindowController.h"
#include "Tesk/Window/Core/AnalysisProgress.h"
#include "Tesk/Window/Core/SongViewModes.h"
#include "Tesk/Window/ExportAccessories.h"
#include "Tesk/Window/MetadataViewController.h"
#include "Tesk/Window/TeskModeViewController.h"
#include "Tesk/Window/WaveformScrubberViewController.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace TeskWindow {

namespace {
// The strip's layout keeps 3 above and 3 below, so the scrubber itself gets 34 - 6 = 28.
constexpr int kScrubberHeight = 34;
// The song information header's widest in the toolbar, beside a playback note.
constexpr int kToolbarHeaderWidth = 440;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The header as the analysis feed sees it; it goes with the widget.
class HeaderDisplay final : public ProgressDisplay {
public:
    explicit HeaderDisplay(MetadataViewController* header) : header_(header) {}
    double progress() const override { return header_ ? header_->progress() : 0; }
    void setProgress(double p) override {
        if (header_) header_->setProgress(p);
    }
    std::string message() const override { return header_ ? header_->message() : std::string(); }
    void setMessage(const std::string& m) override {
        if (header_) header_->setMessage(m);
    }
    bool complete() const override { return header_ ? header_->complete() : false; }
    void setComplete(bool c) override {
        if (header_) header_->setComplete(c);
    }

private:
    // The pointer turns null when the header widget is destroyed. Progress reported after that is
    // dropped, and the getters answer 0, an empty string or false.
    QPointer<MetadataViewController> header_;
};

// A snapshot of where the window was and what it showed. It holds plain values and no link to the
// window, so the document can keep it and save it after the window has gone.
class WindowState final : public TeskDocumentWindowState {
public:
    WindowState(TeskRect frame, std::int64_t start, double vertical) : frame_(frame), start_(start), vertical_(vertical) {}
    TeskRect documentWindowFrame() const override { return frame_; }
    double spectrogramVerticalPosition() const override { return vertical_; }
    std::int64_t visibleStartFrame() const override { return start_; }

private:
    TeskRect frame_;
    std::int64_t start_;
    double vertical_;
};
}  // namespace

// ---- building ----

TeskDocumentWindowController::TeskDocumentWindowController(const std::shared_ptr<TeskDocument>& document,
                                                           Environment environment)
    : document_(document),
      environment_(std::move(environment)),
      defaults_(environment_.userDefaults ? environment_.userDefaults : Platform::UserDefaults::standardUserDefaults()) {
    // Assert the document: everything below reads it.
    if (!document) throw std::invalid_argument("document != nil");
    setObjectName(TeskDocumentWindowIdentifier);
    // The shell's key filter tells the front song's window by its document.
    setProperty("teskDocument", QVariant::fromValue<void*>(document.get()));
    // Closing only hides the window. The TeskDocumentWindow that owns it deletes it later, so code
    // that still holds the window after a close does not meet a dead object.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(qs(document->displayName()));
    resize(1100, 720);
    setMinimumSize(640, 420);
    // Read once: a later change applies to windows opened afterwards.
    usesHeadsUpDisplay_ = defaults().boolForKey(std::string(TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay.rawValue));

    // Must come first: it creates the header, the song views and the tabs, which the progress
    // display and the layout below both use.
    setupSubviews();
    // Without an analysis controller the progress controller is made with a null progress, so the
    // header can still be attached to it in the same way.
    mirProgressController_ =
        MIRProgressController::make(document->musicInformationRetrievalController()
                                        ? document->musicInformationRetrievalController()->progress()
                                        : nullptr);
    metadataDisplay_ = std::make_shared<HeaderDisplay>(metadata_);
    mirProgressController_->setProgressDisplay(metadataDisplay_);
    placePopulatedContentViews();
    // Needs placePopulatedContentViews to have run, since the mode selector is created there, in
    // the heads-up area or in the toolbar.
    addModeButton();
    if (environment_.populateMenuBar) environment_.populateMenuBar(menuBar());
    buildMenus();
    if (!environment_.gatheringScreenshots) addChangelogButton();

    // A saved frame is applied only if its size is usable; otherwise the window keeps the 1100 by
    // 720 set above.
    if (auto state = document->documentWindowState()) {
        const TeskRect frame = state->documentWindowFrame();
        if (isUsableWindowFrame(frame.width, frame.height))
            setGeometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
    }
    // This comes after the saved frame is restored, so automatic placement wins over it when both
    // apply.
    if (defaults().boolForKey(std::string(TeskUserDefaultsKeyAutomaticallyPlaceWindows.rawValue)) || environment_.gatheringScreenshots)
        reframeProjectWindow();

    songViewModeObservation_ = Tavrin::observe(this, document->songViewModeChanges(),
                                               [this](const std::int64_t& mode) { handleSongViewModeTransition(mode); });
    playbackControllerObservation_ = Tavrin::observe(
        this, document->playbackControllerProperty(),
        [this](const std::shared_ptr<TeskAudio::TeskPlaybackController>& controller) {
            followPlaybackController(controller);
        });
    // What the analysis could not do is told when it ends, each step by its message.
    analysisFailuresObservation_ = Tavrin::observe(
        this, Platform::NotificationCenter::defaultCenter(), TeskMusicInformationRetrievalDidFinishProcessingNotification,
        nullptr, [this](const Platform::Notification& notification) {
            // The observation names no sender, so the comparison of the notification's object
            // below is what keeps another song's failures out of this window.
            auto doc = document_.lock();
            const auto* failures = notification.userInfoAs<TeskAnalysisFailures>();
            if (!doc || !failures || failures->errors.empty() ||
                notification.object != doc->musicInformationRetrievalController().get())
                return;
            std::string messages;
            for (const Platform::Error& failure : failures->errors)
                messages += (messages.empty() ? "" : "\n") + failure.localizedDescription;
            // One error stands for all the failures: it takes the domain and code of the first and
            // the messages of each, one to a line. Two failures "A" and "B" give "A", a line
            // break, then "B".
            presentError(Platform::Error(failures->errors.front().domain, failures->errors.front().code, messages));
        });
    // What the analysis could not settle is told in the header.
    analysisUncertaintiesObservation_ = Tavrin::observe(this, document->keyChanges(), [this](const std::string& key) {
        if (key == "analysisUncertainties") refreshPlaybackReadouts();
    });
    // The waveform and the song's information arrive while the analysis runs.
    auto* poll = new QTimer(this);
    // Four looks a second. Each tick may create the scrubber and rewrites the header's texts, and
    // both calls can be repeated without harm.
    poll->setInterval(250);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        ensureScrubber();
        refreshSongInformation();
        auto doc = document_.lock();
        auto analysis = doc ? doc->musicInformationRetrievalController() : nullptr;
        // A missing analysis, or one without a progress object, counts as finished, as nothing
        // more can be expected from it.
        const bool finished = !analysis || !analysis->progress() || analysis->progress()->isFinished();
        // Both conditions are needed. The waveform can be ready before the song's information is,
        // and the analysis can end before a scrubber has been made.
        if (scrubber_ && finished) poll->stop();
    });
    poll->start();
    ensureScrubber();
    refreshSongInformation();
    // The tabs start at index 0 whatever the document's mode is, so the first transition is made
    // by hand. It comes last because it touches the views, the selector and the toolbars, which
    // must exist by now.
    handleSongViewModeTransition(document->songViewMode());
}

TeskDocumentWindowController::~TeskDocumentWindowController() {
    // Covers a window destroyed without having been closed. After a normal close tornDown_ is
    // already set and nothing runs twice.
    if (!tornDown_) windowWillClose();
}

void TeskDocumentWindowController::setupSubviews() {
    auto document = document_.lock();
    // The header is created without a parent here. It gets one when placeHeadsUpDisplay or
    // placeToolbar adds it to a layout.
    metadata_ = new MetadataViewController(environment_.gatheringScreenshots);
    metadata_->setOnClick([this] { showArtwork(); });
    // The song views come from their libraries; the window has none of its own.
    const auto& factories = environment_.songViews;
    // These three factories are required, and each must return a view. The other entries of
    // songViews are optional and are tested where they are used.
    PLATFORM_ASSERT(factories.musicView && factories.structureView && factories.chordsView);
    musicView_ = factories.musicView(document);
    structureView_ = factories.structureView(document);
    chordsView_ = factories.chordsView(document);
    PLATFORM_ASSERT(musicView_ && structureView_ && chordsView_);
    if (environment_.notesMenu) musicView_->setNotesMenu(environment_.notesMenu());

    tabs_ = new QStackedWidget;
    tabs_->setObjectName("songViewTabViewController");
    // The order of these calls fixes the tab indexes: 0 music, 1 structure, 2 chords.
    // handleSongViewModeTransition compares against 1 and 2, so a reordering here must be matched
    // there.
    tabs_->addWidget(musicView_->view());
    tabs_->addWidget(structureView_->view());
    tabs_->addWidget(chordsView_->view());

    // The document's left-handed setting reaches every chord diagram, now and
    // whenever it changes, whichever panel, menu or command changed it.
    ZOLTChordDrawingStyle::setDrawsLeftHanded(document->leftHandedChords());
    // The callback holds the document weakly, so this observation does not by itself keep the song
    // alive. It also uses nothing of the window.
    std::weak_ptr<TeskDocument> weak = document;
    leftHandedObservation_ = Tavrin::observe(this, Platform::NotificationCenter::defaultCenter(),
                                             TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords, document.get(),
                                             [weak](const Platform::Notification&) {
                                                 if (auto owner = weak.lock())
                                                     ZOLTChordDrawingStyle::setDrawsLeftHanded(owner->leftHandedChords());
                                             });
}

// Stacks the window from top to bottom: the tabs, which take the spare height, then the fixed
// scrubber strip, then the heads-up area if it is in use. In the other case the controls go into
// toolbars outside this column.
void TeskDocumentWindowController::placePopulatedContentViews() {
    auto* content = new QWidget;
    content->setObjectName("contentView");
    setCentralWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* drop = new TeskDraggableContentView;
    drop->setObjectName("populatedDocumentParentView");
    drop->setAcceptDrops(true);
    // The drop area covers the tabs and the scrubber strip, as both are its children. With no
    // openFile handler it gets no action for a dragged file.
    if (environment_.openFile) drop->setOnFileDragged(environment_.openFile);
    populated_ = drop;
    auto* populatedColumn = new QVBoxLayout(populated_);
    populatedColumn->setContentsMargins(0, 0, 0, 0);
    populatedColumn->setSpacing(0);
    populatedColumn->addWidget(tabs_, 1);
    scrubberStrip_ = new QFrame;
    scrubberStrip_->setObjectName("scrubberStrip");
    scrubberStrip_->setFixedHeight(kScrubberHeight);
    scrubberStrip_->setAutoFillBackground(true);
    // Constructing the layout with the strip as parent installs it, which is why layout() can be
    // used on the next line. It stays empty until ensureScrubber adds the scrubber.
    new QHBoxLayout(scrubberStrip_);
    scrubberStrip_->layout()->setContentsMargins(0, 3, 0, 3);
    populatedColumn->addWidget(scrubberStrip_);
    column->addWidget(populated_, 1);

    if (usesHeadsUpDisplay_) {
        headsUpContainer_ = new QWidget;
        headsUpContainer_->setObjectName("playbackControlsContainerView");
        headsUpContainer_->setFixedHeight(kHeadsUpAreaHeight);
        column->addWidget(headsUpContainer_);
        placeHeadsUpDisplay();
    } else {
        placeToolbar();
    }
}

void TeskDocumentWindowController::placeHeadsUpDisplay() {
    auto document = document_.lock();
    // Without this Qt would not paint the container's own Window colour, and the palette set by
    // applyHeadsUpColors would not show.
    headsUpContainer_->setAutoFillBackground(true);

    auto* row = new QHBoxLayout(headsUpContainer_);
    row->setContentsMargins(0, 1, 20, 0);
    row->setSpacing(20);
    metadata_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    metadata_->setMinimumWidth(200);
    metadata_->placePlaybackNoteBelow();
    row->addWidget(metadata_, 1);

    if (environment_.songViews.headsUpDisplay) headsUpDisplay_ = environment_.songViews.headsUpDisplay(document);
    // An empty widget fills the place when no display is supplied. The row keeps its proportions,
    // and headsUpDisplayView still finds something under the object name set next.
    QWidget* hud = headsUpDisplay_ ? headsUpDisplay_->view() : new QWidget;
    hud->setObjectName("headsUpDisplayView");
    hud->setMinimumWidth(300);
    hud->setMaximumWidth(500);
    hud->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    row->addWidget(hud, 2);
    // The area is as tall as the display's content needs, and never below its usual height.
    const int top = row->contentsMargins().top() + row->contentsMargins().bottom();
    // The variable top holds both vertical margins, here 1 + 0 = 1. A display whose minimum hint
    // is 120 asks for 121, and the area takes that or kHeadsUpAreaHeight, whichever is larger.
    headsUpContainer_->setFixedHeight(std::max(kHeadsUpAreaHeight, hud->minimumSizeHint().height() + top));

    // The selector is made even when a library supplies its own selection view, because that view
    // is built around it and the window still sets the mode through modeSelection_.
    modeSelection_ = new TeskModeViewController(standardSongViews(), [this](std::int64_t mode) { switchToSongView(mode); });
    if (environment_.songViews.songViewSelection)
        songViewSelection_ = environment_.songViews.songViewSelection(document, modeSelection_);
    // Only one of the two enters the row: the library's view if there is one, otherwise the bare
    // selector.
    row->addWidget(songViewSelection_ ? songViewSelection_->view() : modeSelection_.data(), 0, Qt::AlignVCenter);

    auto* separator = new QFrame(headsUpContainer_);
    separator->setObjectName("headsUpSeparator");
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    // The line lies outside the layout, at the top edge of the container. Its width of 10000 is
    // cut off at the container's edge, so it need not be resized along with the window.
    separator->setGeometry(0, 0, 10000, 1);
    headsUpSeparator_ = separator;
    applyHeadsUpColors();
}

// The heads-up area's own colours hold one appearance: they are chosen again
// whenever the window's palette changes.
void TeskDocumentWindowController::applyHeadsUpColors() {
    // Palette changes also reach a window that uses toolbars or has not built its heads-up area
    // yet; there is nothing to colour then.
    if (!headsUpContainer_) return;
    QPalette palette = headsUpContainer_->palette();
    // Colours are looked up against the window, while the palette is set on the container. The
    // container's own palette change therefore does not come back through the window's
    // changeEvent.
    palette.setColor(QPalette::Window, TeskColor::color("headsUpBackground", this));
    headsUpContainer_->setPalette(palette);
    if (headsUpSeparator_) {
        QPalette line = headsUpSeparator_->palette();
        line.setColor(QPalette::Window, TeskColor::color("headsUpSeparator", this));
        headsUpSeparator_->setPalette(line);
    }
}

void TeskDocumentWindowController::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyHeadsUpColors();
}

void TeskDocumentWindowController::placeToolbar() {
    // The song information header and the song-view pop-up ride in a toolbar
    // of their own; the song view's toolbar, when a library makes it, follows
    // on the row below.
    auto* toolbar = addToolBar(tr("Song"));
    toolbar->setObjectName("songInformationToolbar");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Qt lists a toolbar's toggle action in the main window's context menu. Hiding the action
    // keeps the user from switching off the toolbar that holds the mode selector.
    toolbar->toggleViewAction()->setVisible(false);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 12, 0);
    metadata_->setFixedHeight(kHeadsUpAreaHeight - 24);
    metadata_->setMinimumWidth(260);
    // This limit is for a header without a note. showDropOutNote sets it anew each time the note
    // changes.
    metadata_->setMaximumWidth(kToolbarHeaderWidth);
    // The header takes what it may before the gap does (more beside a note).
    row->addWidget(metadata_, 1);
    row->addStretch(0);
    modeSelection_ = new TeskModeViewController(standardSongViews(), [this](std::int64_t mode) { switchToSongView(mode); });
    row->addWidget(modeSelection_, 0, Qt::AlignVCenter);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(holder);

    if (environment_.songViews.toolbars) {
        // The break must be added before the library adds its toolbars, or they would share the
        // row with the song information.
        addToolBarBreak(Qt::TopToolBarArea);
        // The window itself is handed over so that the factory can add its toolbars to it.
        if (auto document = document_.lock()) toolbars_ = environment_.songViews.toolbars(document, *this);
    }
}

void TeskDocumentWindowController::addModeButton() {
    // Only brings the selector in line with the document's current mode. The selector itself has
    // already been placed by whichever layout is in use.
    if (auto document = document_.lock(); document && modeSelection_) modeSelection_->setViewMode(document->songViewMode());
}

void TeskDocumentWindowController::addChangelogButton() {
    // Without a way to ask for news there is no button, and an existing button is not added again.
    if (!environment_.hasChangelogUpdate || changelogButton_) return;
    // The menu bar's corner stands in for the title bar's accessory.
    changelogButton_ = new QToolButton;
    changelogButton_->setObjectName("changelogButton");
    changelogButton_->setAutoRaise(true);
    changelogButton_->setText(QString("v%1 - %2").arg(environment_.versionString, tr("What's New")));
    connect(changelogButton_, &QToolButton::clicked, this, [this] { showChangelog(); });
    menuBar()->setCornerWidget(changelogButton_, Qt::TopRightCorner);
    changelogObservation_ = Tavrin::observe(this, Platform::NotificationCenter::defaultCenter(),
                                            TeskChangelogStatusDidChange, nullptr,
                                            [this](const Platform::Notification&) { refreshChangelogButton(); });
    // The button is removed again at once if there turns out to be no news, so the test for news
    // is kept in one place.
    refreshChangelogButton();
}

void TeskDocumentWindowController::refreshChangelogButton() {
    if (!changelogButton_ || !environment_.hasChangelogUpdate) return;
    if (environment_.hasChangelogUpdate()) return;
    // The button leaves the menu bar's corner before it is scheduled for deletion, and clearing
    // the pointer makes a later notification return at the first test.
    menuBar()->setCornerWidget(nullptr, Qt::TopRightCorner);
    changelogButton_->deleteLater();
    changelogButton_ = nullptr;
}

void TeskDocumentWindowController::showChangelog() {
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(620, 520);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    auto* changelog = new TeskChangelogViewController;
    column->addWidget(changelog);
    changelog->setOnDismiss([sheet] { sheet->accept(); });
    // The finished signal comes later, because open() does not block, and the hook it calls is
    // outside this class. The guarded pointer covers a window that has gone by then.
    QPointer<TeskDocumentWindowController> self(this);
    connect(sheet, &QDialog::finished, this, [self](int) {
        // The hook runs before the notification is posted. Each window answers the notification by
        // asking hasChangelogUpdate again, so the environment must have noted the visit first.
        if (self && self->environment_.didPresentChangelog) self->environment_.didPresentChangelog();
        // Every window drops its button.
        Platform::NotificationCenter::defaultCenter().post(TeskChangelogStatusDidChange);
    });
    sheet->open();
}

QWidget* TeskDocumentWindowController::headsUpDisplayView() const {
    // Found by its object name, so renaming the widget in placeHeadsUpDisplay breaks this lookup.
    // The result is null in a window that uses toolbars.
    return headsUpContainer_ ? headsUpContainer_->findChild<QWidget*>("headsUpDisplayView") : nullptr;
}

void TeskDocumentWindowController::ensureScrubber() {
    // Called on each poll tick, so it returns at once when the scrubber exists, and it waits
    // quietly while the document has no waveform.
    if (scrubber_) return;
    auto document = document_.lock();
    if (!document || !document->waveform()) return;
    scrubber_ = new WaveformScrubberViewController(document->waveform(), document->noteEntryStorage());
    scrubber_->setObjectName("WaveformScrubberViewController");
    scrubber_->setDelegate(this);
    scrubberStrip_->layout()->addWidget(scrubber_);
    // A scrubber made in the middle of playback would otherwise show no times until the next
    // change arrives.
    refreshPlaybackReadouts();
}

// ---- following the document ----

void TeskDocumentWindowController::followPlaybackController(
    const std::shared_ptr<TeskAudio::TeskPlaybackController>& controller) {
    // The old controller's observation is dropped first, even when the new controller is null, so
    // that a replaced controller can no longer drive this window's readouts.
    playbackKeysObservation_ = {};
    if (!controller) return;
    // The callback is kept by the window for as long as it observes. A strong pointer in it would
    // tie the controller's life to the window's.
    std::weak_ptr<TeskAudio::TeskPlaybackController> weak = controller;
    playbackKeysObservation_ =
        Tavrin::observe(this, controller->keyChanges(), [this, weak](const TeskAudio::TeskPlaybackKey& key) {
            using K = TeskAudio::TeskPlaybackKey;
            switch (key) {
                case K::playing:
                    // The key only says that something changed. Whether playback began or stopped
                    // is read from the document's playback manager.
                    if (auto document = document_.lock(); document && musicView_) {
                        auto playback = document->playbackInfoManager();
                        if (playback && playback->isPlaying())
                            musicView_->documentDidBeginPlayingAudio();
                        else
                            musicView_->documentDidStopPlayingAudio();
                    }
                    // The true tells followDropOuts that playback itself changed, so it sets a new
                    // starting count instead of comparing counts.
                    if (auto playback = weak.lock()) followDropOuts(*playback, true);
                    break;
                case K::dropOutCount:
                    if (auto playback = weak.lock()) followDropOuts(*playback, false);
                    break;
                // The playhead moves up to 120 times a second: then only the
                // scrubber's times and position follow, once a move (its time
                // and position are announced with its frame); the tempo (read
                // from every beat) and the key when they change.
                case K::currentFrame: refreshPlaybackPosition(); break;
                case K::playbackTempo:
                case K::timeSignature:
                case K::transposedSongKeyTonicChord:
                case K::songKeyTonicChord: refreshPlaybackReadouts(); break;
                default: break;
            }
        });
    refreshPlaybackReadouts();
}

void TeskDocumentWindowController::followDropOuts(const TeskAudio::TeskPlaybackController& controller,
                                                  bool playingChanged) {
    if (!metadata_) return;
    const auto& unit = controller.player()->outputAudioUnit();
    if (playingChanged) {
        // Stopping leaves the note as it is, so advice about a drop-out can still be read after
        // the sound has ended. It is looked at anew when playing begins again.
        if (!controller.isPlaying()) return;
        // Counted from the output itself: the controller reads it only while playing.
        dropOutNote_.playingBegan(unit->dropOutCount());
        showDropOutNote();
        return;
    }
    // The text is only set again when update reports a change, which spares the header a new
    // layout for each count that alters nothing.
    if (!dropOutNote_.update(controller.dropOutCount(), unit->output()->realtimeSchedulingResult())) return;
    showDropOutNote();
}

void TeskDocumentWindowController::showDropOutNote() {
    // Three cases: no advice clears the note, a lack of real-time scheduling gets the advice on
    // priority, and what remains is put down to a busy computer. The first text is the short note,
    // the second its longer explanation.
    if (!dropOutNote_.advice()) {
        metadata_->setPlaybackNote({});
    } else if (dropOutNote_.advice() == DropOutNote::Advice::allowRealTimeScheduling) {
        metadata_->setPlaybackNote(
            Tavrin::localizedQString("TeskWindow", "Sound dropped out. Real-time priority helps."),
            Tavrin::localizedQString("TeskWindow", "The system does not let Tesk play in real time, so other programs "
                                                   "can hold up its sound. On most systems, adding your user to the "
                                                   "“audio” group, whose limits allow real-time priority, and logging "
                                                   "in again lets it; closing busy programs helps too."));
    } else {
        metadata_->setPlaybackNote(
            Tavrin::localizedQString("TeskWindow", "Sound dropped out. Closing busy programs helps."),
            Tavrin::localizedQString("TeskWindow", "The computer was too busy to hand the sound over in time. Closing "
                                                   "programs that keep the processor busy (builds, other audio "
                                                   "programs, many browser tabs) helps."));
    }
    // The header takes the note's room in the toolbar; the heads-up area gives it all it has.
    if (!usesHeadsUpDisplay_) metadata_->setMaximumWidth(kToolbarHeaderWidth + metadata_->playbackNoteWidth());
}

void TeskDocumentWindowController::refreshSongInformation() {
    auto document = document_.lock();
    // Runs from the poll timer and whenever the document's name changes, so it can be called at
    // any time. A missing artist or album is passed as an empty text.
    if (!document || !metadata_) return;
    // The header names the song as its window does: its title while it is
    // untitled, the name it was saved under once it has one (which the user
    // chose, and which a title taken from the recording's file name is not).
    metadata_->setSongInformation(qs(document->displayName()), qs(document->songArtist().value_or(std::string())),
                                  qs(document->songAlbum().value_or(std::string())));
    setWindowTitle(qs(document->displayName()));
}

void TeskDocumentWindowController::showArtwork() {
    auto document = document_.lock();
    if (!document || !metadata_) return;
    // A second click on the header closes the popover instead of opening another over it.
    if (artworkPopover_ && artworkPopover_->isShown()) {
        artworkPopover_->performClose();
        return;
    }
    auto* header = new TeskMetadataView;
    header->setObjectName("songArtworkHeader");
    // Here the song's own title comes first and the display name is only the fallback, the reverse
    // of what the window's header shows.
    const QString title = qs(document->songTitle().value_or(std::string()));
    header->setTitle(title.isEmpty() ? qs(document->displayName()) : title);
    header->setArtist(qs(document->songArtist().value_or(std::string())));
    header->setAlbum(qs(document->songAlbum().value_or(std::string())));
    if (const auto& art = document->songAlbumArt()) {
        if (auto rgba = art->pixels()) {
            // The image made from raw bytes does not own them, and rgba ends with this block, so
            // copy() takes the pixels over. Each pixel has four bytes, hence a row length of width
            // * 4: a picture 300 wide has rows of 1200 bytes.
            header->setAlbumArt(QImage(rgba->bytes.data(), rgba->width, rgba->height, rgba->width * 4,
                                       QImage::Format_RGBA8888)
                                    .copy());
        }
    }
    auto controller = std::make_shared<Tavrin::ViewController>();
    controller->setView(header);
    artworkPopover_ = std::make_shared<Tavrin::Popover>();
    artworkPopover_->setContentViewController(controller);
    artworkPopover_->setBehavior(Tavrin::Popover::Behavior::transient);
    // The header lies at the bottom of the window in the heads-up layout and at the top in the
    // toolbar layout, so the popover is attached to opposite edges.
    artworkPopover_->show(QRectF(metadata_->rect()), metadata_,
                          usesHeadsUpDisplay_ ? Tavrin::Popover::Edge::minY : Tavrin::Popover::Edge::maxY);
}

void TeskDocumentWindowController::refreshPlaybackReadouts() {
    auto document = document_.lock();
    if (!document) return;
    auto playback = document->playbackInfoManager();
    if (metadata_) {
        // Without playback the tempo is set to 0, and a missing key is set as an empty text, so
        // values from an earlier state do not linger in the header.
        metadata_->setTempo(playback ? playback->playbackTempo() : 0);
        auto key = document->keyInfo();
        auto chord = key ? key->transposedSongKeyTonicChord() : std::nullopt;
        metadata_->setTonicChord(chord ? chord->description() : std::string());
        auto beats = document->beatsSettingsManager();
        const ZOLTTimeSignature signature = beats ? beats->timeSignature() : ZOLTTimeSignature();
        const auto numerator = signature.numerator().value_or(0), denominator = signature.denominator().value_or(0);
        // Both halves must be known and positive. 3 and 4 give "3/4"; if either is missing it
        // counts as 0 and the text is empty.
        metadata_->setTimeSignature(numerator > 0 && denominator > 0
                                        ? std::to_string(numerator) + "/" + std::to_string(denominator)
                                        : std::string());
        const auto uncertain = document->analysisUncertainties();
        metadata_->setBeatUncertainty(uncertain.heardNoBeat, uncertain.meterAssumed);
    }
    // The full refresh ends with the position, so callers need only one of the two methods.
    refreshPlaybackPosition();
}

// The light part of the refresh, kept apart because it runs for each move of the playhead. It
// touches only the scrubber and does nothing until there is one.
void TeskDocumentWindowController::refreshPlaybackPosition() {
    auto document = document_.lock();
    if (!document) return;
    auto playback = document->playbackInfoManager();
    if (scrubber_ && playback) {
        const auto times = scrubberTimes(playback->currentTime(), playback->totalTime());
        scrubber_->setElapsedTime(times.elapsedSeconds);
        scrubber_->setRemainingTime(times.remainingSeconds);
        scrubber_->setPosition(playback->position());
    }
}

// ---- song views ----

void TeskDocumentWindowController::handleSongViewModeTransition(std::int64_t mode) {
    // The table lookup decides everything that follows. A mode can ask for a layout, a tab, a
    // cleared region or a mix of these, and each part is applied only if it is asked for.
    const auto transition = songViewTransitionForMode(mode);
    auto document = document_.lock();
    // Dropping the active region goes through the document's region control, so other observers of
    // the region see it as well.
    if (transition.clearsActiveRegion && document)
        if (auto regions = document->regionControl()) regions->setActiveRegion(nullptr);
    if (transition.layout == MusicViewLayout::listen && musicView_) musicView_->displayListenViewMode();
    if (transition.layout == MusicViewLayout::transcribe && musicView_) musicView_->displayTranscribeViewMode();
    if (transition.tab) {
        // The view is told before its tab is raised, so it can prepare while still hidden.
        if (*transition.tab == 1 && structureView_) structureView_->songViewWillShow();
        if (*transition.tab == 2 && chordsView_) chordsView_->songViewWillShow();
        tabs_->setCurrentIndex(*transition.tab);
    }
    // Selector and toolbars follow only a mode that has a tab. For other modes they stay with the
    // tab that is still showing.
    if (modeSelection_ && transition.tab) modeSelection_->setViewMode(mode);
    if (toolbars_ && transition.tab) toolbars_->songViewModeDidChange(mode);
}

int TeskDocumentWindowController::currentSongViewTab() const { return tabs_->currentIndex(); }

void TeskDocumentWindowController::switchToSongView(std::int64_t mode) {
    auto document = document_.lock();
    // A click on the selector while there is no valid song changes nothing, neither in the
    // document nor in the window.
    if (!document || !document->isSongValid()) return;
    // The window follows through the document's announcement.
    document->userDidChangeSongViewMode(mode);
}

// ---- state ----

std::shared_ptr<TeskDocumentWindowState> TeskDocumentWindowController::documentWindowState() const {
    // Null once the window is torn down, as the music view that supplies two of the values is
    // gone. windowWillClose therefore has to take the state before it sets tornDown_.
    if (!musicView_ || tornDown_) return nullptr;
    // geometry() leaves out the window's frame, and the constructor restores with setGeometry,
    // which does too. Using a measure with the frame on one side would shift the window at each
    // reopening.
    const QRect frame = geometry();
    return std::make_shared<WindowState>(TeskRect{double(frame.x()), double(frame.y()), double(frame.width()),
                                                  double(frame.height())},
                                         musicView_->visibleStartFrame(), musicView_->spectrogramVerticalPosition());
}

std::optional<double> TeskDocumentWindowController::musicViewZoomLevel() const {
    return musicView_ ? musicView_->zoomLevel() : std::nullopt;
}

bool TeskDocumentWindowController::performTransportStep(bool forward) {
    // A selection on a hidden tab is not the user's focus: the song moves instead.
    if (!musicView_ || !musicView_->view() || !musicView_->view()->isVisibleTo(this)) return false;
    return musicView_->performTransportStep(forward);
}

void TeskDocumentWindowController::reframeProjectWindow() {
    auto share = [this](std::string_view key) -> std::optional<double> {
        auto value = defaults().objectForKey(std::string(key));
        // A preference that is missing or is not a number becomes an empty share, and
        // automaticWindowFrame is left to deal with that.
        if (!value || !value->is_number()) return std::nullopt;
        return value->get<double>();
    };
    std::optional<WindowFrame> screen;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // The available area leaves out system panels and docks, so the window is not placed
        // beneath them.
        const QRect area = primary->availableGeometry();
        screen = WindowFrame{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
    }
    const WindowFrame frame = automaticWindowFrame(screen, share(std::string(TeskUserDefaultsKeyAutomaticWindowFrameWidthPercentage.rawValue)),
                                                   share(std::string(TeskUserDefaultsKeyAutomaticWindowFrameHeightPercentage.rawValue)));
    // An unusable result leaves the window where it is, with its restored or default frame.
    if (!isUsableWindowFrame(frame.width, frame.height)) return;
    setGeometry(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
}

// ---- scrubbing ----

void TeskDocumentWindowController::seekToFraction(double fraction) {
    auto document = document_.lock();
    if (!document) return;
    auto info = document->playbackInfoManager();
    auto control = document->playbackControl();
    if (!info || !control) return;
    // The fraction runs from 0 at the start to 1 at the end, as the two jump handlers below use
    // it. If no frame comes of it, nothing is moved.
    auto frame = frameForFraction(fraction, info->totalFrames());
    if (!frame) return;
    control->seekToFrame(*frame);
    // The music view is shown the new frame directly, without waiting for the controller to
    // announce it.
    if (musicView_) musicView_->reflectCurrentFrame(*frame);
    refreshPlaybackReadouts();
}

bool TeskDocumentWindowController::playheadCanScrubToFrame(std::int64_t frame) const {
    auto document = document_.lock();
    auto control = document ? document->playbackControl() : nullptr;
    // Without a document or a playback control the answer is false, so a caller may ask at any
    // time.
    return control && control->playheadCanScrubToFrame(frame);
}

// Opens a scrub that playheadDidEndScrubbing closes. The two calls bracket the seeks made in
// between, so a caller that starts one must also end it.
void TeskDocumentWindowController::playheadDidBeginScrubbing() {
    if (auto document = document_.lock())
        if (auto control = document->playbackControl()) control->startFileScrubbing();
}

// The end frame is unused, because the seeks made during the scrub have already placed the
// playhead.
void TeskDocumentWindowController::playheadDidEndScrubbing(std::int64_t) {
    if (auto document = document_.lock())
        if (auto control = document->playbackControl()) control->stopFileScrubbing();
}

void TeskDocumentWindowController::waveformScrubberDidSeekToPosition(double fraction) { seekToFraction(fraction); }
void TeskDocumentWindowController::waveformScrubberDidSeekToStart() { seekToFraction(0); }
void TeskDocumentWindowController::waveformScrubberDidSeekToEnd() { seekToFraction(1); }
// A drag does the same seek as a click and then reports the scrub, a step that the click and the
// jumps to start and end leave out.
void TeskDocumentWindowController::waveformScrubberDidScrubToPosition(double fraction) {
    seekToFraction(fraction);
    playheadDidScrub();
}
void TeskDocumentWindowController::waveformScrubberDidBeginScrubbing() { playheadDidBeginScrubbing(); }
void TeskDocumentWindowController::waveformScrubberDidEndScrubbing() {
    auto document = document_.lock();
    auto info = document ? document->playbackInfoManager() : nullptr;
    if (info) playheadDidEndScrubbing(info->cursorFrame());
}

// ---- closing ----

void TeskDocumentWindowController::closeEvent(QCloseEvent* event) {
    auto document = document_.lock();
    // On the first pass the document is asked. On the second, closeConfirmed_ is set and the
    // window really closes. A document that is missing or already closed needs no question.
    if (!closeConfirmed_ && document && !document->isClosed()) {
        // The document decides (it may save or ask first); the window closes after.
        event->ignore();
        QPointer<TeskDocumentWindowController> self(this);
        // The answer may come much later, for instance after a save dialog, so both the window and
        // the document are held weakly and tested again when it arrives.
        document->canClose([self, weak = document_](Platform::Result<bool> result) {
            if (!self) return;
            // A save that failed keeps the window open and says why.
            if (!result.ok()) return self->presentError(result.error());
            // An answer of false means the user or the document declined. The window stays open,
            // and the next close asks again because closeConfirmed_ is still unset.
            if (!*result) return;
            self->closeConfirmed_ = true;
            // The answer may come inside this close event, where another close is ignored.
            QTimer::singleShot(0, self, [self, weak] {
                if (!self) return;
                // This enters closeEvent again with closeConfirmed_ set, so windowWillClose runs
                // while the document is still open. The document is closed only after that.
                self->close();
                if (auto doc = weak.lock(); doc && !doc->isClosed()) doc->close();
            });
        });
        return;
    }
    windowWillClose();
    event->accept();
}

void TeskDocumentWindowController::windowWillClose() {
    // Reached from closeEvent, from this class's destructor and from TeskDocumentWindow's
    // destructor; the flag lets only the first of them do the work.
    if (tornDown_) return;
    // The save that follows a close (quitting) still writes where the window was.
    if (auto document = document_.lock())
        if (auto state = documentWindowState()) document->setDocumentWindowState(std::move(state));
    // Set after the state has been taken, because documentWindowState answers null from here on.
    tornDown_ = true;
    // Open sheets end with the window; their answers would find no window.
    if (chordDetectionWarning_) chordDetectionWarning_->deleteLater();
    chordDetectionWarning_ = nullptr;
    endKeyOverrideSheet();
    if (artworkPopover_) artworkPopover_->close();
    artworkPopover_.reset();
    auto document = document_.lock();
    // Playback stops before any binding goes.
    if (document)
        if (auto control = document->playbackControl()) control->stopFilePlaying();
    // The observations go before the views do, so that no announced change can call into a view
    // that is being released.
    playbackKeysObservation_ = {};
    playbackControllerObservation_ = {};
    songViewModeObservation_ = {};
    // The observer is taken off before the export is cancelled, so the cancelling is not reported
    // to a window that is on its way out.
    if (activeAudioExporter_) {
        if (auto progress = activeAudioExporter_->progress(); progress && exportObserverToken_)
            progress->removeObserver(exportObserverToken_);
        activeAudioExporter_->progress()->cancel();
    }
    // The progress controller goes before the display it writes to.
    mirProgressController_.reset();
    metadataDisplay_.reset();
    if (scrubber_) scrubber_->setDelegate(nullptr);
    // The bindings of these parts are cut before any hosted view is released below, so none of
    // them can react to the end of another.
    if (headsUpDisplay_) headsUpDisplay_->teardownBindings();
    if (songViewSelection_) songViewSelection_->teardownBindings();
    if (toolbars_) toolbars_->teardownBindings();
    if (structureView_) structureView_->teardownBindings();
    if (chordsView_) chordsView_->teardownBindings();
    if (musicView_) {
        musicView_->teardownBindings();
        // Taking the view out of the tabs first keeps the window from deleting it as a child.
        // deleteLater then waits for the event loop, in case the view is still handling an event.
        if (QWidget* view = musicView_->view()) view->setParent(nullptr), view->deleteLater();
        musicView_.reset();
    }
    // The views hold the song: they go with the window's end, not with the
    // window object, which lives as long as the song does.
    auto release = [](auto& hosted) {
        if (!hosted) return;
        if (QWidget* view = hosted->view()) view->setParent(nullptr), view->deleteLater();
        hosted.reset();
    };
    release(headsUpDisplay_);
    release(structureView_);
    release(chordsView_);
    release(songViewSelection_);
    toolbars_.reset();
}

void TeskDocumentWindowController::presentReadProblems() {
    auto document = document_.lock();
    // showWindow calls this each time the window is shown; the flag limits the sheet to once per
    // window.
    if (readProblemsPresented_ || !document || document->readProblems().empty()) return;
    readProblemsPresented_ = true;
    // A damaged package leads to a choice about saving over it. Other read problems are only told,
    // with an OK button.
    const bool holding = document->holdsDamagedPackage();
    auto* sheet = new QMessageBox(QMessageBox::Warning, QString(),
                                  holding ? tr("Parts of this song could not be read.")
                                          : tr("This song did not open quite as it was saved."),
                                  QMessageBox::NoButton, this);
    sheet->setObjectName("readProblemsSheet");
    sheet->setInformativeText(QString::fromStdString(document->readProblemsDescription()));
    // Stays null when no choice is offered, and the finished handler tests it, so an OK can never
    // be taken as leave to save.
    QPushButton* allow = nullptr;
    if (holding) {
        sheet->addButton(tr("Keep the Package"), QMessageBox::RejectRole)->setObjectName("keepPackageButton");
        allow = sheet->addButton(tr("Allow Saving"), QMessageBox::AcceptRole);
        allow->setObjectName("allowSavingButton");
    } else {
        sheet->addButton(QMessageBox::Ok)->setObjectName("okButton");
    }
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    readProblemsSheet_ = sheet;
    connect(sheet, &QMessageBox::finished, this, [sheet, allow, weak = document_](int) {
        // Only a click on Allow Saving lifts the protection. Escape or closing the sheet leaves
        // the package as it is.
        if (auto doc = weak.lock(); doc && allow && sheet->clickedButton() == allow) doc->allowSavingOverDamagedPackage();
    });
    sheet->open();
}

void TeskDocumentWindowController::presentError(const Platform::Error& error) {
    // Another process or program wrote the song: the user chooses whose work stays.
    if (error.domain == Platform::DocumentErrorDomain &&
        error.code == std::int64_t(Platform::DocumentErrorCode::fileChangedOnDisk)) {
        // The same conflict can be reported again, for instance by a repeated save, and the sheet
        // already showing is enough.
        if (changedOnDiskSheet_) return;
        auto* sheet = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(error.localizedDescription),
                                      QMessageBox::NoButton, this);
        sheet->setObjectName("changedOnDiskSheet");
        sheet->setInformativeText(QString::fromStdString(error.recoverySuggestion));
        QPushButton* replace = sheet->addButton(tr("Save Anyway"), QMessageBox::DestructiveRole);
        replace->setObjectName("saveAnywayButton");
        QPushButton* revert = sheet->addButton(tr("Revert"), QMessageBox::AcceptRole);
        revert->setObjectName("revertButton");
        sheet->addButton(QMessageBox::Cancel)->setObjectName("cancelButton");
        // Save Anyway discards the work on disk and Revert discards the work in the window, so
        // pressing Return must choose neither.
        sheet->setDefaultButton(QMessageBox::Cancel);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        changedOnDiskSheet_ = sheet;
        QPointer<TeskDocumentWindowController> self(this);
        connect(sheet, &QMessageBox::finished, this, [self, sheet, replace, revert](int) {
            if (!self) return;
            auto document = self->document();
            if (!document) return;
            Platform::Status status;
            // Compares the clicked button itself and not a result code. Cancel and Escape match
            // neither button, so nothing is saved or reverted.
            if (sheet->clickedButton() == replace) status = document->saveReplacingChangesOnDisk();
            else if (sheet->clickedButton() == revert) status = document->revertDocumentToSaved();
            if (!status.ok()) self->presentError(status.error());
        });
        sheet->open();
        return;
    }
    // Other errors go to the environment's handler if there is one, and otherwise to the sheet
    // attached to this window.
    if (environment_.presentError)
        environment_.presentError(error, this);
    else
        presentErrorSheet(this, error);
}

// ---- the factory ----

TeskDocumentWindow::~TeskDocumentWindow() {
    // The teardown runs now, while the document side is still in order, but the widget itself is
    // deleted from the event loop, since this destructor may be reached from one of its own
    // events.
    if (window_) {
        window_->windowWillClose();
        window_->hide();
        window_->deleteLater();
    }
}

void TeskDocumentWindow::showWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Comes after show(), so the sheet opens on a window that is already visible.
    window_->presentReadProblems();
}

void TeskDocumentWindow::presentError(const Platform::Error& error) {
    if (window_) window_->presentError(error);
}

void TeskDocumentWindow::close() {
    // Goes through closeEvent, so the document is asked first and the window may still be open
    // when this returns.
    if (window_) window_->close();
}

void TeskDocumentWindow::synchronizeWindowTitleWithDocumentName() {
    // Sets the header's song information along with the title, so the two cannot show different
    // names.
    if (window_) window_->refreshSongInformation();
}

std::shared_ptr<TeskDocumentWindowState> TeskDocumentWindow::documentWindowState() const {
    return window_ ? window_->documentWindowState() : nullptr;
}

std::optional<double> TeskDocumentWindow::musicViewZoomLevel() const {
    return window_ ? window_->musicViewZoomLevel() : std::nullopt;
}

bool TeskDocumentWindow::performTransportStep(bool forward) {
    return window_ && window_->performTransportStep(forward);
}

TeskWindowControllerFactory makeDocumentWindowFactory(TeskDocumentWindowController::Environment environment) {
    // The environment is captured by value, and each window receives its own copy. It therefore
    // need not outlive the call that made the factory.
    return [environment](TeskDocument& document) -> std::shared_ptr<TeskWindowController> {
        // shared_from_this needs a document that is already owned by a shared pointer, so the
        // factory must not be called from the document's constructor. The cast brings the pointer
        // back to TeskDocument, and a null result makes no window.
        auto shared = std::dynamic_pointer_cast<TeskDocument>(document.shared_from_this());
        if (!shared) return nullptr;
        // The wrapper takes charge of the raw window pointer, and its destructor closes the window
        // down and deletes it.
        return std::make_shared<TeskDocumentWindow>(new TeskDocumentWindowController(shared, environment));
    };
}

}  // namespace TeskWindow
