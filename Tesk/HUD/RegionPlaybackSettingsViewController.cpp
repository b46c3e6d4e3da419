/*
 * Builds the form from the control's present values and then writes each user change back to that
 * control.
 */
#include "RegionPlaybackSettingsViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSlider>

#include <cmath>

#include "HeadsUpDisplayStyle.h"
#include "Tavrin/Resources.h"

QWidget* RegionPlaybackSettingsViewController::loadView() {
    auto text = [](const char* key) { return Tavrin::localizedQString(HeadsUpDisplay::kBundle, key); };
    auto* root = new QWidget();
    auto* form = new QFormLayout(root);
    form->setContentsMargins(14, 12, 14, 12);
    auto* callAndResponse = new QCheckBox(text("Call and Response"), root);
    callAndResponse->setChecked(control_->callAndResponseRegionPlaybackEnabled());
    auto* quiet = new QSlider(Qt::Horizontal, root);
    quiet->setRange(0, 100);
    // Rounding matters here: 0.29 * 100 is slightly below 29 as a double, and plain truncation
    // would show 28.
    quiet->setValue(int(std::lround(control_->quietRegionPlaybackLevel() * 100)));
    auto* notes = new QComboBox(root);
    notes->addItems({text("Notes stay loud"), text("Notes follow the music"), text("Notes answer the music")});
    const auto mode = control_->callAndResponseNoteEntryPlaybackMode();
    // Modes 1 and 2 are also their item indexes; any other mode shows the first item.
    notes->setCurrentIndex(mode == 1 || mode == 2 ? int(mode) : 0);
    form->addRow(callAndResponse);
    form->addRow(text("Quiet level"), quiet);
    form->addRow(text("Notes"), notes);
    // The handlers capture their own shared pointer, so they don't depend on this controller. They
    // are connected after the widgets are filled, because setting the initial values would
    // otherwise write to the control.
    auto control = control_;
    QObject::connect(callAndResponse, &QCheckBox::toggled, root, [control](bool on) {
        control->setCallAndResponseRegionPlaybackEnabled(on);
    });
    QObject::connect(quiet, &QSlider::valueChanged, root, [control](int value) {
        control->setQuietRegionPlaybackLevel(value / 100.0);
    });
    QObject::connect(notes, &QComboBox::currentIndexChanged, root, [control](int index) {
        control->setCallAndResponseNoteEntryPlaybackMode(index);
    });
    return root;
}
