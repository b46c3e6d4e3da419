/*
 * Builds the control strips of the heads-up display and connects them to the document. Regions,
 * chords, bars and sections are described as lists of buttons, each tied to an action of a view
 * model; markers and playback build their views by hand, and the mixer is a popover. The factory
 * at the end creates the sets and binds each view model's inputs to the shared roles, so a change
 * of role reaches the actions and through them the buttons. Those bindings must be kept, by the
 * model or by its controller, for the sets to go on following.
 */
#include "ControlSets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

#include "Platform/Assert.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Resources.h"
#include "Tesk/App/Core/ObservationStreams.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

std::string L(const char* key) { return Tavrin::localizedString(HeadsUpDisplay::kBundle, key); }
QString LQ(const char* key) { return Tavrin::localizedQString(HeadsUpDisplay::kBundle, key); }

// Fills in a descriptor from plain keys. The tool tip, label and hint are looked up in the
// localized strings; a missing hint leaves the descriptor's hint unset.
template <typename ViewModel>
ControlStripButtonDescriptor<ViewModel> button(const char* image, bool destructive, const char* toolTip, const char* label,
                                               std::optional<const char*> hint,
                                               std::function<void(ControlStripButton&, ViewModel&)> configure) {
    ControlStripButtonDescriptor<ViewModel> d;
    d.kind = destructive ? ControlStripButtonDescriptor<ViewModel>::ImageKind::destructive
                         : ControlStripButtonDescriptor<ViewModel>::ImageKind::regular;
    d.image = image;
    d.toolTip = L(toolTip);
    d.accessibilityLabel = L(label);
    // The identifier is the untranslated label key, so it stays the same in every language.
    d.accessibilityIdentifier = label;
    if (hint) d.accessibilityHint = L(*hint);
    d.configure = std::move(configure);
    return d;
}

// A button of a declarative set bound to one of its view model's actions.
template <typename ViewModel, typename Base>
std::function<void(ControlStripButton&, ViewModel&)> runs(std::unique_ptr<ControlAction> Base::*member) {
    // Nothing is looked up until the button is configured: the member pointer is then applied to
    // the model at hand. The observation is stored in that model, next to the action it watches.
    return [member](ControlStripButton& b, ViewModel& model) {
        model.observations.push_back(bindButtonToAction(b, *(model.*member)));
    };
}

template <typename ViewModel>
std::shared_ptr<ControlStripItemViewController<ViewModel>> makeItem(const char* title, const char* subheading, const char* id,
                                                                     std::vector<ControlStripButtonDescriptor<ViewModel>> buttons,
                                                                     std::shared_ptr<ViewModel> model) {
    ControlStripCollectionDescriptor<ViewModel> descriptor{HeadsUpDisplay::Style::defaultStyle(), L(title), L(subheading), id,
                                                           std::move(buttons)};
    // A misspelt image name is caught here, when the item is made. The check has to come before
    // the next line, which moves the descriptor away.
    for (const auto& b : descriptor.buttons) PLATFORM_ASSERT(!Tavrin::imageNamed(HeadsUpDisplay::kBundle, b.image).isNull());
    return std::make_shared<ControlStripItemViewController<ViewModel>>(std::move(descriptor), std::move(model));
}

QHBoxLayout* row(QWidget* parent) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(30);
    return layout;
}

}  // namespace

// The watcher is a child of the window it watches, so it is destroyed with that window at the
// latest.
WindowCloseWatcher::WindowCloseWatcher(QWidget* window, std::function<void()> onClose)
    : QObject(window), onClose_(std::move(onClose)) {
    window->installEventFilter(this);
}

bool WindowCloseWatcher::eventFilter(QObject* watched, QEvent* event) {
    // An event filter runs before the window's own handling, so the callback is called while the
    // window is still open.
    if (watched == parent() && event->type() == QEvent::Close && onClose_) onClose_();
    // False lets the event go on to the window; true would swallow it, and the window wouldn't
    // close.
    return false;
}

// Makes two links with different lifetimes. The click connection lasts as long as the button and
// holds the action by reference, so the action must outlive the button's last click. The returned
// observation carries the enabled state; dropping it ends that part but leaves clicks working.
Tavrin::Observation bindButtonToAction(ControlStripButton& button, ControlAction& action) {
    QObject::connect(&button, &QAbstractButton::clicked, &button, [&action] { action.apply(); });
    return Tavrin::observe(&button, action.isEnabled(), [&button](bool enabled) { button.setEnabled(enabled); });
}

