#pragma once

// A song document over an 8-second song on the null audio device, a main
// window, and the toolbar controller over both, with user defaults of the
// test's own.

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "CommandTestSupport.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "TeskToolbarController.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

namespace ToolbarTests {

inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        Platform::drainMainQueue();
    }
}

// The instrument library's own catalogue: several instruments, some with capo choices.
inline std::vector<StringedInstrumentDescriptor> libraryInstruments() {
    const auto path = Platform::Bundle("ZOLTGuitar").pathForResource("Instruments", "plist");
    if (!path) return {};
    auto settings = NoteEntrySettings::load(*path);
    return settings ? settings->tablature.instruments : std::vector<StringedInstrumentDescriptor>{};
}

class ToolbarTest : public DocumentTests::SongCommandTest {
protected:
    void SetUp() override {
        SongCommandTest::SetUp();
        toolbarDefaults = Platform::UserDefaults::inMemory();
        window = std::make_unique<QMainWindow>();
        window->resize(1400, 300);
    }
    void TearDown() override {
        controller.reset();
        window.reset();
        settle();
        SongCommandTest::TearDown();
    }
    std::shared_ptr<TeskToolbar::TeskToolbarController> makeController(TeskToolbar::SongViewSettingsSources settings = {}) {
        controller = TeskToolbar::TeskToolbarController::make(document, window.get(), toolbarDefaults, std::move(settings));
        window->show();
        settle();
        return controller;
    }
    template <typename Item>
    Item* shown(const std::string& identifier, TeskToolbar::ToolbarKind kind = TeskToolbar::ToolbarKind::practice) {
        return dynamic_cast<Item*>(controller->item(kind, identifier));
    }

    std::shared_ptr<Platform::UserDefaults> toolbarDefaults;
    std::unique_ptr<QMainWindow> window;
    std::shared_ptr<TeskToolbar::TeskToolbarController> controller;
};

}  // namespace ToolbarTests
