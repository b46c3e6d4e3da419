#pragma once

// The document window's four toolbars, one per song view. The controller makes
// every toolbar item from its identifier, keeps each toolbar's arrangement
// (the user's, saved in the user defaults under the toolbar's identifier, or
// the defaults), puts the toolbar of the document's song view on the window,
// and carries out the actions of the items it builds itself: play, the
// previous/place/next groups, the volume group and the structure buttons.
//
// Main thread only.

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "Core/ToolbarLayout.h"
#include "Platform/UserDefaults.h"
#include "TeskToolbarItems.h"

#include <QListWidget>
#include <QPushButton>

namespace TeskSongStructure {
class TeskTapBeatsController;
}

namespace TeskToolbar {

// What the structure buttons ask of the song structure editor.
class TeskToolbarStructureActions {
public:
    virtual ~TeskToolbarStructureActions() = default;
    virtual void editSelectedBar() = 0;
    virtual void editBeatCountForSelectedBar() = 0;
    virtual void createNewSection() = 0;
    // One bar is selected and it does not already begin its section.
    virtual bool canCreateSectionValue() const = 0;
};

// Previous, place (or delete) and next, as three buttons.
class GroupItem : public ToolbarItem {
    Q_OBJECT
public:
    GroupItem(std::string identifier, std::string placeImage, std::array<QString, 3> toolTips, QString deleteToolTip);
    ItemButton* segment(int index) const { return segments_[std::size_t(index)]; }
    // Shows "Delete" with the trash image while the flag is set, else "Place".
    void setDeleting(bool deleting);
    bool isDeleting() const { return deleting_; }
    void observe(Tavrin::Observation observation) { observations_.push_back(std::move(observation)); }

Q_SIGNALS:
    void segmentClicked(int index);

private:
    std::array<QPointer<ItemButton>, 3> segments_;
    std::string placeImage_;
    QString placeToolTip_, deleteToolTip_;
    bool deleting_ = false;
};

class TeskToolbarController : public QObject, public std::enable_shared_from_this<TeskToolbarController> {
    Q_OBJECT
public:
    // Installs the toolbar of the document's song view on the window.
    static std::shared_ptr<TeskToolbarController> make(std::shared_ptr<TeskDocument> document, QMainWindow* window,
                                                       std::shared_ptr<Platform::UserDefaults> defaults,
                                                       SongViewSettingsSources settings = {});
    ~TeskToolbarController() override;

    const std::shared_ptr<TeskDocument>& document() const { return document_; }
    QToolBar* toolbar(ToolbarKind kind) const { return toolbars_.at(kind); }
    ToolbarConfiguration& configuration(ToolbarKind kind) { return configurations_.at(kind); }
    // Song view modes 0 practice, 1 tabbing, 2 structure, 3 chords; any other
    // value is refused (false) and the window keeps its toolbar.
    bool setToolbarForMode(std::int64_t mode, QMainWindow* window);
    // The toolbar on the window now.
    QToolBar* currentToolbar() const;

    std::shared_ptr<TeskToolbarStructureActions> songStructureController() const { return structure_; }
    void setSongStructureController(std::shared_ptr<TeskToolbarStructureActions> controller);
    // The window's "Change Key" command, which the transpose popover's button sends.
    void setChangeSongKey(std::function<void()> changeSongKey) { changeSongKey_ = std::move(changeSongKey); }

    // The toolbar's lists.
    static const ItemList& allowedItemIdentifiers(ToolbarKind kind) { return TeskToolbar::allowedItemIdentifiers(kind); }
    static const ItemList& defaultItemIdentifiers(ToolbarKind kind) { return TeskToolbar::defaultItemIdentifiers(kind); }
    // The kind of a toolbar; one the controller does not own is the practice toolbar.
    ToolbarKind kindOfToolbar(const QToolBar* toolbar) const;

