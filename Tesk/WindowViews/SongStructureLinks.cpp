#include "Tesk/WindowViews/SongStructureLinks.h"

#include <algorithm>

#include "Tesk/Document/TeskDocument.h"
#include "Tesk/HUD/HeadsUpDisplayViewController.h"

namespace TeskWindowViews {

std::shared_ptr<Platform::Property<StructureController>> StructureEditorHub::entry(
    const std::shared_ptr<TeskDocument>& document) {
    std::erase_if(entries_, [](const Entry& e) { return e.document.expired(); });
    for (const auto& e : entries_)
        if (e.document.lock() == document) return e.editor;
    entries_.push_back({document, std::make_shared<Platform::Property<StructureController>>()});
    return entries_.back().editor;
}

void StructureEditorHub::publish(const std::shared_ptr<TeskDocument>& document, StructureController controller) {
    if (document) entry(document)->set(std::move(controller));
}

Platform::Signal<StructureController> StructureEditorHub::editorOf(const std::shared_ptr<TeskDocument>& document) {
    if (!document) return {};
    // The signal keeps the property alive for as long as someone listens.
    auto editor = entry(document);
    return Platform::Signal<StructureController>([editor](Platform::Signal<StructureController>::Observer observer) {
        return editor->producer().observe(std::move(observer));
    });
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
bool ToolbarStructureActions::canCreateSectionValue() const {
    auto c = controller_.lock();
    return c && c->canCreateSectionValue();
}

ToolbarStructureLink::ToolbarStructureLink(StructureEditorHub& hub, const std::shared_ptr<TeskDocument>& document,
                                           const std::shared_ptr<TeskToolbar::TeskToolbarController>& toolbar)
    : toolbar_(toolbar) {
    editors_ = hub.editorOf(document).observe([this](const StructureController& controller) {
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
    editors_ = hub.editorOf(document).observe([weak](const StructureController& controller) {
        if (auto d = weak.lock()) d->setSongStructureController(controller);
    });
}

}  // namespace TeskWindowViews