// ---- markers ----

MarkerControlsViewController::MarkerControlsViewController(HeadsUpDisplay::Style style) : style_(std::move(style)) {
    setTitle(LQ("MARKERS"));
}

std::optional<std::string> MarkerControlsViewController::subheading() const { return L("Add/remove markers"); }

QWidget* MarkerControlsViewController::loadView() {
    auto* view = new QWidget();
    auto* layout = row(view);
    const QColor tint = style_.tintColor.resolve(nullptr), remove = style_.removeColor.resolve(nullptr);
    // The same check makeItem() does for the declarative sets, which this hand-built view doesn't
    // pass through.
    for (const char* image : {"marker.insert", "trash", "cs.backward", "cs.forward"})
        PLATFORM_ASSERT(!Tavrin::imageNamed(HeadsUpDisplay::kBundle, image).isNull());
    auto make = [&](const char* image, bool destructive) {
        return destructive ? ControlStripButton::fromGlyph(image, remove, std::nullopt, std::nullopt, std::nullopt, false)
                           : ControlStripButton::fromGlyph(image, tint, std::nullopt, Tavrin::darkened(tint, 0.2), std::nullopt, false);
    };
    place_ = make("marker.insert", false);
    remove_ = make("trash", true);
    previous_ = make("cs.backward", false);
    next_ = make("cs.forward", false);
    struct Text {
        ControlStripButton* button;
        const char *tip, *label, *hint;
    };
    // A null hint means the button gets no accessible description; placing and removing a marker
    // go without one.
    for (auto t : {Text{place_, "Place Marker", "place marker", nullptr}, Text{remove_, "Remove Marker", "remove marker", nullptr},
                   Text{previous_, "Seek to Previous Marker", "previous marker", "seek to the previous marker"},
                   Text{next_, "Seek to Next Marker", "next marker", "seek to the next marker"}}) {
        t.button->setToolTip(LQ(t.tip));
        t.button->setAccessibleName(LQ(t.label));
        if (t.hint) t.button->setAccessibleDescription(LQ(t.hint));
    }
    bindings_.push_back(bindButtonToAction(*place_, *viewModel_.placeMarkerAction));
    bindings_.push_back(bindButtonToAction(*remove_, *viewModel_.removeMarkerAction));
    bindings_.push_back(bindButtonToAction(*previous_, *viewModel_.jumpToPreviousMarkerAction));
    bindings_.push_back(bindButtonToAction(*next_, *viewModel_.jumpToNextMarkerAction));
    // The order on screen differs from the order of creation: previous, place, remove, next.
    // Adding a button to the layout also makes the view its parent, so the buttons are destroyed
    // with the view.
    for (auto* b : {previous_.data(), place_.data(), remove_.data(), next_.data()}) layout->addWidget(b, 0, Qt::AlignVCenter);
    return view;
}

// ---- regions and chords ----

std::shared_ptr<ControlStripItemViewController<RegionControls::ViewModel>> RegionControls::makeViewController() {
    using VM = RegionControls::ViewModel;
    using Base = RegionControlsViewModel;
    // The list names actions by member pointer and touches none of them yet. The model starts
    // without a region control or movement; makeHeadsUpDisplayControlSets() binds both afterwards.
    return makeItem<VM>("REGIONS", "Add/remove looping regions", "regions",
                        {button<VM>("cs.backward", false, "Seek to Previous Region", "previous region",
                                    "seek to the previous region", runs<VM>(&Base::jumpToPreviousRegionAction)),
                         button<VM>("region.insert", false, "Place Region", "place region", "place a region in the current bar",
                                    runs<VM>(&Base::placeRegionAction)),
                         button<VM>("trash", true, "Remove Region", "remove region", "remove the selected region",
                                    runs<VM>(&Base::removeRegionAction)),
                         button<VM>("cs.forward", false, "Seek to Next Region", "next region", "seek to the next region",
                                    runs<VM>(&Base::jumpToNextRegionAction))},
                        std::make_shared<VM>());
}

