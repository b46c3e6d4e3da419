#pragma once

// The chord view settings form, shown in a popover: chord display, size and the
// chord sheet's layout, and while chord boxes are chosen a divider and the
// instrument, tuning, capo and left-handed rows. Every control writes its model
// (the layout writes the user default "ChordsViewLayoutStrategy" that the chord
// sheet follows); the models report the change to the document.
//
// Main thread.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Subscription.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Editors/Core/ChordViewSettings.h"
#include "Tesk/Editors/Core/InstrumentCatalogue.h"
#include "TeskSongStructure/ChordsController.h"

class QComboBox;
class QCheckBox;
class QGridLayout;

namespace TeskEditors {

// "1st", "2nd", "3rd", "4th" … "11th", "12th", "13th", "21st".
std::string englishOrdinal(std::int64_t n);
// A capo option's title: "None" for 0, "<ordinal> Fret" otherwise.
std::string capoOptionTitle(std::int64_t index);

class ChordsViewSettingsView : public QWidget {
    Q_OBJECT
public:
    ChordsViewSettingsView(std::shared_ptr<ChordsViewSettingsModel> model,
                           std::shared_ptr<Platform::UserDefaults> defaults, QWidget* parent = nullptr);
    ~ChordsViewSettingsView() override;

    const std::shared_ptr<ChordsViewSettingsModel>& model() const { return model_; }
    // The rows shown (3 without chord boxes; with them a divider and 4 more).
    int rowCount() const;

    QComboBox* displayPicker() const { return display_; }
    QComboBox* sizePicker() const { return size_; }
    QComboBox* layoutPicker() const { return layout_; }
    // Null while chord boxes are not chosen.
    QComboBox* instrumentPicker() const { return instrument_; }
    QComboBox* tuningPicker() const { return tuning_; }
    QComboBox* capoPicker() const { return capo_; }
    QCheckBox* leftHandedCheckbox() const { return leftHanded_; }

private:
    void rebuild();
    void observeInstrumentSettings();

    std::shared_ptr<ChordsViewSettingsModel> model_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    QGridLayout* grid_;
    QComboBox* display_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* layout_ = nullptr;
    QComboBox* instrument_ = nullptr;
    QComboBox* tuning_ = nullptr;
    QComboBox* capo_ = nullptr;
    QCheckBox* leftHanded_ = nullptr;
    std::vector<QWidget*> rowWidgets_;
    std::vector<Platform::Subscription> subscriptions_;
    Platform::Subscription instrumentSettingsSubscription_;
};

// One showing of the settings: the models made from the document's settings,
// reporting through the environment. Every view controller it makes shows the
// same models.
class TeskChordsViewSettingsController final : public TeskSongStructure::ViewControllerVending {
public:
    TeskChordsViewSettingsController(
        const std::vector<StringedInstrumentDescriptor>& instrumentDescriptors,
        std::shared_ptr<TeskChordsViewSettingsEnvironment> environment,
        std::shared_ptr<Platform::UserDefaults> defaults = Platform::UserDefaults::standardUserDefaults());
    std::shared_ptr<Tavrin::ViewController> makeViewController() override;
    const std::shared_ptr<ChordsViewSettingsModel>& chordsSettings() const { return chordsSettings_; }

private:
    std::shared_ptr<ChordsViewSettingsModel> chordsSettings_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
};

// How window code reaches the catalogue and the settings.
struct InstrumentDescriptorProviderBridge {
    // With the live catalogue.
    static std::shared_ptr<TeskChordsViewSettingsController> makeChordsViewSettingsControllerWithEnvironment(
        std::shared_ptr<TeskChordsViewSettingsEnvironment> environment);
    static Platform::PropertyList::Array mergedInstrumentDictionaries();
};

}  // namespace TeskEditors
