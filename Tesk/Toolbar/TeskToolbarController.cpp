/*
 * Makes one toolbar for each of four kinds, keeps the one for the current song view mode on the
 * window and turns presses into document commands, playback calls or calls on the structure
 * controller. Each kind's configuration lists identifiers; build turns them into items through
 * makeItem and records them in shown_, which lookup and validation read. The customization dialog
 * edits a copy of that list, and accepting it stores the list and builds again. Button handlers
 * hold the controller weakly, so it has to be created through make, which builds the items once a
 * shared pointer owns it.
 */
#include "TeskToolbarController.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/TapBeatsBridges.h"
#include "TeskUIKit/ChordChooser/SmallPanelViews.h"
#include "TeskSongStructure/ChordsController.h"

namespace TeskToolbar {

using TeskAudio::TeskPlaybackKey;
using TeskRemoteControl::TeskRemoteCommand;
using SE = TeskRemoteCommand::SelectableEntry;
using TeskSongStructure::TeskTapBeatsController;
using TeskSongStructure::TeskTapBeatsControllerDelegate;

// ---- groups ----

GroupItem::GroupItem(std::string identifier, std::string placeImage, std::array<QString, 3> toolTips,
                     QString deleteToolTip)
    : ToolbarItem(std::move(identifier)),
      placeImage_(std::move(placeImage)),
      placeToolTip_(toolTips[1]),
      deleteToolTip_(std::move(deleteToolTip)) {
    // The three buttons sit in one widget that becomes the view of a single item, so the group is
    // added, moved and removed as a whole.
    auto* root = new QWidget();
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Reads the member, not the constructor parameter: the parameter was moved from in the
    // initializer list.
    const std::array<std::string, 3> images{"chevron.left.to.line", placeImage_, "chevron.right.to.line"};
    const std::array<QString, 3> labels{localized("Previous"), localized("Place"), localized("Next")};
    for (int i = 0; i < 3; ++i) {
        auto* button = new ItemButton(root);
        button->setIcon(toolbarIcon(images[std::size_t(i)]));
        button->setIconSize(QSize(18, 18));
        button->setToolTip(toolTips[std::size_t(i)]);
        button->setText(labels[std::size_t(i)]);
        button->setAccessibleName(labels[std::size_t(i)]);
        // Named for automation and tests: "<group>.previous", ".place", ".next".
        static constexpr std::array<const char*, 3> roles{".previous", ".place", ".next"};
        button->setObjectName(QString::fromStdString(ToolbarItem::identifier()) + roles[std::size_t(i)]);
        row->addWidget(button);
        segments_[std::size_t(i)] = button;
        // The index is captured by value and later handed to groupAction, so the order of these
        // arrays decides what a press does: 0 previous, 1 the middle one, 2 next.
        connect(button, &QToolButton::clicked, this, [this, i] { Q_EMIT segmentClicked(i); });
    }
    setView(root);
}

void GroupItem::setDeleting(bool deleting) {
    // Recorded before the button is looked up, so the state holds even when the middle button no
    // longer exists.
    deleting_ = deleting;
    auto* middle = segments_[1].data();
    if (!middle) return;
    // Changes the look of the middle segment alone. What its press does is worked out again from
    // the document at the time of the press.
    middle->setText(deleting ? localized("Delete") : localized("Place"));
    middle->setAccessibleName(middle->text());
    middle->setIcon(toolbarIcon(deleting ? "trash" : placeImage_));
    middle->setToolTip(deleting ? deleteToolTip_ : placeToolTip_);
}

// ---- the controller ----

std::shared_ptr<TeskToolbarController> TeskToolbarController::make(std::shared_ptr<TeskDocument> document,
                                                                   QMainWindow* window,
                                                                   std::shared_ptr<Platform::UserDefaults> defaults,
                                                                   SongViewSettingsSources settings) {
    // The shared pointer must exist before the items are built: they take weak_from_this(), which
    // is still empty while the constructor runs.
    std::shared_ptr<TeskToolbarController> controller(
        new TeskToolbarController(std::move(document), window, std::move(defaults), std::move(settings)));
    for (auto kind : {ToolbarKind::practice, ToolbarKind::tabbing, ToolbarKind::structure, ToolbarKind::chords}) {
        controller->build(kind);
    }
    // Without a document the toolbar for mode 0 is asked for. Without a window the toolbars are
    // built but stay off screen until setToolbarForMode is called.
    if (window) controller->setToolbarForMode(controller->document_ ? controller->document_->songViewMode() : 0, window);
    return controller;
}

TeskToolbarController::TeskToolbarController(std::shared_ptr<TeskDocument> document, QMainWindow* window,
                                             std::shared_ptr<Platform::UserDefaults> defaults,
                                             SongViewSettingsSources settings)
    : document_(std::move(document)), window_(window), defaults_(std::move(defaults)), settings_(std::move(settings)) {
    // Must come before the loop, which hands the store to each configuration.
    if (!defaults_) defaults_ = Platform::UserDefaults::standardUserDefaults();
    for (auto kind : {ToolbarKind::practice, ToolbarKind::tabbing, ToolbarKind::structure, ToolbarKind::chords}) {
        // Created without a parent, so nothing owns it until a window takes it in; the destructor
        // deals with those that are on no window.
        auto* toolbar = new QToolBar(QString::fromLatin1(toolbarIdentifier(kind)));
        // QMainWindow identifies toolbars by object name when it saves and restores its layout, so
        // each kind needs its own.
        toolbar->setObjectName(QString::fromLatin1(toolbarIdentifier(kind)));
        toolbar->setMovable(false);
        toolbar->setFloatable(false);
        toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        toolbar->setIconSize(QSize(20, 20));
        // With this policy Qt emits a signal instead of opening a menu itself, and the position
        // arrives in the toolbar's own coordinates, hence the mapping to global ones.
        toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(toolbar, &QWidget::customContextMenuRequested, this, [this, kind, toolbar](const QPoint& at) {
            showCustomizationMenu(kind, toolbar->mapToGlobal(at));
        });
        // Both maps get an entry for each of the four kinds here, which the at(kind) lookups
        // elsewhere depend on.
        toolbars_[kind] = toolbar;
        configurations_.emplace(kind, ToolbarConfiguration(kind, defaults_));
    }
}

TeskToolbarController::~TeskToolbarController() {
    // The sheet's parent is the window, so it would outlive the controller if it were not deleted
    // here.
    if (tapBeatsSheet_) delete tapBeatsSheet_.data();
    for (auto& [kind, toolbar] : toolbars_) {
        // A toolbar on the window goes with the window; the others with us.
        if (toolbar && !toolbar->parent()) delete toolbar.data();
    }
}

ToolbarKind TeskToolbarController::kindOfToolbar(const QToolBar* toolbar) const {
    // Practice is not compared but is the answer for anything that matches none of these three, a
    // toolbar made elsewhere included.
    for (auto kind : {ToolbarKind::structure, ToolbarKind::chords, ToolbarKind::tabbing}) {
        if (toolbars_.at(kind) == toolbar) return kind;
    }
    return ToolbarKind::practice;
}

// An unknown mode or a missing window returns false and leaves the present toolbar where it is.
// Asking for the toolbar already shown does no layout work and just validates the items again.
bool TeskToolbarController::setToolbarForMode(std::int64_t mode, QMainWindow* window) {
    const auto kind = kindForSongViewMode(mode);
    if (!kind || !window) return false;
    QToolBar* wanted = toolbars_.at(*kind);
    for (auto& [other, toolbar] : toolbars_) {
        if (toolbar && toolbar != wanted && toolbar->parentWidget() == window) {
            // removeToolBar takes the toolbar out of the layout and hides it but leaves it a child
            // of the window. Clearing the parent matters because currentToolbar and the destructor
            // both go by the parent.
            window->removeToolBar(toolbar);
            toolbar->setParent(nullptr);
        }
    }
    if (wanted->parentWidget() != window) {
        // A row of its own below the window's other toolbars: the break before the
        // toolbar taken away went with it. (An empty row takes no room.)
        window->addToolBarBreak(Qt::TopToolBarArea);
        window->addToolBar(Qt::TopToolBarArea, wanted);
    }
    // A toolbar that was taken off earlier is still hidden from that removal.
    wanted->show();
    window_ = window;
    validateToolbarItems();
    return true;
}

QToolBar* TeskToolbarController::currentToolbar() const {
    if (!window_) return nullptr;
    // The current toolbar is found by its parent, not remembered, so it cannot disagree with what
    // setToolbarForMode did last.
    for (auto& [kind, toolbar] : toolbars_) {
        if (toolbar && toolbar->parentWidget() == window_) return toolbar;
    }
    return nullptr;
}

void TeskToolbarController::setSongStructureController(std::shared_ptr<TeskToolbarStructureActions> controller) {
    structure_ = std::move(controller);
    // The items were built before this controller was handed over, so their enabled state has to
    // be worked out again.
    validateToolbarItems();
}

// Rebuilds one toolbar from its stored arrangement. It serves the first build, where there is
// nothing to clear, as well as each later change.
void TeskToolbarController::build(ToolbarKind kind) {
    QToolBar* toolbar = toolbars_.at(kind);
    for (auto& [identifier, action] : shown_[kind]) {
        toolbar->removeAction(action);
        // Deletion waits for the event loop, so an item whose own handler is still running is not
        // destroyed beneath it.
        action->deleteLater();
    }
    shown_[kind].clear();
    toolbar->clear();
    for (const auto& identifier : configurations_.at(kind).items()) {
        QAction* action = nullptr;
        if (identifier == kFlexibleSpace || identifier == kSpace) {
            auto* space = new QWidget();
            // A flexible space expands and pushes its neighbours apart; a plain one is a fixed
            // gap.
            if (identifier == kFlexibleSpace) space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else space->setFixedWidth(16);
            space->setObjectName(QString::fromStdString(identifier));
            action = toolbar->addWidget(space);
        } else if (auto* item = makeItem(identifier, true)) {
            // addAction does not transfer ownership in Qt, so the toolbar is made the parent
            // explicitly.
            item->setParent(toolbar);
            toolbar->addAction(item);
            action = item;
        }
        // An identifier that makes no item is left out, so shown_ lists what really is on the
        // toolbar, in order.
        if (action) shown_[kind].push_back({identifier, action});
    }
    validateToolbarItems();
}

ItemList TeskToolbarController::shownIdentifiers(ToolbarKind kind) const {
    ItemList list;
    auto it = shown_.find(kind);
    if (it == shown_.end()) return list;
    // Spaces are listed too, and as often as they occur.
    for (const auto& [identifier, action] : it->second) list.push_back(identifier);
    return list;
}

ToolbarItem* TeskToolbarController::item(ToolbarKind kind, const std::string& identifier) const {
    auto it = shown_.find(kind);
    if (it == shown_.end()) return nullptr;
    for (const auto& [shown, action] : it->second) {
        // Spaces have a plain action behind them, so the cast gives null for them although the
        // identifier matches.
        if (shown == identifier) return qobject_cast<ToolbarItem*>(action);
    }
    return nullptr;
}

void TeskToolbarController::setItemIdentifiers(ToolbarKind kind, const ItemList& items) {
    // Stored first, because build reads the arrangement back from the configuration.
    configurations_.at(kind).setItems(items);
    build(kind);
}

// Returns a new item that the caller must give a parent, or null for an unknown identifier. With
// willBeInserted false the play button and the groups are made without following the document.
ToolbarItem* TeskToolbarController::makeItem(const std::string& identifier, bool willBeInserted) {
    namespace I = ItemIdentifier;
    const ItemContext context{document_, defaults_, willBeInserted, settings_};
    if (identifier == I::songView) return new SongViewItem(context);
    if (identifier == I::position) return new PositionItem(context);
    if (identifier == I::playButton) return makePlayButton(willBeInserted);
    if (identifier == I::playbackSpeed) return new PlaybackSpeedItem(context);
    if (identifier == I::transpose) {
        auto* item = new TransposeItem(context);
        // Read at the press: the window hands the command over after the items exist.
        item->changeSongKey = [self = QPointer<TeskToolbarController>(this)] {
            // A press does nothing once the controller is gone or while no command has been handed
            // over.
            if (self && self->changeSongKey_) self->changeSongKey_();
        };
        return item;
    }
    if (identifier == I::pitchAdjustment) return new PitchAdjustmentItem(context);
    if (identifier == I::isolation) return new IsolationItem(context);
    if (identifier == I::metronome) return new MetronomeItem(context);
    // These two need no class of their own; the descriptor looked up by identifier sets them
    // apart.
    if (identifier == I::audioFreezer || identifier == I::transcriptionPlayhead) {
        return new RemoteToolbarItem(context, remoteToolbarItemDescriptor(identifier));
    }
    if (identifier == I::regionsGroup || identifier == I::markersGroup || identifier == I::chordsGroup) {
        return makeGroup(identifier, willBeInserted);
    }
    if (identifier == I::mainVolumeGroup) return makeVolumeGroup();
    if (identifier == I::mainVolumeSlider) return makeVolumeSlider();
    if (identifier == I::mixer) return new MixerItem(context);
    if (identifier == I::songViewSettings) return new SongViewSettingsItem(context);
    if (identifier == I::editBeatLocation || identifier == I::editBeatCount || identifier == I::tapBeats ||
        identifier == I::insertNewSection) {
        return makeStructureButton(identifier);
    }
    return nullptr;
}

ToolbarItem* TeskToolbarController::makePlayButton(bool willBeInserted) {
    auto* item = new ToolbarItem(ItemIdentifier::playButton);
    auto* button = new ItemButton();
    // A checkable button flips its own state at each click, so the click handlers below set it
    // back to what playback really does.
    button->setCheckable(true);
    button->setIcon(toolbarIcon("play.fill"));
    button->setIconSize(QSize(22, 22));
    button->setAccessibleName(QStringLiteral("play"));
    button->setToolTip(localized("Play"));
    item->setView(button);
    item->setLabel(localized("Play"));
    item->setToolTip(localized("Play"));

    // A press held for half a second is the long press; it replaces the click.
    auto* timer = new QTimer(button);
    timer->setSingleShot(true);
    timer->setInterval(500);
    // The flag outlives this function, as the press, timeout and click handlers share it.
    auto longPressed = std::make_shared<bool>(false);
    std::weak_ptr<TeskToolbarController> weak = weak_from_this();
    connect(button, &QAbstractButton::pressed, timer, [timer, longPressed] {
        *longPressed = false;
        // The flag is cleared at each press because a long press that ends outside the button
        // brings no click to clear it.
        timer->start();
    });
    // Holding the button marks the press as long even if there turns out to be nothing to show, so
    // the click that follows does not start playback either.
    connect(timer, &QTimer::timeout, button, [weak, longPressed] {
        *longPressed = true;
        if (auto self = weak.lock()) self->playButtonLongPressed();
    });
    // Qt emits released before clicked, so a short press stops the timer before its click is
    // handled.
    connect(button, &QAbstractButton::released, timer, [timer] { timer->stop(); });
    connect(button, &QAbstractButton::clicked, button, [weak, button, longPressed] {
        if (*longPressed) {
            // The click of a long press leaves playback alone.
            auto self = weak.lock();
            auto playback = self && self->document_ ? self->document_->playbackController() : nullptr;
            // The click has already flipped the check mark, so it is put back to the actual
            // playing state; without a playback controller it is cleared.
            button->setChecked(playback && playback->isPlaying());
            *longPressed = false;
            return;
        }
        if (auto self = weak.lock()) self->togglePlayback(button);
    });

    auto playback = document_ ? document_->playbackController() : nullptr;
    // Playback is followed only by an item meant for the toolbar; otherwise the button keeps the
    // play symbol set above.
    if (willBeInserted && playback) {
        // A notification may arrive after the button has been destroyed; the guarded pointer is
        // null by then.
        QPointer<ItemButton> guarded(button);
        // Two observations, because the check mark depends on playing alone while the icon and
        // tool tip also depend on the region and its call-and-response setting.
        auto stateObservation = followPlaybackKey(button, playback, {TeskPlaybackKey::playing}, [guarded, playback] {
            if (guarded) guarded->setChecked(playback->isPlaying());
        });
        // While it plays, the button shows what a press does: pause. A checked
        // button alone reads as the play symbol on most styles.
        auto lookObservation = followPlaybackKey(
            button, playback, {TeskPlaybackKey::playing, TeskPlaybackKey::hasActiveRegion, TeskPlaybackKey::activeRegion,
                               TeskPlaybackKey::callAndResponseRegionPlaybackEnabled},
            [guarded, playback] {
                if (!guarded) return;
                const bool playing = playback->isPlaying();
                const bool region = playback->hasActiveRegion();
                const bool callAndResponse = playback->callAndResponseRegionPlaybackEnabled();
                // Playing comes first, then a missing region, then call and response. Stopped with
                // an active region and call and response off therefore shows "repeat". The tool
                // tip below follows the same order, so change both together.
                const char* image = playing ? "pause.fill"
                                    : !region ? "play.fill"
                                    : callAndResponse ? "symbol/custom.repeat.badge.pause"
                                                      : "repeat";
                guarded->setIcon(toolbarIcon(image));
                // The image name is kept as a property in both branches, so it can be read back
                // from the button.
                guarded->setProperty("imageName", QString::fromLatin1(image));
                const QString toolTip = playing ? localized("Pause")
                                        : !region ? localized("Play")
                                        : callAndResponse ? localized("Call & Response")
                                                          : localized("Repeat selected region");
                guarded->setToolTip(toolTip);
            });
        // The observations move into a keeper made for the item, since as locals they would be
        // gone when this function returns.
        auto* keeper = new ObservationKeeper(item);
        keeper->observations.push_back(std::move(stateObservation));
        keeper->observations.push_back(std::move(lookObservation));
    } else {
        button->setProperty("imageName", QStringLiteral("play.fill"));
    }
    return item;
}

// Makes one of the three groups. They differ in pictures, texts, click handler and in the state
// that turns the middle segment into Delete; an identifier that is neither regions nor markers
// gives the chords group.
GroupItem* TeskToolbarController::makeGroup(const std::string& identifier, bool willBeInserted) {
    namespace I = ItemIdentifier;
    GroupItem* group = nullptr;
    std::weak_ptr<TeskToolbarController> weak = weak_from_this();
    auto playback = document_ ? document_->playbackController() : nullptr;
    if (identifier == I::regionsGroup) {
        group = new GroupItem(identifier, "symbol/region.insert",
                              {localized("Select previous region"), localized("Place region"), localized("Select next region")},
                              localized("Delete selected region"));
        group->setLabel(localized("Regions"));
        // The group is the context object, so the connection ends with it, and the weak pointer
        // covers a controller that goes first.
        connect(group, &GroupItem::segmentClicked, group, [weak](int i) {
            if (auto self = weak.lock()) self->regionsItemTapped(i);
        });
        if (willBeInserted && playback) {
            QPointer<GroupItem> guarded(group);
            // The group follows the region state from here on, so its middle segment shows Delete
            // while a region is active.
            group->observe(followPlaybackKey(group, playback, {TeskPlaybackKey::hasActiveRegion, TeskPlaybackKey::activeRegion},
                                             [guarded, playback] {
                                                 if (guarded) guarded->setDeleting(playback->hasActiveRegion());
                                             }));
        }
    } else if (identifier == I::markersGroup) {
        group = new GroupItem(identifier, "symbol/marker.insert",
                              {localized("Select previous marker"), localized("Place marker"), localized("Select next marker")},
                              localized("Delete selected marker"));
        group->setLabel(localized("Markers"));
        connect(group, &GroupItem::segmentClicked, group, [weak](int i) {
            if (auto self = weak.lock()) self->markersItemTapped(i);
        });
        if (willBeInserted && playback) {
            QPointer<GroupItem> guarded(group);
            // A selected marker, not the active region, decides between Place and Delete here.
            group->observe(followPlaybackKey(group, playback, {TeskPlaybackKey::selectedMarker}, [guarded, playback] {
                if (guarded) guarded->setDeleting(playback->selectedMarker() != nullptr);
            }));
        }
    } else {
        group = new GroupItem(identifier, "symbol/chord.insert",
                              {localized("Select previous chord"), localized("Place chord"), localized("Select next chord")},
                              localized("Delete selected chord"));
        group->setLabel(localized("Chords"));
        connect(group, &GroupItem::segmentClicked, group, [weak](int i) {
            if (auto self = weak.lock()) self->chordsItemTapped(i);
        });
        if (willBeInserted && document_) {
            QPointer<GroupItem> guarded(group);
            auto document = document_;
            // The selected chord belongs to the document's selection controller, so this group
            // works without a playback controller.
            if (auto selection = document->selectionController()) {
                group->observe(Tavrin::observe(group, selection->selectedChordEntryProperty(),
                                               [guarded](const std::shared_ptr<TeskChordEntry>& chord) {
                                                   if (guarded) guarded->setDeleting(chord != nullptr);
                                               }));
            }
        }
    }
    // A group that follows nothing gets the Place look.
    if (!willBeInserted) group->setDeleting(false);
    return group;
}

ToolbarItem* TeskToolbarController::makeStructureButton(const std::string& identifier) {
    namespace I = ItemIdentifier;
    // One row holds everything that sets a structure button apart. Another button needs a row
    // here, its identifier in makeItem and a name in itemDisplayName.
    struct Row {
        const char* identifier;
        const char* image;
        const char* toolTip;
        const char* label;
        void (TeskToolbarController::*action)();
    };
    // The table is filled once, so it holds the untranslated texts; they are localized when a
    // button is made.
    static const Row rows[] = {
        {I::editBeatLocation, "symbol/beat.edit", "Edit bar location", "Edit Bar", &TeskToolbarController::editSelectedBar},
        {I::editBeatCount, "symbol/edit.beat.count", "Change the number of beats", "Beat Count",
         &TeskToolbarController::editBeatCount},
        {I::tapBeats, "symbol/beat.tap", "Record bar locations", "Record Bars", &TeskToolbarController::recordBarLocations},
        {I::insertNewSection, "symbol/custom.text.justify.badge.plus", "Insert new section", "Insert Section",
         &TeskToolbarController::insertNewSection},
    };
    for (const auto& row : rows) {
        if (identifier != row.identifier) continue;
        auto* item = new ToolbarItem(identifier);
        auto* button = new ItemButton();
        button->setIcon(toolbarIcon(row.image));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(localized(row.toolTip));
        if (identifier == I::editBeatCount) button->setAccessibleName(QStringLiteral("editBeatCount"));
        item->setView(button);
        item->setLabel(localized(row.label));
        std::weak_ptr<TeskToolbarController> weak = weak_from_this();
        // Copied out of the row so that the handler captures the member pointer itself and not a
        // loop variable.
        auto action = row.action;
        connect(button, &QToolButton::clicked, item, [weak, action] {
            // The controller is dereferenced first because shared_ptr has no operator for calling
            // through a member pointer.
            if (auto self = weak.lock()) ((*self).*action)();
        });
        return item;
    }
    return nullptr;
}

ToolbarItem* TeskToolbarController::makeVolumeSlider() {
    // Serves as an item of its own and as the middle part of the volume group. The descriptor
    // covers all volumes over 0 to 100.
    return new RemoteToolbarSliderItem(ItemContext{document_, defaults_, true, settings_}, ItemIdentifier::mainVolumeSlider,
                                       QStringLiteral("Set Master Volume"), TeskPlaybackKey::playbackVolume,
                                       mainVolumeDescriptor());
}

ToolbarItem* TeskToolbarController::makeVolumeGroup() {
    auto* group = new ToolbarItem(ItemIdentifier::mainVolumeGroup);
    auto* root = new QWidget();
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // The parts are always made as items to be inserted, as this function takes no such choice.
    const ItemContext context{document_, defaults_, true, settings_};
    auto* decrease = new RemoteToolbarItem(context, remoteToolbarItemDescriptor(ItemIdentifier::decreaseMainVolume));
    auto* slider = makeVolumeSlider();
    auto* increase = new RemoteToolbarItem(context, remoteToolbarItemDescriptor(ItemIdentifier::increaseMainVolume));
    // The parts are full toolbar items, but only their views go into the row; the toolbar sees the
    // group alone. The casts give the list a single element type.
    for (ToolbarItem* sub : {static_cast<ToolbarItem*>(decrease), slider, static_cast<ToolbarItem*>(increase)}) {
        // The parts are on no toolbar, so the group becomes their parent and they are deleted with
        // it.
        sub->setParent(group);
        row->addWidget(sub->view());
        // A widget action hides its widget until a container shows it; here the group does.
        sub->view()->setVisible(true);
    }
    // The group keeps its own width; the toolbar's spaces take what is left.
    root->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    group->setView(root);
    group->setLabel(localized("Volume"));
    return group;
}

bool TeskToolbarController::validateToolbarItem(const ToolbarItem& item) const {
    // Insert Section is the one item with a condition. It stays disabled until a structure
    // controller has been set and says that a section can be created.
    if (item.identifier() == ItemIdentifier::insertNewSection) return structure_ && structure_->canCreateSectionValue();
    return true;
}

void TeskToolbarController::validateToolbarItems() {
    // Covers the toolbars that are not on the window too, so their items are up to date when they
    // are shown.
    for (auto& [kind, list] : shown_) {
        for (auto& [identifier, action] : list) {
            // Spaces are no toolbar items and drop out at this cast.
            if (auto* item = qobject_cast<ToolbarItem*>(action)) {
                if (item->view()) item->view()->setEnabled(validateToolbarItem(*item));
            }
        }
    }
}

// ---- actions ----

void TeskToolbarController::togglePlayback(QAbstractButton* sender) {
    if (!document_) return;
    document_->executeRemoteCommand(TeskRemoteCommand::TogglePlayback{});
    auto playback = document_->playbackController();
    // The check mark is taken from playback after the command, not from the click: if playback did
    // not start, the button ends up unchecked.
    if (sender) sender->setChecked(playback && playback->isPlaying());
}

void TeskToolbarController::playButtonLongPressed() {
    auto playback = document_ ? document_->playbackController() : nullptr;
    // The settings belong to a region, so a long press without one shows nothing.
    if (!playback || !playback->hasActiveRegion()) return;
    showPlaybackSettings();
}

void TeskToolbarController::showPlaybackSettings() {
    QToolBar* toolbar = currentToolbar();
    if (!toolbar) return;
    QWidget* button = nullptr;
    // The popover needs the play button as its anchor. If the arrangement on the window does not
    // include that button, nothing opens.
    for (QAction* action : toolbar->actions()) {
        auto* item = qobject_cast<ToolbarItem*>(action);
        if (item && item->identifier() == ItemIdentifier::playButton) {
            button = qobject_cast<QAbstractButton*>(item->view());
            break;
        }
    }
    if (!button) return;
    auto playback = document_ ? document_->playbackController() : nullptr;
    if (!playback) return;
    // Held in a member so that the popover lives on after this function; opening another one
    // replaces it.
    playbackSettings_ = std::make_shared<Tavrin::Popover>();
    auto panel = TeskUIKit::RegionPlaybackSettingsViewController::makeViewController();
    panel->setRegionPlaybackControl(playback);
    playbackSettings_->setContentViewController(panel);
    playbackSettings_->setBehavior(Tavrin::Popover::Behavior::transient);
    playbackSettings_->show(QRectF(button->rect()), button, Tavrin::Popover::Edge::maxY);
}

void TeskToolbarController::editSelectedBar() {
    // Does nothing until a structure controller has been set, and the same goes for the next two
    // actions.
    if (structure_) structure_->editSelectedBar();
}
void TeskToolbarController::editBeatCount() {
    if (structure_) structure_->editBeatCountForSelectedBar();
}
void TeskToolbarController::insertNewSection() {
    if (structure_) structure_->createNewSection();
    // A new section may change whether another one can be created, so the button's state is worked
    // out again at once.
    validateToolbarItems();
}

void TeskToolbarController::regionsItemTapped(int index) {
    if (!document_) return;
    auto playback = document_->playbackController();
    // The state is read at the press instead of from the button's look. Without a playback
    // controller the flag is false, so the middle segment ends in place, which then does nothing.
    switch (groupAction(index, playback && playback->hasActiveRegion())) {
    // Moving the selection goes through the document as a remote command, while removing and
    // placing act on playback directly.
    case GroupAction::selectPrevious: document_->executeRemoteCommand(TeskRemoteCommand::SelectPrevious{SE::region}); break;
    case GroupAction::selectNext: document_->executeRemoteCommand(TeskRemoteCommand::SelectNext{SE::region}); break;
    case GroupAction::remove:
        if (playback) playback->removeActiveRegion();
        break;
    case GroupAction::place:
        if (playback) playback->addMarkerRegionAtCursor();
        break;
    }
}

void TeskToolbarController::markersItemTapped(int index) {
    if (!document_) return;
    auto playback = document_->playbackController();
    // Follows the same pattern as the regions, with the selected marker as the flag.
    switch (groupAction(index, playback && playback->selectedMarker())) {
    case GroupAction::selectPrevious: document_->executeRemoteCommand(TeskRemoteCommand::SelectPrevious{SE::marker}); break;
    case GroupAction::selectNext: document_->executeRemoteCommand(TeskRemoteCommand::SelectNext{SE::marker}); break;
    case GroupAction::remove:
        if (playback) playback->removeSelectedMarker();
        break;
    case GroupAction::place:
        if (playback) playback->placeMarker();
        break;
    }
}

void TeskToolbarController::chordsItemTapped(int index) {
    if (!document_) return;
    // Chords are placed and removed by the document itself, so no playback controller is needed in
    // any branch.
    switch (groupAction(index, document_->selectedChordEntry() != nullptr)) {
    case GroupAction::selectPrevious: document_->executeRemoteCommand(TeskRemoteCommand::SelectPrevious{SE::chord}); break;
    case GroupAction::selectNext: document_->executeRemoteCommand(TeskRemoteCommand::SelectNext{SE::chord}); break;
    case GroupAction::remove: document_->removeSelectedChordEntry(); break;
    case GroupAction::place: document_->addDetectedChordAtCurrentFrame(); break;
    }
}

void TeskToolbarController::recordBarLocations() {
    auto storage = document_ ? document_->noteEntryStorage() : nullptr;
    auto playback = document_ ? document_->playbackController() : nullptr;
    // Before the song is open there is nothing to tap along to.
    if (!storage || !playback) return;
    // Each call starts a new session at the frame where the playhead stands now. The controller
    // and its bridge are members because they must last until dismissTapBeatsView.
    auto environment = std::make_shared<TeskEditors::TeskTapBeatsEnvironmentBridge>(storage, playback);
    tapBeats_ = std::make_shared<TeskTapBeatsController>(playback->currentFrame(), environment);
    bridgeReference_ = std::make_shared<TeskEditors::TeskTapBeatsBridge>(playback, tapBeats_);
    auto content = tapBeats_->makeViewController();
    struct Delegate : TeskTapBeatsControllerDelegate {
        // Held weakly, so the delegate does not keep the toolbar controller alive; a dismissal
        // that arrives after it is gone does nothing.
        std::weak_ptr<TeskToolbarController> owner;
        void dismissTapBeatsView() override {
            if (auto self = owner.lock()) self->dismissTapBeatsView();
        }
    };
    auto delegate = std::make_shared<Delegate>();
    delegate->owner = weak_from_this();
    tapBeats_->setDelegate(delegate);
    // Recording again while a sheet is open replaces that sheet instead of leaving two.
    if (tapBeatsSheet_) delete tapBeatsSheet_.data();
    tapBeatsSheet_ = new QDialog(window_);
    // Blocks the window the sheet belongs to and leaves other windows usable.
    tapBeatsSheet_->setWindowModality(Qt::WindowModal);
    tapBeatsSheet_->setWindowTitle(localized("Record Bars"));
    auto* layout = new QVBoxLayout(tapBeatsSheet_);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* view = content->view();
    layout->addWidget(view);
    // The sheet keeps its content and the delegate while shown.
    struct Keeper : QObject {
        // A shared_ptr<void> still destroys the original type, so the keeper can hold both objects
        // without knowing their classes.
        std::shared_ptr<void> content, delegate;
    };
    auto* keeper = new Keeper();
    keeper->content = content;
    keeper->delegate = delegate;
    // As a child of the sheet, the keeper releases the content and the delegate when the sheet is
    // deleted, however that comes about.
    keeper->setParent(tapBeatsSheet_);
    tapBeatsSheet_->adjustSize();
    // Under the toolbar, whose position and play button stay in sight while tapping.
    Tavrin::placeSheet(tapBeatsSheet_, window_);
    // show returns at once, so nothing after this point may assume that the tapping is done.
    tapBeatsSheet_->show();
}

void TeskToolbarController::dismissTapBeatsView() {
    if (!tapBeatsSheet_) return;
    QDialog* sheet = tapBeatsSheet_;
    // Cleared before the sheet is hidden, so a second call during that step returns at the check
    // above.
    tapBeatsSheet_ = nullptr;
    sheet->hide();
    // The request comes from the content inside the sheet, so the sheet must outlast this call and
    // is deleted from the event loop.
    sheet->deleteLater();
    // The bridge was made from the tap controller and is let go before it.
    bridgeReference_.reset();
    tapBeats_.reset();
}

// ---- customisation ----

void TeskToolbarController::showCustomizationMenu(ToolbarKind kind, const QPoint& globalPosition) {
    QMenu menu;
    menu.addAction(localized("Customize Toolbar…"), this, [this, kind] {
        if (auto* dialog = makeCustomizationDialog(kind)) {
            // Set here and not in makeCustomizationDialog, so another caller of that function
            // decides for itself how long the dialog lives.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // open returns at once and leaves the dialog up after the menu is gone, which is why
            // the dialog is on the heap and the menu on the stack.
            dialog->open();
        }
    });
    menu.exec(globalPosition);
}

QDialog* TeskToolbarController::makeCustomizationDialog(ToolbarKind kind) {
    // The dialog gets a copy of the arrangement and works on that, so cancelling changes nothing.
    auto* dialog = new ToolbarCustomizationDialog(kind, configurations_.at(kind).items(), window_);
    std::weak_ptr<TeskToolbarController> weak = weak_from_this();
    // Accepting is the one path that stores the list and rebuilds the toolbar. The captured dialog
    // is alive here because it is the one emitting the signal.
    connect(dialog, &QDialog::accepted, this, [weak, kind, dialog] {
        if (auto self = weak.lock()) self->setItemIdentifiers(kind, dialog->items());
    });
    return dialog;
}

QString itemDisplayName(const std::string& identifier) {
    using namespace ItemIdentifier;
    // Holds untranslated names in a static table; the translation happens at each lookup.
    static const std::map<std::string, const char*> names = {
        {songView, "View"},
        {position, "Position"},
        {playButton, "Play"},
        {playbackSpeed, "Tempo"},
        {transpose, "Key"},
        {pitchAdjustment, "Pitch"},
        {isolation, "Isolation"},
        {metronome, "Metronome"},
        {audioFreezer, "Freezer"},
        {transcriptionPlayhead, "Transcription"},
        {regionsGroup, "Regions"},
        {markersGroup, "Markers"},
        {chordsGroup, "Chords"},
        {mainVolumeGroup, "Volume"},
        {mixer, "Mixer"},
        {songViewSettings, "Settings"},
        {editBeatLocation, "Edit Bar"},
        {editBeatCount, "Beat Count"},
        {tapBeats, "Record Bars"},
        {insertNewSection, "Insert Section"},
        {kFlexibleSpace, "Flexible Space"},
        {kSpace, "Space"},
    };
    auto it = names.find(identifier);
    // An identifier without a name is shown as it stands, so a missing entry is visible but
    // harmless.
    return it == names.end() ? QString::fromStdString(identifier) : localized(it->second);
}

// Lets the user move items between a list of what is available and a list of what is on the
// toolbar. The right-hand list itself is the edited arrangement: items() reads it back, and
// nothing is stored until the dialog is accepted.
ToolbarCustomizationDialog::ToolbarCustomizationDialog(ToolbarKind kind, ItemList current, QWidget* parent)
    : QDialog(parent), kind_(kind) {
    setWindowTitle(localized("Customize Toolbar"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(localized("Available items"), this), 0, 0);
    grid->addWidget(new QLabel(localized("Toolbar"), this), 0, 2);
    available_ = new QListWidget(this);
    shown_ = new QListWidget(this);
    available_->setObjectName(QStringLiteral("available"));
    shown_->setObjectName(QStringLiteral("toolbar"));
    for (auto* list : {available_.data(), shown_.data()}) list->setMinimumSize(200, 280);
    grid->addWidget(available_, 1, 0);
    grid->addWidget(shown_, 1, 2);
    auto* buttons = new QVBoxLayout();
    add_ = new QPushButton(localized("Add →"), this);
    remove_ = new QPushButton(localized("← Remove"), this);
    up_ = new QPushButton(localized("Move Up"), this);
    down_ = new QPushButton(localized("Move Down"), this);
    auto* restore = new QPushButton(localized("Restore Defaults"), this);
    buttons->addStretch();
    for (auto* button : {add_.data(), remove_.data(), up_.data(), down_.data()}) buttons->addWidget(button);
    buttons->addSpacing(12);
    buttons->addWidget(restore);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(box, 2, 0, 1, 3);
    // accept leads to the accepted signal, on which the controller reads items().
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, [this] { addSelected(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(up_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(restore, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    // Which buttons make sense depends on the selected rows, so a change in either list updates
    // them.
    connect(available_, &QListWidget::currentRowChanged, this, [this] { refreshButtons(); });
    connect(shown_, &QListWidget::currentRowChanged, this, [this] { refreshButtons(); });
    connect(available_, &QListWidget::itemDoubleClicked, this, [this] { addSelected(); });
    // Filled last, when both lists, the buttons and the connections exist, as filling ends in
    // refreshButtons.
    fill(current);
}

namespace {
QListWidgetItem* listItem(const std::string& identifier) {
    auto* item = new QListWidgetItem(itemDisplayName(identifier));
    // The visible text is translated, so the identifier travels along as item data; identifierOf
    // reads it back.
    item->setData(Qt::UserRole, QString::fromStdString(identifier));
    // Grey text and a tool tip are just a hint, as the row can still be selected. The removing and
    // moving functions enforce the rule.
    if (immovableItemIdentifiers().contains(identifier)) {
        item->setForeground(QBrush(QApplication::palette().color(QPalette::PlaceholderText)));
        item->setToolTip(localized("This item stays in its place."));
    }
    return item;
}
std::string identifierOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).toString().toStdString(); }
}  // namespace

// Sets up both lists from one arrangement. The available side follows the order of the allowed
// list, so a removed item returns to its usual place there.
void ToolbarCustomizationDialog::fill(const ItemList& items) {
    shown_->clear();
    available_->clear();
    for (const auto& identifier : items) shown_->addItem(listItem(identifier));
    for (const auto& identifier : allowedItemIdentifiers(kind_)) {
        const bool present = std::find(items.begin(), items.end(), identifier) != items.end();
        // A space may be used repeatedly and stays available; another item is offered only while
        // it is not on the toolbar.
        if (isSpace(identifier) || !present) available_->addItem(listItem(identifier));
    }
    refreshButtons();
}

ItemList ToolbarCustomizationDialog::items() const {
    ItemList list;
    // Top to bottom in the list is the order in which build adds the items.
    for (int row = 0; row < shown_->count(); ++row) list.push_back(identifierOf(shown_->item(row)));
    return list;
}

void ToolbarCustomizationDialog::addSelected() {
    auto* chosen = available_->currentItem();
    if (!chosen) return;
    // Copied now, because the chosen entry may be deleted below.
    const auto identifier = identifierOf(chosen);
    // Inserts after the selected row, or at the end when none is selected: with row 2 selected the
    // new item becomes row 3.
    const int at = shown_->currentRow() >= 0 ? shown_->currentRow() + 1 : shown_->count();
    shown_->insertItem(at, listItem(identifier));
    // takeItem hands the entry over to the caller, so it has to be deleted here. Spaces stay for
    // the next use.
    if (!isSpace(identifier)) delete available_->takeItem(available_->row(chosen));
    // Selecting the new row makes several additions in succession line up in the order they were
    // chosen.
    shown_->setCurrentRow(at);
    refreshButtons();
}

void ToolbarCustomizationDialog::removeSelected() {
    auto* chosen = shown_->currentItem();
    if (!chosen) return;
    const auto identifier = identifierOf(chosen);
    // Checked here as well as in refreshButtons, so the rule does not depend on the button being
    // disabled.
    if (immovableItemIdentifiers().contains(identifier)) return;
    delete shown_->takeItem(shown_->row(chosen));
    // Filling again puts the item back among the available ones. items() is evaluated before fill
    // clears the list it reads. A space never left the available list, so it needs no refill and
    // the selection survives.
    if (!isSpace(identifier)) fill(items());
    refreshButtons();
}

void ToolbarCustomizationDialog::moveSelected(int by) {
    const int row = shown_->currentRow();
    const int to = row + by;
    // Covers a missing selection as well as a step past either end.
    if (row < 0 || to < 0 || to >= shown_->count()) return;
    // An immovable item cannot be moved itself, but moving a neighbour across it still shifts it
    // by one row.
    if (immovableItemIdentifiers().contains(identifierOf(shown_->item(row)))) return;
    auto* item = shown_->takeItem(row);
    // The target index holds in both directions because the entry has been taken out first: moving
    // row 2 to 3 puts it after the former row 3. The list owns the entry again from here.
    shown_->insertItem(to, item);
    shown_->setCurrentRow(to);
    refreshButtons();
}

// Changes the lists in the dialog alone; the stored arrangement stays until the dialog is
// accepted.
void ToolbarCustomizationDialog::restoreDefaults() { fill(defaultItemIdentifiers(kind_)); }

void ToolbarCustomizationDialog::refreshButtons() {
    // Nothing can be updated before the constructor has made the buttons.
    if (!add_) return;
    add_->setEnabled(available_->currentItem() != nullptr);
    const auto* chosen = shown_->currentItem();
    // Removing and moving share this condition: a row must be selected and must not be an
    // immovable item.
    const bool movable = chosen && !immovableItemIdentifiers().contains(identifierOf(chosen));
    remove_->setEnabled(movable);
    // The first row cannot go up and the last cannot go down, in line with the bounds in
    // moveSelected.
    up_->setEnabled(movable && shown_->currentRow() > 0);
    down_->setEnabled(movable && shown_->currentRow() + 1 < shown_->count());
}

}  // namespace TeskToolbar
