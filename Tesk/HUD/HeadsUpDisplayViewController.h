#pragma once

// The heads-up display: the control panel under the music view of a document
// window. Its top row holds the strip selection, the position readout and the
// play button; below it the strip band shows one control set at a time, from
// the list of the document's song view. Every control follows the document's
// roles; without a document every control is disabled.
//
// The window places view() (at least 300 points wide, 110 high, 500 wide by
// preference) on a TeskHeadsUpDisplayBackgroundView, hands over the document
// with setDocument(), and calls teardownBindings() when it closes.
//
// Main thread only.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "ControlStripElementViewController.h"
#include "ControlStripSelectionViewController.h"
#include "ControlStripViewController.h"
#include "HeadsUpDisplayStyle.h"
#include "HeadsUpDisplayViewModel.h"
#include "PositionDisplayViewController.h"
#include "Tavrin/Observation.h"
#include "Tavrin/ViewController.h"
#include "TransportControlsViewController.h"

namespace Platform {
class UserDefaults;
}

// The control sets of the strip band, made over the display's roles. A set
// left out is left out of every list; a list without sets leaves the band empty.
struct HeadsUpDisplayControlSets {
    using Strip = std::shared_ptr<ControlStripElementViewController>;
    Strip regions, markers, chords, playback, speed, transpose, pitch, sections, bars;
};
using HeadsUpDisplayControlSetFactory = std::function<HeadsUpDisplayControlSets(HeadsUpDisplayRoles& roles)>;

class HeadsUpDisplayViewController : public Tavrin::ViewController {
public:
    // The selected strips are remembered in `defaults` (the standard ones when null).
    explicit HeadsUpDisplayViewController(HeadsUpDisplayControlSetFactory controlSets = {},
                                          std::shared_ptr<Platform::UserDefaults> defaults = nullptr);
    ~HeadsUpDisplayViewController() override;

    // The document the panel works on; none disables every control.
    void setDocument(std::shared_ptr<TeskDocument> document);
    void setHeadsUpDisplayDocument(std::shared_ptr<HeadsUpDisplayDocument> document);
    // The window's song structure editor, for the bar and section strips.
    void setSongStructureController(std::shared_ptr<TeskSongStructure::SongStructureEditing> editing);
    // Lets go of the document and detaches the strip band (window close).
    void teardownBindings();

    HeadsUpDisplayViewModel& viewModel() { return *viewModel_; }
    const HeadsUpDisplay::Style& style() const { return style_; }
    PositionDisplayViewController& positionDisplay() { return *position_; }
    TransportControlsViewController& transportControls() { return *transport_; }
    ControlStripSelectionViewController& controlStripSelection() { return *selection_; }
    ControlStripViewController& controlStrip() { return *strip_; }
    const HeadsUpDisplayControlSets& controlSets() const { return sets_; }

    // The panel's metrics: the strip band's height and its gap to the top row.
    static constexpr int kStripBandHeight = 50;
    static constexpr int kRowGap = 10;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    HeadsUpDisplay::Style style_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    HeadsUpDisplayControlSetFactory makeControlSets_;
    HeadsUpDisplayControlSets sets_;
    std::unique_ptr<HeadsUpDisplayViewModel> viewModel_;
    std::shared_ptr<PositionDisplayViewController> position_;
    std::shared_ptr<TransportControlsViewController> transport_;
    std::shared_ptr<ControlStripSelectionViewController> selection_;
    std::shared_ptr<ControlStripViewController> strip_;
    std::vector<Platform::Subscription> bindings_;
    Tavrin::Observation dataSourceObservation_;
};