std::shared_ptr<ControlStripItemViewController<ChordControls::ViewModel>> ChordControls::makeViewController() {
    using VM = ChordControls::ViewModel;
    using Base = ChordControlsViewModel;
    // Built like the region item, with the seek buttons at the two ends and the trash button as
    // the one destructive entry.
    return makeItem<VM>("CHORDS", "Add/remove chords", "chords",
                        {button<VM>("cs.backward", false, "Seek to Previous Chord", "previous chord", "seek to the previous chord",
                                    runs<VM>(&Base::jumpToPreviousChordAction)),
                         button<VM>("chord.insert", false, "Place Chord", "place chord", "place a chord at the playhead",
                                    runs<VM>(&Base::placeChordAction)),
                         button<VM>("trash", true, "Remove Chord", "remove chord", "remove the selected chord",
                                    runs<VM>(&Base::removeChordAction)),
                         button<VM>("cs.forward", false, "Seek to Next Chord", "next chord", "seek to the next chord",
                                    runs<VM>(&Base::jumpToNextChordAction))},
                        std::make_shared<VM>());
}

// ---- bars ----

void ModifyBeatsControls::ViewModel::recordBeats(const RecordState& state) {
    // The state is taken apart into local copies, and the guard holds even if the call doesn't
    // come through the button: without a storage, a control or bridges nothing is created.
    auto [storage, control, playing] = state;
    if (!storage || !control || !tapBeatsBridges) return;
    auto environment = tapBeatsBridges.makeEnvironment(storage, control);
    // Read before the sheet is put up, so the attempt starts from the playhead as it stood when
    // the button was pressed.
    const auto start = control->currentFrame();
    tapController_ = std::make_shared<TeskSongStructure::TeskTapBeatsController>(start, environment);
    // The feed needs both the playback control and the controller, so it is made after them. It is
    // kept in a member and released when the sheet is dismissed.
    playbackFeed_ = tapBeatsBridges.makePlaybackFeed(control, tapController_);
    auto sheet = tapController_->makeViewController();
    // The model owns the controller, so the controller gets a weak pointer back; a strong one
    // would keep both alive for good.
    tapController_->setDelegate(weak_from_this());
    sheet->view()->adjustSize();
    const QSize fitting = sheet->view()->sizeHint();
    sheet->setPreferredContentSize(Tavrin::Size{double(fitting.width()), double(fitting.height())});
    presented_ = sheet;
    // If the hosting controller is gone the sheet isn't shown, yet presented_ is set, and
    // dismissTapBeatsView() still clears it.
    if (auto host = hostingViewController.lock()) Tavrin::presentAsSheet(sheet, host->view());
}

void ModifyBeatsControls::ViewModel::dismissTapBeatsView() {
    // A second dismissal finds nothing presented and does nothing.
    if (!presented_) return;
    if (hostingViewController.lock()) Tavrin::endSheet(presented_);
    // The feed and the sheet are let go, but tapController_ stays until the next recording
    // replaces it, so a dismissal that comes from the controller itself doesn't destroy it in the
    // middle of its own call.
    playbackFeed_.reset();
    presented_.reset();
}

std::shared_ptr<ControlStripItemViewController<ModifyBeatsControls::ViewModel>> ModifyBeatsControls::makeViewController(
    TapBeatsBridgeFactory tapBeatsBridges) {
    using VM = ModifyBeatsControls::ViewModel;
    using Base = ModifyBeatsViewModel;
    // Recording can't use runs(), because its action also depends on tapBeatsBridges, which isn't
    // part of the observed state. The action is built here, and both of its functions refer to the
    // model, which owns it and so outlives it.
    auto record = [](ControlStripButton& b, VM& model) {
        // Owned by the button's binding: made once, for this button.
        auto action = std::make_unique<ControlAction>(
            model.recordBeatsState(),
            std::function<bool(const VM::RecordState&)>([&model](const VM::RecordState& s) {
                // With an empty bridge factory the button is disabled whatever state the song is
                // in.
                return bool(model.tapBeatsBridges) && ModifyBeatsViewModel::canRecord(s);
            }),
            std::function<void(const VM::RecordState&)>([&model](const VM::RecordState& s) { model.recordBeats(s); }));
        // Bound while action still holds the object. The move on the next line hands over the
        // pointer but leaves the object where it is, so the reference kept by the button stays
        // valid.
        model.observations.push_back(bindButtonToAction(b, *action));
        model.ownedActions_.push_back(std::move(action));
    };
    auto model = std::make_shared<VM>();
    // Set before the item is made, so the record button's test finds the factory the first time it
    // runs.
    model->tapBeatsBridges = std::move(tapBeatsBridges);
    auto controller = makeItem<VM>(
        "BARS", "Modify the song's bars", "bars",
        {button<VM>("beat.tap", true, "Record Bars", "record bars", "record bar locations", record),
         button<VM>("beat.edit", false, "Edit Bar Location", "edit bar location", "edit location of selected bar",
                    runs<VM>(&Base::editSelectedBarAction)),
         button<VM>("beat.count", false, "Edit Beat Count", "edit beat count", "edit number of beats in selected bar",
                    runs<VM>(&Base::editBeatCountAction))},
        model);
    // Possible only now that the controller exists. The controller holds the model, and the model
    // refers back weakly, so there is no ownership cycle.
    model->hostingViewController = controller;
    return controller;
}

