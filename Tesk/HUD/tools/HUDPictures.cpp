// Pictures of the heads-up display for people to look at: the panel on its
// backing with each strip, a song's playhead at 01:23.456,
// in the light and the dark palette; and the panel without a document.
//
//   TeskHUDPictures OUTPUT_FOLDER

#include <QApplication>
#include <QFont>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <set>

#include "HUDTestSupport.h"
#include "HeadsUpDisplayViewController.h"
#include "Platform/Dispatch.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "ControlSets.h"
#include "SongViewSelection.h"
#include "Tesk/Document/TeskDocument.h"

// Returns 2 without a folder argument, 1 as soon as a picture cannot be written or at the end if a
// resource was missing, and 0 otherwise. One song, document and playback controller serve both
// palettes, so a step that changes them has to put back what later pictures depend on; the panel
// and its defaults are built anew for each palette.
int main(int argc, char** argv) {
    // Qt reads this variable while the application object is constructed, so it has to be set
    // before that. A value already in the environment wins, which lets the pictures be made on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A fixed family and size, set before any widget exists, keep text widths and layouts from
    // following the platform's default font.
    QApplication::setFont(QFont("Noto Sans", 10));
    Tavrin::driveMainQueueWithEventLoop();
    if (argc < 2) {
        std::fprintf(stderr, "usage: TeskHUDPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // Creates missing parent folders too and accepts a folder that already exists.
    std::filesystem::create_directories(out);

    HUDTests::Song song("pictures", 100, "sine 220 synth 100 sine mix 3000");
    auto document = std::make_shared<HUDTests::TestDocument>();
    document->controller.set(song.makeController());
    auto controller = document->controller.get();
    document->timelineDisplay.set(0);
    // Every picture shows the playhead at one time: a drag of the light pass can move it.
    const auto toPictureTime = [&] { controller->seekToFrame(std::int64_t(83.456 * 44100) + 1); };
    // The product 83.456 * 44100 is 3680409.6, which the cast cuts to 3680409, a frame just short
    // of 83.456 seconds. The added 1 gives 3680410, the first frame at or past that time.
    toPictureTime();
    controller->player()->fileReader()->setWaitsForAudio(true);
    // One stereo block for the manual rendering further down; both buffers must hold at least the
    // 512 frames asked for there.
    std::vector<float> left(512), right(512);
    Platform::drainMainQueue();

    // Work on the main queue can post new Qt events, such as layouts and repaints, so events are
    // processed both before and after the queue is drained. Without the second round the grab
    // could show the state before that work. On false the callers end the program with 1.
    auto save = [&](QWidget& widget, const std::string& name) {
        QApplication::processEvents();
        Platform::drainMainQueue();
        QApplication::processEvents();
        const auto path = out / name;
        if (!widget.grab().toImage().save(QString::fromStdString(path.string()))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
        std::printf("%s\n", path.c_str());
        return true;
    };

    for (auto appearance : {Tavrin::Appearance::light, Tavrin::Appearance::dark}) {
        const std::string suffix = appearance == Tavrin::Appearance::light ? "light" : "dark";
        toPictureTime();
        // Fresh defaults for each palette, so nothing stored during the light pass reaches the
        // dark one. The panel, its control sets and the isolation popover share them.
        auto defaults = Platform::UserDefaults::inMemory();
        auto hud = std::make_shared<HeadsUpDisplayViewController>(
            [defaults](HeadsUpDisplayRoles& roles) { return makeHeadsUpDisplayControlSets(roles, defaults); }, defaults);
        TeskHeadsUpDisplayBackgroundView backing(HeadsUpDisplay::Style::defaultStyle());
        backing.setPalette(Tavrin::palette(appearance));
        auto* layout = new QVBoxLayout(backing.contentView());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(hud->view());
        backing.resize(560, 132);
        backing.show();
        // Has to come before the document is set, since the panel keeps its document for the rest
        // of this pass.
        if (!save(backing, "hud-no-document-" + suffix + ".png")) return 1;

        hud->setHeadsUpDisplayDocument(document);
        QTest::qWait(50);
        // Identifiers already pictured in this palette. A strip that both song view modes offer is
        // pictured in mode 0 and skipped in mode 2.
        std::set<std::string> pictured;
        for (std::int64_t mode : {0, 2}) {
        document->songViewMode.set(mode);
        // Waits out the strip transition with 80 milliseconds to spare; a shorter wait could
        // picture two strips halfway through their change.
        QTest::qWait(ControlStripViewController::kTransitionMilliseconds + 80);
        // Fetched after each mode change rather than once, so the indices below count the strips
        // of the mode just set.
        auto source = hud->viewModel().controlStripDataSource.get();
        for (std::size_t i = 0; i < source->controlStrips().size(); ++i) {
            if (!pictured.insert(*source->controlStrips()[i]->stripIdentifier()).second) continue;
            source->setIndexOfSelectedControlStrip(std::int64_t(i));
            QTest::qWait(ControlStripViewController::kTransitionMilliseconds + 80);
            const auto id = *source->controlStrips()[i]->stripIdentifier();
            if (!save(backing, "hud-" + id + "-" + suffix + ".png")) return 1;
            // A slider being dragged shows its value over the knob.
            if (auto* slider = dynamic_cast<SliderViewController*>(source->controlStrips()[i].get())) {
                auto* view = slider->slider();
                const auto g = view->geometry();
                // The press must land on the knob: x is the knob's centre for the current value
                // and y the middle of the slot.
                const QPoint from(int(g.knob(view->value()).midX()), int(g.slot.midY()));
                QTest::mousePress(view, Qt::LeftButton, {}, from);
                // A move made by hand can say that the left button is held: no button caused the
                // event, but the left one is in the pressed set, as in a real drag.
                QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(-40, 0)), view->mapToGlobal(QPointF(from + QPoint(-40, 0))),
                                 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(view, &move);
                QMouseEvent move2(QEvent::MouseMove, QPointF(from + QPoint(-45, 0)), view->mapToGlobal(QPointF(from + QPoint(-45, 0))),
                                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(view, &move2);
                QTest::qWait(320);
                if (!save(backing, "hud-" + id + "-dragging-" + suffix + ".png")) return 1;
                // Released where the last move ended, 45 points left of the press, so the release
                // itself does not move the knob again.
                QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(-45, 0));
                QTest::qWait(320);
                // Back to the song's own values for the next pictures.
                controller->setPlaybackSpeed(1.0);
                // Speed, transposition and pitch are all reset whichever slider was dragged,
                // because they live on the controller that the remaining strips and the dark pass
                // also use.
                controller->setTranspositionInterval(0);
                controller->setPitchAdjustment(0);
                toPictureTime();
                QTest::qWait(1100);
            }
        }
        }
        // The mode belongs to the shared document, so the next palette's panel receives it in mode
        // 0 again.
        document->songViewMode.set(0);

        // The popovers' contents, on their own.
        auto popoverPicture = [&](std::shared_ptr<Tavrin::ViewController> content, const std::string& name, QSize size) {
            // The layout makes the content's view a child of this frame, which lasts for one
            // picture only. Each content is therefore passed in once and built anew for the next
            // palette.
            QWidget frame;
            frame.setPalette(Tavrin::palette(appearance));
            frame.setAutoFillBackground(true);
            auto* l = new QVBoxLayout(&frame);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(content->view());
            // A size without height takes what the content asks for at that width.
            QSize at = size.isValid() ? size : frame.sizeHint();
            // QSize(320, 0) counts as valid, so its width stays and only the height is worked out.
            // With a size hint 90 high and a height of 110 needed at width 320, the frame becomes
            // 320 by 110, and wrapped text is not cut off.
            if (at.height() <= 0)
                at.setHeight(std::max(frame.sizeHint().height(),
                                      frame.hasHeightForWidth() ? frame.heightForWidth(at.width()) : 0));
            frame.resize(at);
            frame.show();
            QTest::qWait(200);
            return save(frame, name + "-" + suffix + ".png");
        };
        auto isolation = std::make_shared<MirethViewController>(defaults);
        auto settings = controller->spectrumManager()->mirethSettingsController();
        settings->pan().set(0);
        settings->panWidth().set(0.3f);
        settings->startFrequency().set(180);
        settings->endFrequency().set(4200);
        settings->bypass().set(false);
        isolation->setSettingsController(settings);
        controller->startFilePlaying();
        // 60 blocks of 512 frames are 30720 frames, about 0.7 seconds at 44100 frames a second, so
        // the popover is pictured after audio has been rendered through the settings above. The
        // playhead moves on meanwhile; the next pass seeks back before its first picture.
        for (int k = 0; k < 60; ++k) song.output->renderManually(left.data(), right.data(), 512);
        isolation->setPlaybackActive(true);
        if (!popoverPicture(isolation, "hud-isolation-popover", QSize(MirethViewController::kWidth, MirethViewController::kHeight)))
            return 1;
        controller->stopFilePlaying();
        settings->bypass().set(true);

        auto mixer = std::make_shared<VolumeSettingsViewController>();
        mixer->view();
        controller->setPlaybackVolume(0.8);
        mixer->setRepresentedObject(controller);
        if (!popoverPicture(mixer, "hud-mixer-popover", QSize(320, 0))) return 1;
        // Volume, like the count-in mode below, is changed for one picture and put back at once,
        // since the controller outlives this pass.
        controller->setPlaybackVolume(1.0);
        controller->setCountInMode(1);
        if (!popoverPicture(TeskBeatSettingsViewController::make(controller), "hud-metronome-popover", QSize(320, 0)))
            return 1;
        controller->setCountInMode(0);

        // Answers with constants and ignores every change, so the settings look the same in both
        // palettes and need no document behind them.
        struct Display : TeskNoteDisplaySettingsControl {
            std::int64_t chordsSize() const override { return 0; }
            std::int64_t chordsDisplay() const override { return 2; }
            bool leftHandedChords() const override { return false; }
            std::int64_t notationDisplay() const override { return 1; }
            void setChordsSize(std::int64_t) override {}
            void setChordsDisplay(std::int64_t) override {}
            void setLeftHandedChords(bool) override {}
            void setNotationDisplay(std::int64_t) override {}
            void userDidChangeChordsDisplay(std::int64_t) override {}
            void userDidChangeNotationDisplay(std::int64_t) override {}
            void userDidChangeLeftHandedChords(bool) override {}
            void userDidChangeChordsSize(std::int64_t) override {}
        };
        auto display = std::make_shared<TeskNoteDisplaySettingsViewController>();
        display->setNoteDisplaySettingsControl(std::make_shared<Display>());
        if (!popoverPicture(display, "hud-display-settings", QSize(300, 0))) return 1;
    }
    // Checked last, so every picture is still written when a resource is missing; the exit code
    // then reports the gap.
    for (const auto& missing : Tavrin::missingResources()) std::fprintf(stderr, "missing resource: %s\n", missing.c_str());
    return Tavrin::missingResources().empty() ? 0 : 1;
}
