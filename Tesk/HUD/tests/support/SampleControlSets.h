/*
 * Turns the roles of the display into three ready-made strips. sampleControlSets describes each
 * button through roleButton, and a strip runs those descriptions against a RoleViewModel when it
 * builds its view. From then on the presence of a role switches its button on and off, and a click
 * calls one method on whatever object the role holds at that moment. The roles are used by
 * reference throughout, so they must outlive the strips.
 */
#pragma once

// Control sets of glyph buttons over the display's roles, for the tests and
// pictures of the display: stepping through markers, regions and chords, and
// placing and removing markers and regions. Each button is enabled while its
// role is present.

#include <QAbstractButton>

#include <memory>
#include <vector>

#include "ControlStripItemViewController.h"
#include "HeadsUpDisplayViewController.h"
#include "Tavrin/Observation.h"

namespace HUDTests {

// One model serves all three strips. It holds the observations made for their buttons, so these
// are kept as long as the model and not just while a button is being configured.
struct RoleViewModel {
    explicit RoleViewModel(HeadsUpDisplayRoles& roles) : roles(roles) {}
    HeadsUpDisplayRoles& roles;
    std::vector<Tavrin::Observation> bindings;
};

// Role is deduced from the member pointer and Run from the lambda, so a lambda that takes the
// wrong role type fails to compile. The tip doubles as the accessibility label.
template <typename Role, typename Run>
ControlStripButtonDescriptor<RoleViewModel> roleButton(const char* image, const char* tip, const char* identifier,
                                                       Platform::Property<std::shared_ptr<Role>> HeadsUpDisplayRoles::*member,
                                                       Run run, bool destructive = false) {
    ControlStripButtonDescriptor<RoleViewModel> d;
    d.kind = destructive ? ControlStripButtonDescriptor<RoleViewModel>::ImageKind::destructive
                         : ControlStripButtonDescriptor<RoleViewModel>::ImageKind::regular;
    d.image = image;
    d.toolTip = tip;
    d.accessibilityLabel = tip;
    d.accessibilityIdentifier = identifier;
    // The member pointer is copied and applied to the model's roles only when the button is
    // configured, so a descriptor can be made before there is a button or a model.
    d.configure = [member, run](ControlStripButton& button, RoleViewModel& model) {
        auto& role = model.roles.*member;
        model.bindings.push_back(Tavrin::observe(&button, presence(role), [&button](bool on) { button.setEnabled(on); }));
        // The button is the context object of the connection, so Qt drops the handler together
        // with it. The role itself is read at each click, not here, which lets it be replaced
        // later.
        QObject::connect(&button, &QAbstractButton::clicked, &button, [&role, run] {
            // The local shared pointer keeps the object alive while run uses it, even if the
            // action empties the role. An empty role makes the click do nothing.
            if (auto r = role.get()) run(*r);
        });
    };
    return d;
}

inline HeadsUpDisplayControlSets sampleControlSets(HeadsUpDisplayRoles& roles) {
    using namespace TeskAudio;
    // Shared by the strips made below, so it lives until the last of them is gone.
    auto model = std::make_shared<RoleViewModel>(roles);
    const auto& style = HeadsUpDisplay::Style::defaultStyle();
    // The lambda captures by reference, the model and style included, so it must not be kept
    // beyond this function. The strips get their own copy of the model's pointer.
    auto make = [&](const char* title, const char* sub, const char* id, std::vector<ControlStripButtonDescriptor<RoleViewModel>> b) {
        return std::make_shared<ControlStripItemViewController<RoleViewModel>>(
            ControlStripCollectionDescriptor<RoleViewModel>{style, title, sub, id, std::move(b)}, model);
    };
    HeadsUpDisplayControlSets sets;
    sets.markers = make("MARKERS", "Place and step through markers", "markers",
                        {roleButton("csPrevious", "Previous marker", "previous marker", &HeadsUpDisplayRoles::markerMovement,
                                    [](MarkerMovement& m) { m.seekToPreviousMarker(); }),
                         roleButton("csAdd", "Place marker", "place marker", &HeadsUpDisplayRoles::markerControl,
                                    [](MarkerControl& m) { m.placeMarker(); }),
                         roleButton("csNext", "Next marker", "next marker", &HeadsUpDisplayRoles::markerMovement,
                                    [](MarkerMovement& m) { m.seekToNextMarker(); }),
                         roleButton("csTrash", "Remove marker", "remove marker", &HeadsUpDisplayRoles::markerControl,
                                    [](MarkerControl& m) { m.removeSelectedMarker(); }, true)});
    sets.regions = make("REGIONS", "Loop and step through regions", "regions",
                        {roleButton("csPrevious", "Previous region", "previous region", &HeadsUpDisplayRoles::regionMovement,
                                    [](RegionMovement& m) { m.seekToPreviousRegionLocation(); }),
                         roleButton("csAdd", "Add region", "add region", &HeadsUpDisplayRoles::regionControl,
                                    [](RegionControl& m) { m.addMarkerRegionAtCursor(); }),
                         roleButton("csNext", "Next region", "next region", &HeadsUpDisplayRoles::regionMovement,
                                    [](RegionMovement& m) { m.seekToNextRegionLocation(); }),
                         roleButton("csTrash", "Remove region", "remove region", &HeadsUpDisplayRoles::regionControl,
                                    [](RegionControl& m) { m.removeActiveRegion(); }, true)});
    // Chords can only be stepped through, so there is no button to add or remove one. Code that
    // walks the sets must not expect four buttons in each.
    sets.chords = make("CHORDS", "Step through chords", "chords",
                       {roleButton("csPrevious", "Previous chord", "previous chord", &HeadsUpDisplayRoles::chordMovement,
                                   [](ChordMovement& m) { m.seekToPreviousChordLocation(); }),
                        roleButton("csNext", "Next chord", "next chord", &HeadsUpDisplayRoles::chordMovement,
                                   [](ChordMovement& m) { m.seekToNextChordLocation(); })});
    return sets;
}

}  // namespace HUDTests