std::shared_ptr<ControlStripItemViewController<ModifySectionsControls::ViewModel>> ModifySectionsControls::makeViewController() {
    using VM = ModifySectionsControls::ViewModel;
    using Base = ModifySectionsViewModel;
    // There are no seek buttons here, and the delete button passes nullopt, so it has no
    // accessibility hint.
    return makeItem<VM>("SECTIONS", "Add or remove sections", "sections",
                        {button<VM>("section.insert", false, "Insert Section", "insert section",
                                    "insert section starting from current bar", runs<VM>(&Base::createSectionAction)),
                         button<VM>("trash", true, "Delete Selected Section", "delete selected section", std::nullopt,
                                    runs<VM>(&Base::deleteSectionAction))},
                        std::make_shared<VM>());
}

// ---- mixer popover ----

struct VolumeSettingsViewController::Row {
    // What one mixer line works on. The pointers to members let the same code serve different
    // volumes; mute, muted and setMuted stay null on a line that can't be muted.
    QSlider* slider = nullptr;
    QCheckBox* mute = nullptr;
    double (TeskAudio::MixerInfo::*read)() const = nullptr;
    void (TeskAudio::MixerControl::*write)(double) = nullptr;
    bool (TeskAudio::MixerInfo::*muted)() const = nullptr;
    void (TeskAudio::MixerControl::*setMuted)(bool) = nullptr;
};

QWidget* VolumeSettingsViewController::loadView() {
    auto* root = new QWidget();
    // Rows from an earlier load point at widgets of the earlier view, so they go before new ones
    // are added.
    rows_.clear();
    auto* layout = new QFormLayout(root);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setVerticalSpacing(8);
    using MI = TeskAudio::MixerInfo;
    using MC = TeskAudio::MixerControl;
    struct Volume {
        const char* title;
        const char* id;
        double (MI::*read)() const;
        void (MC::*write)(double);
        bool (MI::*muted)() const;
        void (MC::*setMuted)(bool);
    };
    // One entry makes one line. The metronome has null in both mute places, and the tests on
    // volume.muted and r->mute below keep those null pointers from being called.
    for (auto volume : {Volume{"Music", "playbackVolume", &MI::playbackVolume, &MC::setPlaybackVolume, &MI::isPlaybackMuted,
                           &MC::setPlaybackMuted},
                      Volume{"Notes", "noteEntryPlaybackVolume", &MI::noteEntryPlaybackVolume, &MC::setNoteEntryPlaybackVolume,
                           &MI::isNoteEntryPlaybackMuted, &MC::setNoteEntryPlaybackMuted},
                      Volume{"Metronome", "metronomePlaybackVolume", &MI::metronomePlaybackVolume,
                           &MC::setMetronomePlaybackVolume, nullptr, nullptr}}) {
        auto r = std::make_shared<Row>();
        r->read = volume.read, r->write = volume.write, r->muted = volume.muted, r->setMuted = volume.setMuted;
        auto* line = new QWidget(root);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        r->slider = new PlainSlider(Qt::Horizontal, line);
        r->slider->setObjectName(volume.id);
        r->slider->setRange(0, 100);
        r->slider->setMinimumWidth(180);
        h->addWidget(r->slider, 1);
        if (volume.muted) {
            r->mute = new QCheckBox(LQ("Mute"), line);
            r->mute->setObjectName(QString(volume.id) + ".mute");
            h->addWidget(r->mute);
        } else {
            // Leaves a gap as wide as a Mute box plus the spacing before it, so the metronome's
            // slider ends in line with the two above.
            h->addSpacing(QCheckBox(LQ("Mute")).sizeHint().width() + h->spacing());
        }
        layout->addRow(LQ(volume.title), line);
        // The row is captured by value, so the connection keeps it alive even after rows_ is
        // cleared. Slider steps are hundredths: 37 is written as 0.37.
        QObject::connect(r->slider, &QSlider::valueChanged, root, [this, r](int v) {
            if (control_) (control_.get()->*(r->write))(v / 100.0);
        });
        if (r->mute)
            QObject::connect(r->mute, &QCheckBox::toggled, root, [this, r](bool on) {
                if (control_) (control_.get()->*(r->setMuted))(on);
            });
        rows_.push_back(r);
    }
    reload();
    return root;
}

