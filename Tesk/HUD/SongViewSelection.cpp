/*
 * Shows the song view pop-up beside a set of controls that depends on the view mode: practice,
 * chords or none. setDocument passes the document's interfaces to the setters, and each mode it
 * then reports swaps the visible set. Both sets get the display settings and the note storage even
 * while hidden, and hand them to a panel factory when their button is clicked. The display panel
 * keeps no settings of its own: it writes a choice to its control and then reads everything back.
 */
#include "SongViewSelection.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Platform/Assert.h"
#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskSongStructure/SharedViews.h"

namespace {

std::string L(const std::string& key) { return Tavrin::localizedString(HeadsUpDisplay::kBundle, key); }
QString LQ(const char* key) { return Tavrin::localizedQString(HeadsUpDisplay::kBundle, key); }


}  // namespace

// ---- display panel ----

QWidget* TeskNoteDisplaySettingsViewController::loadView() {
    auto* root = new QWidget();
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(16, 12, 16, 14);
    layout->setSpacing(8);
    layout->addWidget(new TeskSettingsHeaderView(LQ("DISPLAY"), root));

    auto* form = new QFormLayout();
    form_ = form;
    form->setVerticalSpacing(8);
    chordsDisplay_ = new QComboBox(root);
    chordsDisplay_->setObjectName("chordsDisplay");
    for (const char* t : {"Off", "Chord Names", "Chord Boxes", "Simple Piano"}) chordsDisplay_->addItem(LQ(t));
    form->addRow(LQ("Chords:"), chordsDisplay_);
    leftHanded_ = new QCheckBox(LQ("Left-handed chord boxes"), root);
    leftHanded_->setObjectName("leftHandedChords");
    form->addRow(QString(), leftHanded_);
    chordsSize_ = new QComboBox(root);
    chordsSize_->setObjectName("chordsSize");
    for (const char* t : {"Regular", "Large"}) chordsSize_->addItem(LQ(t));
    chordsSizeRow_ = chordsSize_;
    form->addRow(LQ("Chord size:"), chordsSize_);
    notation_ = new QComboBox(root);
    notation_->setObjectName("notationDisplay");
    for (const char* t : {"Hidden", "Shown"}) notation_->addItem(LQ(t));
    form->addRow(LQ("Notation lane:"), notation_);
    layout->addLayout(form);

    // The user's choices go to the document; the panel changes when the document says so.
    QObject::connect(chordsDisplay_, &QComboBox::activated, root, [this](int i) {
        // activated fires only for a user's pick, so the setCurrentIndex calls in reload don't
        // lead back here. The reload also returns the box to the old item if the control didn't
        // take the choice.
        if (control_ && i >= 0 && i <= 3) control_->userDidChangeChordsDisplay(i);
        reload();
    });
    QObject::connect(notation_, &QComboBox::activated, root, [this](int i) {
        if (control_ && (i == 0 || i == 1)) control_->userDidChangeNotationDisplay(i);
        reload();
    });
    QObject::connect(chordsSize_, &QComboBox::activated, root, [this](int i) {
        if (control_ && (i == 0 || i == 1)) control_->userDidChangeChordsSize(i);
        reload();
    });
    // clicked is used instead of toggled for the same reason: setChecked in reload emits toggled
    // but not clicked.
    QObject::connect(leftHanded_, &QCheckBox::clicked, root, [this](bool on) {
        if (control_) control_->userDidChangeLeftHandedChords(on);
        reload();
    });
    // Changes made elsewhere reach the panel this way. Each of the four names triggers the same
    // full reload, so it doesn't matter which setting changed.
    auto& center = Platform::NotificationCenter::defaultCenter();
    for (const char* name : {TeskNoteDisplaySettingsInfoDidChangeChordsDisplay, TeskNoteDisplaySettingsInfoDidChangeNotationDisplay,
                             TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords, TeskNoteDisplaySettingsInfoDidChangeChordsSize})
        observations_.push_back(Tavrin::observe(root, center, name, nullptr, [this](const Platform::Notification&) { reload(); }));
    return root;
}

void TeskNoteDisplaySettingsViewController::setNoteDisplaySettingsControl(std::shared_ptr<TeskNoteDisplaySettingsControl> control) {
    control_ = std::move(control);
    // Asking for the view makes sure it is loaded; otherwise reload would return early and the
    // form would keep its initial values.
    view();
    reload();
}

void TeskNoteDisplaySettingsViewController::reload() {
    if (!control_ || !isViewLoaded()) return;  // none: the last values stay
    showChordsDisplay(shownChordsDisplay(control_->chordsDisplay()));
    // The stored numbers serve directly as item indexes: 1 selects "Shown" here and "Large" below.
    // The items in loadView must therefore keep their order.
    notation_->setCurrentIndex(int(control_->notationDisplay()));
    chordsSize_->setCurrentIndex(int(control_->chordsSize()));
    leftHanded_->setChecked(control_->leftHandedChords());
}

