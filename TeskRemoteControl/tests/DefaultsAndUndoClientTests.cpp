/*
 * Checks the two clients through which the remote control reaches stored settings and the undo
 * manager. The settings tests write through the client and read back through the platform's own
 * defaults, in memory or from a file, to show that both see the same store. The undo tests compare
 * the live, preview, test and unset clients; the live manager is shared by the whole process, so
 * it has to be left empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "Platform/Dispatch.h"
#include "Platform/UUID.h"
#include "TeskRemoteControl/Dependencies/Clients.h"

using namespace TeskRemoteControl;
namespace fs = std::filesystem;

namespace {

TEST(UserDefaultsClient, SharesThePlatformDefaults) {
    auto platform = Platform::UserDefaults::inMemory();
    auto client = UserDefaultsClient::live(platform);
    ASSERT_TRUE(client.setValue(TeskRemoteControlBindingsInitializationStatusKey, 2).ok());
    EXPECT_EQ(platform->integerForKey(TeskRemoteControlBindingsInitializationStatusKey), 2);

    // What the application registers is not "stored legacy settings".
    platform->registerDefaults({{"TeskPlaybackVolume", 1.0}});
    EXPECT_EQ(client.value("TeskPlaybackVolume"), nlohmann::json(1.0));
    EXPECT_EQ(client.value(TeskPlaybackCommandsKey), std::nullopt);

    // A value JSON cannot hold fails instead of being written as something else.
    EXPECT_FALSE(client.setValue("level", std::numeric_limits<double>::infinity()).ok());
    EXPECT_EQ(client.value("level"), std::nullopt);
}

TEST(UserDefaultsClient, AnUnreadableFileIsKeptNotOverwritten) {
    // The random name keeps test runs that share the temporary folder apart.
    const fs::path folder = fs::temp_directory_path() / ("tesk-remote-" + Platform::UUID().uuidString());
    fs::create_directories(folder);
    const fs::path file = folder / "UserDefaults.json";
    // The temporary stream closes at the end of this statement, so the cut-off JSON is on disk
    // before the client opens it.
    std::ofstream(file) << "{\"TeskPlaybackCommands\": [";

    auto client = UserDefaultsClient::file(file);
    auto initialization = TeskRemoteControlDefaults::live(client);
    ASSERT_TRUE(initialization.setInitializationStatus(TeskRemoteControlFirstTimeInitializationKind::freshStart).ok());
    // The damaged content survives under a second name, which frees the original name for the new
    // file.
    EXPECT_TRUE(fs::exists(folder / "UserDefaults.json.corrupt"));
    // Reads through a fresh object to prove that the status reached the disk; a fresh start is
    // stored as 2.
    EXPECT_EQ(*Platform::UserDefaults::withFile(file)->objectForKey(TeskRemoteControlBindingsInitializationStatusKey),
              nlohmann::json(2));
    fs::remove_all(folder);
}

TEST(UserDefaultsClient, UnsetMembersReportThemselves) {
    UserDefaultsClient client;
    EXPECT_EQ(client.value("key"), std::nullopt);
    EXPECT_EQ(client.setValue("key", 1).error().localizedDescription, "Unimplemented: 'UserDefaultsClient.setValue'");
}

TEST(UndoManagerClient, LiveIsOneManagerTestIsNone) {
    Platform::drainMainQueue();
    auto first = UndoManagerClient::liveValue().getUndoManager();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(UndoManagerClient::liveValue().getUndoManager(), first);
    EXPECT_EQ(UndoManagerClient::previewValue().getUndoManager(), first);

    EXPECT_EQ(UndoManagerClient::testValue().getUndoManager(), nullptr);
    EXPECT_EQ(TeskRemoteControlDependencies::test().undoManager.getUndoManager(), nullptr);
    EXPECT_EQ(UndoManagerClient().getUndoManager(), nullptr);  // unset: reported, answers none

    // The live manager works like any other and can be cleared for the next test.
    int value = 1;
    first->registerUndo(&value, [&value] { value = 0; });
    first->undo();
    EXPECT_EQ(value, 0);
    // The action refers to a local variable, and the manager outlives this test, so nothing may
    // stay on its undo or redo stack.
    first->removeAllActions();
    Platform::drainMainQueue();
    EXPECT_FALSE(first->canUndo());
    EXPECT_FALSE(first->canRedo());
}

}  // namespace