void VolumeSettingsViewController::setRepresentedObject(std::shared_ptr<TeskAudio::PlaybackControl> control) {
    control_ = std::move(control);
    // The old control's observation is dropped before the new one is made, and stays empty when
    // the control is null.
    observation_ = {};
    if (control_)
        observation_ = control_->keyChanges().observe([this](TeskAudio::TeskPlaybackKey key) {
            using K = TeskAudio::TeskPlaybackKey;
            // Other keys of the control are ignored, so unrelated playback changes don't redraw
            // the sliders.
            if (key == K::playbackVolume || key == K::noteEntryPlaybackVolume || key == K::metronomePlaybackVolume ||
                key == K::playbackMuted || key == K::noteEntryPlaybackMuted)
                reload();
        });
    if (isViewLoaded()) reload();
}

void VolumeSettingsViewController::follow(const Platform::Signal<std::shared_ptr<TeskAudio::PlaybackControl>>& controls) {
    // Tied to the popover's view, so the following ends with it; a new control replaces the old
    // one through setRepresentedObject().
    following_ = Tavrin::observe(view(), controls,
                                 [this](const std::shared_ptr<TeskAudio::PlaybackControl>& c) { setRepresentedObject(c); });
}

// Copies the control's values into the widgets. Without a control the sliders stand at 100 and the
// mute boxes are clear, both disabled.
void VolumeSettingsViewController::reload() {
    if (!isViewLoaded()) return;  // the popover's view has gone with it
    for (const auto& r : rows_) {
        // Without the blocker setValue() would write the rounded value back: a volume of 0.333
        // shows as 33 and would become 0.33 in the control.
        QSignalBlocker a(r->slider);
        r->slider->setEnabled(control_ != nullptr);
        // Rounding matters here: 0.29 * 100 comes out just below 29 in floating point, and cutting
        // it off would show 28. A volume above 1 is held at 100 by the slider's range, and the
        // control's own value isn't touched.
        r->slider->setValue(control_ ? int(std::lround((control_.get()->*(r->read))() * 100)) : 100);
        if (r->mute) {
            QSignalBlocker b(r->mute);
            r->mute->setEnabled(control_ != nullptr);
            r->mute->setChecked(control_ && (control_.get()->*(r->muted))());
        }
    }
}

// ---- playback ----

PlaybackControlsViewController::PlaybackControlsViewController(HeadsUpDisplay::Style style,
                                                               std::shared_ptr<Platform::UserDefaults> defaults)
    : style_(std::move(style)), defaults_(std::move(defaults)) {
    setTitle(LQ("PLAYBACK"));
}

std::optional<std::string> PlaybackControlsViewController::subheading() const { return L("Toggle/adjust playback features"); }

QWidget* PlaybackControlsViewController::loadView() {
    auto* view = new QWidget();
    auto* layout = row(view);
    transcription_ = ControlStripButton::fromGlyph("transcription", false, style_);
    metronome_ = ControlStripButton::fromGlyph("metronome", false, style_);
    mireth_ = ControlStripButton::fromGlyph("isolate", false, style_);
    mixer_ = ControlStripButton::fromGlyph("mixer", false, style_);
    struct Text {
        ControlStripButton* button;
        const char *tip, *label;
    };
    for (auto t : {Text{transcription_, "Toggle Transcription Playhead", "toggle transcription playhead"},
                   Text{metronome_, "Metronome Settings", "metronome settings"},
                   Text{mireth_, "Isolation Settings", "isolation settings"}, Text{mixer_, "Mixer", "mixer"}}) {
        t.button->setToolTip(LQ(t.tip));
        t.button->setAccessibleName(LQ(t.label));
        // The object name is the untranslated label, so looking a button up by name doesn't depend
        // on the language.
        t.button->setObjectName(t.label);
    }
    // The lit state follows the feature itself, not the click, so it is also right when the
    // feature is switched from elsewhere.
    auto active = [this](ControlStripButton* b, const Platform::Signal<bool>& values) {
        bindings_.push_back(Tavrin::observe(b, values, [b](bool on) { b->setActive(on); }));
    };
    active(transcription_, viewModel_.isTranscriptionCursorEnabledValues());
    active(metronome_, viewModel_.isMetronomeEnabledValues());
    active(mireth_, viewModel_.isMirethActiveValues());
    active(mixer_, viewModel_.isMixerActiveValues());
    // This button runs an action directly. The other three open popovers, and viewDidLoad()
    // connects their clicks.
    bindings_.push_back(bindButtonToAction(*transcription_, *viewModel_.toggleTranscriptionCursorAction));
    for (auto* b : {transcription_.data(), metronome_.data(), mireth_.data(), mixer_.data()}) layout->addWidget(b, 0, Qt::AlignVCenter);
    return view;
}