// Selects the item and then shows only the rows that apply to it. setRowVisible takes the label
// along with the field, and adjustSize fits the panel to the rows that are left.
void TeskNoteDisplaySettingsViewController::showChordsDisplay(std::int64_t value) {
    chordsDisplay_->setCurrentIndex(int(value));
    const auto rows = noteDisplayRowsForChordsDisplay(value);
    form_->setRowVisible(leftHanded_, rows.leftHandedVisible);
    form_->setRowVisible(chordsSize_, rows.chordsSizeVisible);
    view()->adjustSize();
}

// ---- practice set ----

PracticeSongViewControlsViewController::PracticeSongViewControlsViewController(HeadsUpDisplay::Style style,
                                                                               SongViewSettingsPanels::Factory panel)
    : style_(std::move(style)), panel_(std::move(panel)) {}

QWidget* PracticeSongViewControlsViewController::loadView() {
    auto* view = new QWidget();
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(30);
    button_ = ControlStripButton::fromGlyph("csSettings", false, style_);
    button_->setAccessibleName(LQ("notation settings"));
    button_->setObjectName("notationSettings");
    button_->setToolTip(LQ("Notation Settings"));
    layout->addWidget(button_, 0, Qt::AlignVCenter);
    return view;
}

void PracticeSongViewControlsViewController::viewDidLoad() {
    // loadView creates the button, so it has to have run before the click is connected.
    PLATFORM_ASSERT(button_ != nullptr);
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { presentViewportSettings(button_); });
}

// Storage and settings are read at the moment of the click, so the panel gets whatever was set
// last.
void PracticeSongViewControlsViewController::presentViewportSettings(QWidget* sender) {
    // The panel opens without a storage or display settings too; it then offers nothing to change.
    auto panel = panel_ ? panel_(viewModel_.noteEntryStorage.get(), viewModel_.noteDisplaySettingsControl.get()) : nullptr;
    if (!panel) return;
    popover_ = presentControlPopover(panel, sender, Tavrin::Popover::Behavior::transient);
}

// ---- chords set ----

void ChordsSongViewControls::ViewModel::presentChordSettings(QWidget* from) {
    // Unlike the practice set, this one needs both a storage and a display settings control; if
    // either or the factory is absent, the click has no effect.
    auto storage = noteEntryStorage.get();
    auto control = noteDisplaySettingsControl.get();
    if (!storage || !control || !panel) return;
    auto content = panel(storage, control);
    if (!content) return;
    watchdog_ = presentControlPopover(content, from, Tavrin::Popover::Behavior::semitransient);
    // Owned by the popover; it keeps the popover at the size of the form, whose rows change with the chord display.
    new TeskSongStructure::PopoverViewControllerWatchdog(watchdog_);
}

std::shared_ptr<ControlStripItemViewController<ChordsSongViewControls::ViewModel>> ChordsSongViewControls::makeViewController(
    SongViewSettingsPanels::Factory panel) {
    using VM = ChordsSongViewControls::ViewModel;
    auto model = std::make_shared<VM>();
    model->panel = std::move(panel);
    ControlStripButtonDescriptor<VM> settings;
    settings.image = "csSettings";
    settings.toolTip = L("Chord Settings");
    settings.accessibilityLabel = L("chord settings");
    settings.accessibilityIdentifier = "chord settings";
    settings.configure = [](ControlStripButton& b, VM& vm) {
        // The input and the predicate are both constantly true, so whether a panel can open is
        // decided only in presentChordSettings. The handler captures the view model and the button
        // by reference, and both must exist whenever it runs.
        vm.settingsAction = std::make_unique<ControlAction>(
            just(true), std::function<bool(const bool&)>([](const bool&) { return true; }),
            std::function<void(const bool&)>([&vm, &b](const bool&) { vm.presentChordSettings(&b); }));
        vm.observations.push_back(bindButtonToAction(b, *vm.settingsAction));
    };
    // The descriptor names the icon only by a string, so a missing image is caught here, when the
    // set is built.
    PLATFORM_ASSERT(!Tavrin::imageNamed(HeadsUpDisplay::kBundle, "csSettings").isNull());
    ControlStripCollectionDescriptor<VM> descriptor{HeadsUpDisplay::Style::defaultStyle(), L("CHORDS"), "", "chordsSettings",
                                                    {settings}};
    auto controller = std::make_shared<ControlStripItemViewController<VM>>(std::move(descriptor), model);
    model->hostingViewController = controller;
    return controller;
}

// ---- selection ----

TeskSongViewSelectionViewController::TeskSongViewSelectionViewController(QWidget* songViewPopUp, SongViewSettingsPanels panels)
    : songViewPopUp_(songViewPopUp), panels_(std::move(panels)) {}

