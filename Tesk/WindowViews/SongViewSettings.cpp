#include "Tesk/WindowViews/SongViewSettings.h"

#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/ChordViewSettingsView.h"

namespace TeskWindowViews {

TeskToolbar::SongViewSettingsSources songViewSettingsSources(std::shared_ptr<Platform::UserDefaults> defaults) {
    if (!defaults) defaults = Platform::UserDefaults::standardUserDefaults();
    TeskToolbar::SongViewSettingsSources sources;
    // The provider reads the catalogue once per run, so every panel offers the same instruments.
    sources.instruments = [] { return TeskEditors::InstrumentDescriptorProvider::liveValue().instrumentDescriptors(); };
    sources.chordViewSettings =
        [defaults](const std::shared_ptr<TeskDocument>& document) -> std::shared_ptr<Tavrin::ViewController> {
        if (!document || !document->noteEntryStorage()) return nullptr;
        auto instruments = TeskEditors::InstrumentDescriptorProvider::liveValue().instrumentDescriptors();
        // The form falls back on the first instrument; without any (no readable
        // catalogue) it has nothing to show.
        if (instruments.empty()) return nullptr;
        std::shared_ptr<TeskNoteDisplaySettingsControl> display(document, &document->noteDisplaySettingsControl());
        auto environment =
            std::make_shared<TeskEditors::TeskChordsViewSettingsEnvironmentBridge>(document->noteEntryStorage(), display);
        TeskEditors::TeskChordsViewSettingsController settings(instruments, environment, defaults);
        auto form = settings.makeViewController();
        // Laid out now, so that the popover opens at the form's size.
        form->view()->adjustSize();
        return form;
    };
    return sources;
}

}  // namespace TeskWindowViews