void PlaybackControlsViewController::viewDidLoad() {
    // The count-in glyph while a count-in is set.
    bindings_.push_back(Tavrin::observe(metronome_.data(), viewModel_.countInModeValues(), [this](std::int64_t mode) {
        // Any mode but 0 counts as a set count-in and changes the glyph; whether the button is lit
        // is decided separately, by the metronome's own state.
        countIn_ = mode != 0;
        metronome_->recolor(countIn_ ? "count.in" : "metronome", style_);
    }));
    QObject::connect(metronome_, &QAbstractButton::clicked, metronome_, [this] { presentMetronomeSettings(metronome_); });
    QObject::connect(mireth_, &QAbstractButton::clicked, mireth_, [this] { presentMirethSettings(mireth_); });
    QObject::connect(mixer_, &QAbstractButton::clicked, mixer_, [this] { presentMixerSettings(mixer_); });
}

// The popover has no other owner: it deletes itself once it reports that it has closed. A caller
// that keeps the returned pointer must expect it to go stale then.
Tavrin::Popover* presentControlPopover(std::shared_ptr<Tavrin::ViewController> content, QWidget* sender,
                                       Tavrin::Popover::Behavior behavior) {
    auto* popover = new Tavrin::Popover();
    popover->setContentViewController(std::move(content));
    popover->setBehavior(behavior);
    // deleteLater() waits for the event loop, since the popover is still in the middle of emitting
    // didClose at this point.
    QObject::connect(popover, &Tavrin::Popover::didClose, popover, &QObject::deleteLater);
    popover->show(QRectF(sender->rect()), sender, Tavrin::Popover::Edge::minY);
    return popover;
}

Tavrin::Popover* PlaybackControlsViewController::present(std::shared_ptr<Tavrin::ViewController> content, QWidget* sender) {
    lastPopover_ = presentControlPopover(std::move(content), sender);
    return lastPopover_;
}

void PlaybackControlsViewController::presentMetronomeSettings(QWidget* sender) {
    // Without beat settings there is nothing to show.
    auto settings = viewModel_.beatsSettings.get();
    if (!settings) return;
    present(TeskBeatSettingsViewController::make(settings), sender);
}

void PlaybackControlsViewController::presentMirethSettings(QWidget* sender) {
    // While a torn-off isolation panel is open the button does nothing; isolationPopoverDidClose()
    // clears the flag, and a click opens a popover again.
    if (detached_) return;
    auto content = std::make_shared<MirethViewController>(defaults_);
    // shared_from_this() doesn't give the delegate type, so it is cast at run time; the result
    // shares ownership with this controller.
    content->setDelegate(std::dynamic_pointer_cast<MirethViewControllerDelegate>(shared_from_this()));
    auto* popover = present(content, sender);
    // The content is the popover's delegate, and this controller is the content's, so popover
    // events can reach isolationPopoverDidDetach() by way of the content.
    popover->setDelegate(std::static_pointer_cast<Tavrin::PopoverDelegate>(content));
    mirethPopover_ = popover;
    // The popover follows the document's isolation settings and playback while it lives.
    content->follow(viewModel_.mirethSettingsController.producer(), viewModel_.playingValues());
}

void PlaybackControlsViewController::presentMixerSettings(QWidget* sender) {
    auto content = std::make_shared<VolumeSettingsViewController>();
    // The content follows the role rather than a fixed control, so the sliders switch over if the
    // document's playback control is replaced while the popover is open.
    content->follow(viewModel_.playbackControl.producer());
    present(content, sender);
}