QWidget* TeskSongViewSelectionViewController::loadView() {
    auto* root = new QWidget();
    root->setObjectName("songViewSelection");
    auto* layout = new QHBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Both containers start empty. viewDidLoad fills this one, and the controls container gets a
    // set's view the first time that set is shown.
    selectionContainer_ = new QWidget(root);
    controlsContainer_ = new QWidget(root);
    controlsContainer_->setObjectName("controlsContainer");
    auto* controlsLayout = new QHBoxLayout(controlsContainer_);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controlsContainer_, 0, Qt::AlignVCenter);
    layout->addWidget(selectionContainer_, 0, Qt::AlignVCenter);
    return root;
}

void TeskSongViewSelectionViewController::viewDidLoad() {
    auto* selectionLayout = new QHBoxLayout(selectionContainer_);
    selectionLayout->setContentsMargins(0, 0, 0, 0);
    // A null pop-up is allowed and leaves the selection container empty.
    if (songViewPopUp_) selectionLayout->addWidget(songViewPopUp_);
    // Both sets are created once and kept for the life of this controller, so switching modes
    // preserves their view models.
    practice_ = std::make_shared<PracticeSongViewControlsViewController>(HeadsUpDisplay::Style::defaultStyle(),
                                                                        panels_.notationSettings);
    chords_ = ChordsSongViewControls::makeViewController(panels_.chordSettings);
}

void TeskSongViewSelectionViewController::setSongViewControl(std::shared_ptr<TeskSongViewControl> control,
                                                             Platform::Signal<std::int64_t> modes) {
    // The observation is tied to the view, so the view has to exist. The two setters below need it
    // as well, because practice_ and chords_ are only created in viewDidLoad.
    PLATFORM_ASSERT(isViewLoaded());
    songViewControl_ = std::move(control);
    // A null control drops the mode observation and leaves the visible set as it is.
    if (!songViewControl_) {
        modes_ = {};
        return;
    }
    modes_ = Tavrin::observe(view(), modes, [this](std::int64_t mode) { songViewModeDidChange(mode); });
}

void TeskSongViewSelectionViewController::setNoteDisplaySettingsControl(std::shared_ptr<TeskNoteDisplaySettingsControl> control) {
    PLATFORM_ASSERT(isViewLoaded());
    // Both sets are updated, not just the visible one, so a later change of mode finds them ready.
    practice_->viewModel().noteDisplaySettingsControl.set(control);
    chords_->viewModel()->noteDisplaySettingsControl.set(control);
}

void TeskSongViewSelectionViewController::setNoteEntryStorage(std::shared_ptr<TeskNoteEntryStorage> storage) {
    PLATFORM_ASSERT(isViewLoaded());
    practice_->viewModel().noteEntryStorage.set(storage);
    chords_->viewModel()->noteEntryStorage.set(storage);
}

void TeskSongViewSelectionViewController::setDocument(const std::shared_ptr<TeskDocument>& document) {
    // Loads the view if needed, which the assertions in the three setters rely on.
    view();
    if (!document) {
        // Without a document everything is cleared, so no shared pointer to the previous one is
        // kept in these places.
        setSongViewControl(nullptr, {});
        setNoteDisplaySettingsControl(nullptr);
        setNoteEntryStorage(nullptr);
        return;
    }
    // The aliasing constructor points at the interface but shares ownership of the document, so
    // the document lives at least as long as anyone holds the control.
    setSongViewControl(std::shared_ptr<TeskSongViewControl>(document, document.get()), document->songViewModeProducer());
    setNoteDisplaySettingsControl(std::shared_ptr<TeskNoteDisplaySettingsControl>(document, document.get()));
    setNoteEntryStorage(document->noteEntryStorage());
}

void TeskSongViewSelectionViewController::songViewModeDidChange(std::int64_t mode) {
    switch (songViewControlsForMode(mode)) {
        case SongViewControls::practice: showSongViewControls(practice_.get()); break;
        case SongViewControls::chords: showSongViewControls(chords_.get()); break;
        case SongViewControls::none: showSongViewControls(nullptr); break;
    }
}

void TeskSongViewSelectionViewController::showSongViewControls(ControlStripElementViewController* controls) {
    QWidget* next = controls ? controls->view() : nullptr;
    // Modes that map to the same set end here, so a repeated report doesn't hide and show the
    // widget again. That includes going from no set to no set.
    if (next == visible_) return;
    // The set not shown stays in the container, hidden: let go of its parent it
    // would be a window of its own, shown by anything that shows it.
    if (visible_) visible_->hide();
    visible_ = next;
    if (next) {
        // Added to the layout only the first time. After that the widget is already a child of the
        // container and only has to be shown.
        if (next->parentWidget() != controlsContainer_) controlsContainer_->layout()->addWidget(next);
        next->show();
    }
}
