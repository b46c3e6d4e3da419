#pragma once

// The controls outside the structure editor that act on it: the toolbar's
// structure buttons and the heads-up display's bar and section strips. The
// editor is made again whenever the song gets a playback controller, so each
// window's editor is published here and the controls follow the current one.
//
// Main thread only.

#include <memory>
#include <vector>

#include "Platform/Property.h"
#include "Platform/Subscription.h"
#include "Tesk/Toolbar/TeskToolbarController.h"
#include "TeskSongStructure/Core/Controller.h"

class HeadsUpDisplayViewController;
class TeskDocument;

namespace TeskWindowViews {

using StructureController = std::shared_ptr<TeskSongStructure::TeskSongStructureController>;

// The structure editor each document's window hosts now; none between editors.
class StructureEditorHub {
public:
    using Slot = Platform::Property<StructureController>;
    // The document's slot: its editor sets it, its controls follow it.
    std::shared_ptr<Slot> slotFor(const std::shared_ptr<TeskDocument>& document);

private:
    struct Entry {
        std::weak_ptr<TeskDocument> document;
        std::shared_ptr<Slot> slot;
    };
    std::vector<Entry> entries_;
};

// The toolbar's structure buttons over one editor, held weakly: once the editor
// is replaced the buttons do nothing until the next one arrives.
class ToolbarStructureActions final : public TeskToolbar::TeskToolbarStructureActions {
public:
    explicit ToolbarStructureActions(const StructureController& controller) : controller_(controller) {}
    void editSelectedBar() override;
    void editBeatCountForSelectedBar() override;
    void createNewSection() override;
    bool canCreateSectionValue() const override;

private:
    std::weak_ptr<TeskSongStructure::TeskSongStructureController> controller_;
};

// Hands the toolbar controller each editor of the document's window, and
// validates its items again whenever the editor's section condition changes.
class ToolbarStructureLink {
public:
    ToolbarStructureLink(StructureEditorHub& hub, const std::shared_ptr<TeskDocument>& document,
                         const std::shared_ptr<TeskToolbar::TeskToolbarController>& toolbar);

private:
    std::weak_ptr<TeskToolbar::TeskToolbarController> toolbar_;
    Platform::Subscription editors_;
    Platform::Subscription condition_;
};

// Hands the heads-up display each editor of the document's window.
class HeadsUpStructureLink {
public:
    HeadsUpStructureLink(StructureEditorHub& hub, const std::shared_ptr<TeskDocument>& document,
                         const std::shared_ptr<HeadsUpDisplayViewController>& display);

private:
    Platform::Subscription editors_;
};

}  // namespace TeskWindowViews
