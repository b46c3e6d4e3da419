/*
 * Gives document tests a scratch folder, a recording to embed and controllers whose autosave
 * timing a test can steer. Time moves when a test advances the shared clock, and what comes due
 * runs when it drains the main queue. Controllers made here share that clock and the autosave
 * folder, so over the same defaults a second one can stand for a restart.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/DocumentController.h"
#include "Platform/UserDefaults.h"
#include "TextPackageDocument.h"

namespace PlatformTests {

// Documents of TextPackageDocument's types in a scratch folder, with a
// recording to embed and autosave on a test clock through the main queue.
class DocumentFixture : public ::testing::Test {
protected:
    // The main queue outlives a single test, so it is emptied before and after each one.
    void SetUp() override {
        Platform::drainMainQueue();
        writeFile(media, "RIFF and then the samples");
    }
    void TearDown() override { Platform::drainMainQueue(); }

    // A controller as the application makes it at start.
    std::shared_ptr<Platform::DocumentController> makeController(std::shared_ptr<Platform::UserDefaults> defaults) {
        using namespace std::chrono_literals;
        Platform::DocumentController::Configuration configuration;
        configuration.documentTypes = {TextPackageDocument::packageDocumentType(),
                                       TextPackageDocument::plainTextDocumentType()};
        configuration.userDefaults = std::move(defaults);
        configuration.scheduler = {clock, Platform::mainQueueExecutor()};
        configuration.autosavingDelay = 5s;
        configuration.maximumAutosavingDelay = 30s;
        configuration.autosaveDirectory = autosaveFolder;
        return Platform::DocumentController::make(configuration);
    }

    // Gives null when the document is of another class.
    static std::shared_ptr<TextPackageDocument> asText(const std::shared_ptr<Platform::Document>& document) {
        return std::dynamic_pointer_cast<TextPackageDocument>(document);
    }

    // Declared first because the paths below are built from it.
    ScratchFolder scratch;
    std::filesystem::path media = scratch.path / "recording.wav";
    std::filesystem::path autosaveFolder = scratch.path / "Autosave Information";
    std::shared_ptr<Platform::TestClock> clock = Platform::TestClock::make();
};

}  // namespace PlatformTests