void PlaybackControlsViewController::isolationPopoverDidDetach(Tavrin::Popover& popover) {
    detached_ = true;
    // Closing the document window closes the torn-off panel with it.
    QPointer<Tavrin::Popover> torn = &popover;
    // The previous watcher goes first, so repeated detaching leaves one watcher on the window, not
    // several.
    delete closeWatcher_;
    // When the view's window is the popover's own there is nothing to tie together, and a watcher
    // there would answer the popover's closing by closing it again.
    if (QWidget* window = view()->window(); window && window != popover.window())
        closeWatcher_ = new WindowCloseWatcher(window, [torn] {
            if (torn) torn->close();
        });
}

// The close watcher may still be on the document window afterwards; its pointer is null once the
// popover is deleted, and it then does nothing.
void PlaybackControlsViewController::isolationPopoverDidClose() { detached_ = false; }

// ---- the factory ----

HeadsUpDisplayControlSets makeHeadsUpDisplayControlSets(HeadsUpDisplayRoles& roles, std::shared_ptr<Platform::UserDefaults> defaults,
                                                        TapBeatsBridgeFactory tapBeatsBridges) {
    const auto& style = HeadsUpDisplay::Style::defaultStyle();
    HeadsUpDisplayControlSets sets;

    auto regions = RegionControls::makeViewController();
    auto& rm = *regions->viewModel();
    // Binds the model's input to the role's stream of values, not to its present value, so a
    // control that arrives or changes later is picked up too. The binding is kept in the model
    // that it feeds.
    rm.roleBindings.push_back(rm.regionControl.bind(roles.regionControl.producer()));
    rm.roleBindings.push_back(rm.regionMovement.bind(roles.regionMovement.producer()));
    sets.regions = regions;

    auto markers = std::make_shared<MarkerControlsViewController>(style);
    auto& mm = markers->viewModel();
    // The marker set has no roleBindings list in use here; its controller keeps the bindings
    // instead, as the playback controller does below.
    markers->keep(mm.markerControl.bind(roles.markerControl.producer()));
    markers->keep(mm.markerMovement.bind(roles.markerMovement.producer()));
    sets.markers = markers;

    auto chords = ChordControls::makeViewController();
    auto& cm = *chords->viewModel();
    cm.roleBindings.push_back(cm.chordControl.bind(roles.chordControl.producer()));
    cm.roleBindings.push_back(cm.chordMovement.bind(roles.chordMovement.producer()));
    sets.chords = chords;

    // The defaults are passed on for the isolation popover, which gets them each time it is
    // opened.
    auto playback = std::make_shared<PlaybackControlsViewController>(style, defaults);
    auto& pm = playback->viewModel();
    playback->keep(pm.transcriptionCursorControl.bind(roles.transcriptionCursorControl.producer()));
    playback->keep(pm.beatsSettings.bind(roles.beatsSettings.producer()));
    playback->keep(pm.metronomeControl.bind(roles.metronomeControl.producer()));
    playback->keep(pm.playbackControl.bind(roles.playbackControl.producer()));
    playback->keep(pm.mirethSettingsController.bind(roles.mirethSettingsController.producer()));
    sets.playback = playback;

    // These three makers are handed the role slots themselves, so no binding is kept here for
    // them.
    sets.speed = makeSpeedControl(roles.playbackControl);
    sets.transpose = makeTransposeControl(roles.transpositionControl, roles.keyInfo);
    sets.pitch = makePitchControl(roles.pitchAdjustmentControl);

    auto sections = ModifySectionsControls::makeViewController();
    auto& sm = *sections->viewModel();
    sm.roleBindings.push_back(sm.songStructureEditing.bind(roles.songStructureEditing.producer()));
    sets.sections = sections;

    // The bridge factory is moved here, since the bars are the one set that takes it. If it is
    // empty, the set is still built, with recording disabled.
    auto bars = ModifyBeatsControls::makeViewController(std::move(tapBeatsBridges));
    auto& bm = *bars->viewModel();
    bm.roleBindings.push_back(bm.songStructureEditing.bind(roles.songStructureEditing.producer()));
    // Recording needs this storage and the playback control bound next; recordBeats() returns at
    // once while either is missing.
    bm.roleBindings.push_back(bm.noteEntryStorage.bind(roles.noteEntryStorage.producer()));
    bm.roleBindings.push_back(bm.playbackControl.bind(roles.playbackControl.producer()));
    sets.bars = bars;
    return sets;
}
