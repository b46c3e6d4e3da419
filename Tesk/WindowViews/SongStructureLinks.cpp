/*
 * Connects the controls outside the structure editor to whichever editor is current. The hub gives
 * each live document one observable slot; the toolbar link and the heads-up link subscribe to it
 * and pass every published controller on, null included. The links hold toolbar and display
 * weakly, so a subscription keeps neither alive.
 */
#include "Tesk/WindowViews/SongStructureLinks.h"

#include <algorithm>

#include "Tesk/Document/TeskDocument.h"
#include "Tesk/HUD/HeadsUpDisplayViewController.h"

namespace TeskWindowViews {

std::shared_ptr<StructureEditorHub::Slot> StructureEditorHub::slotFor(const std::shared_ptr<TeskDocument>& document) {
    // Pruning comes before the search: an expired entry locks to null and would otherwise match a
    // null `document`.
    std::erase_if(entries_, [](const Entry& e) { return e.document.expired(); });
    for (const auto& e : entries_)
        if (e.document.lock() == document) return e.slot;
    auto slot = std::make_shared<Slot>();
    // Without a document the new slot is not recorded, so two such calls share nothing.
    if (document) entries_.push_back({document, slot});
    return slot;
}

void ToolbarStructureActions::editSelectedBar() {
    if (auto c = controller_.lock()) c->editSelectedBar();
}
void ToolbarStructureActions::editBeatCountForSelectedBar() {
    if (auto c = controller_.lock()) c->editBeatCountForSelectedBar();
}
void ToolbarStructureActions::createNewSection() {
    if (auto c = controller_.lock()) c->createNewSection();
}
// False too when the editor is gone.
bool ToolbarStructureActions::canCreateSectionValue() const {
    auto c = controller_.lock();
    return c && c->canCreateSectionValue();
}

ToolbarStructureLink::ToolbarStructureLink(StructureEditorHub& hub, const std::shared_ptr<TeskDocument>& document,
                                           const std::shared_ptr<TeskToolbar::TeskToolbarController>& toolbar)
    : toolbar_(toolbar) {
    // The callback keeps `this`, so the link must stay at its address while subscribed.
    editors_ = hub.slotFor(document)->producer().observe([this](const StructureController& controller) {
        // The former editor's condition is dropped first, before either early return can leave it
        // subscribed.
        condition_ = {};
        auto toolbar = toolbar_.lock();
        if (!toolbar) return;
        toolbar->setSongStructureController(controller ? std::make_shared<ToolbarStructureActions>(controller)
                                                       : nullptr);
        if (!controller) return;
        // The insert button follows the bar selection made in the editor.
        condition_ = controller->canCreateSection().observe([weak = toolbar_](const bool&) {
            if (auto t = weak.lock()) t->validateToolbarItems();
        });
    });
}

HeadsUpStructureLink::HeadsUpStructureLink(StructureEditorHub& hub, const std::shared_ptr<TeskDocument>& document,
                                           const std::shared_ptr<HeadsUpDisplayViewController>& display) {
    std::weak_ptr<HeadsUpDisplayViewController> weak = display;
    editors_ = hub.slotFor(document)->producer().observe([weak](const StructureController& controller) {
        if (auto d = weak.lock()) d->setSongStructureController(controller);
    });
}

}  // namespace TeskWindowViews