    // A new item; none for an identifier that names no item (spaces included).
    ToolbarItem* makeItem(const std::string& identifier, bool willBeInserted);
    // The item of an identifier in a toolbar, when it shows one.
    ToolbarItem* item(ToolbarKind kind, const std::string& identifier) const;
    // Identifiers shown by a toolbar, spaces included, in order.
    ItemList shownIdentifiers(ToolbarKind kind) const;
    // Enables the items of the current toolbar (only inserting a section can be refused).
    void validateToolbarItems();
    bool validateToolbarItem(const ToolbarItem& item) const;

    // Applies a new arrangement, saved under the toolbar's identifier.
    void setItemIdentifiers(ToolbarKind kind, const ItemList& items);
    // The customisation dialog of a toolbar (modal to the window).
    QDialog* makeCustomizationDialog(ToolbarKind kind);

    // ---- actions ----
    void togglePlayback(QAbstractButton* sender);
    void playButtonLongPressed();
    void showPlaybackSettings();
    void editSelectedBar();
    void editBeatCount();
    void insertNewSection();
    void regionsItemTapped(int index);
    void markersItemTapped(int index);
    void chordsItemTapped(int index);
    void recordBarLocations();
    void dismissTapBeatsView();

    // The region playback popover opened last, the tap-beats sheet while shown.
    const std::shared_ptr<Tavrin::Popover>& playbackSettingsPopover() const { return playbackSettings_; }
    QDialog* tapBeatsSheet() const { return tapBeatsSheet_; }
    const std::shared_ptr<TeskSongStructure::TeskTapBeatsController>& tapBeatsController() const { return tapBeats_; }

private:
    TeskToolbarController(std::shared_ptr<TeskDocument> document, QMainWindow* window,
                          std::shared_ptr<Platform::UserDefaults> defaults, SongViewSettingsSources settings);
    void build(ToolbarKind kind);
    ToolbarItem* makePlayButton(bool willBeInserted);
    GroupItem* makeGroup(const std::string& identifier, bool willBeInserted);
    ToolbarItem* makeStructureButton(const std::string& identifier);
    ToolbarItem* makeVolumeGroup();
    ToolbarItem* makeVolumeSlider();
    void showCustomizationMenu(ToolbarKind kind, const QPoint& globalPosition);

    std::shared_ptr<TeskDocument> document_;
    QPointer<QMainWindow> window_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    SongViewSettingsSources settings_;
    std::shared_ptr<TeskToolbarStructureActions> structure_;
    std::function<void()> changeSongKey_;
    std::map<ToolbarKind, QPointer<QToolBar>> toolbars_;
    std::map<ToolbarKind, ToolbarConfiguration> configurations_;
    std::map<ToolbarKind, std::vector<std::pair<std::string, QAction*>>> shown_;
    std::shared_ptr<Tavrin::Popover> playbackSettings_;
    std::shared_ptr<TeskSongStructure::TeskTapBeatsController> tapBeats_;
    std::shared_ptr<void> bridgeReference_;
    QPointer<QDialog> tapBeatsSheet_;
};

// Adds, removes and orders the allowed items of one toolbar.
class ToolbarCustomizationDialog : public QDialog {
    Q_OBJECT
public:
    ToolbarCustomizationDialog(ToolbarKind kind, ItemList current, QWidget* parent);
    ItemList items() const;
    QListWidget* availableList() const { return available_; }
    QListWidget* toolbarList() const { return shown_; }
    void addSelected();
    void removeSelected();
    void moveSelected(int by);
    void restoreDefaults();

private:
    void fill(const ItemList& items);
    void refreshButtons();
    ToolbarKind kind_;
    QPointer<QListWidget> available_, shown_;
    QPointer<QPushButton> add_, remove_, up_, down_;
};

// The name shown for an item identifier in the customisation dialog.
QString itemDisplayName(const std::string& identifier);

}  // namespace TeskToolbar
