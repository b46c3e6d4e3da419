#pragma once

// What the application's window tests start from: the real application over folders
// of the test's own (settings, data), its terms accepted and no introduction, the sound
// on the null device.

#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../../Document/tests/DocumentTestSupport.h"
#include "TeskApplication.h"
#include "TeskComposition.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"
#include "TeskRemoteControlGlue.h"

class RunningTeskTest : public DocumentTests::DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        namespace fs = std::filesystem;
        fs::create_directories(folder() / "config");
        fs::create_directories(folder() / "data");
        ::setenv("XDG_CONFIG_HOME", (folder() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder() / "data").c_str(), 1);
        ::setenv("TESK_AUDIO_OUTPUT", "null", 1);
        (void)defaults()->setBool(true, std::string(TeskUserDefaultsKeyAcceptedEULA.rawValue));
        (void)defaults()->setBool(false, "TeskShowIntroWindow");
        app_ = makeTeskApplication(defaults());
    }

    void TearDown() override {
        releaseApplication();
        DocumentTest::TearDown();
    }

    // Ends the application and waits for the remote control's start-up, which
    // holds on to the dispatcher and writes the first bindings into the data
    // folder from its worker, however late a loaded machine runs it.
    void releaseApplication() {
        if (!app_) return;
        std::weak_ptr<TeskRemoteControl::TeskRemoteCommandDispatcher> dispatcher;
        if (auto* glue = app_->remoteControl())
            if (auto* controller = glue->remoteController()) dispatcher = controller->dispatcher();
        app_.reset();
        const bool released = Platform::mainQueue().drainUntil([&] { return dispatcher.expired(); },
                                                               std::chrono::seconds(60));
        EXPECT_TRUE(released) << "the remote control's start-up never ended";
    }

    // The next save panel gets this file as it shows. Chosen by its path, as a
    // name typed with the field in focus does: a package of the folder that the
    // panel selected while it filled (the song's name with the default suffix)
    // would otherwise stay selected, and accepting would open it.
    void answerSavePanelWith(const std::filesystem::path& package) {
        class Answer : public QObject {
        public:
            explicit Answer(std::filesystem::path package) : package_(std::move(package)) {}
            bool eventFilter(QObject* watched, QEvent* event) override {
                auto* panel = qobject_cast<QFileDialog*>(watched);
                if (event->type() != QEvent::Show || !panel || panel->objectName() != "savePanel") return false;
                panel->setDirectory(QString::fromStdString(package_.parent_path().string()));
                panel->selectFile(QString::fromStdString(package_.string()));
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                qApp->removeEventFilter(this);
                deleteLater();
                return false;
            }

        private:
            std::filesystem::path package_;
        };
        auto* answer = new Answer(package);
        answer->setParent(app_.get());
        qApp->installEventFilter(answer);
    }

    std::unique_ptr<TeskApplication> app_;
};
