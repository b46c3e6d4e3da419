// Pictures of the remote-control configuration window for people to look at,
// each in the light and the dark palette side by side: both binding lists, the
// two binding editors, the two trigger editors and MIDI learn, listening and
// without a MIDI system.
//
//   TeskRemoteControlQtBindingPictures OUTPUT_FOLDER
//
// Writes remote-configuration-keyboard.png, remote-configuration-midi.png,
// remote-keyboard-binding-editor.png, remote-midi-binding-editor.png,
// remote-keyboard-trigger-editor.png, remote-midi-trigger-editor.png,
// remote-midi-learn.png and remote-midi-learn-no-midi-system.png. Runs on the
// offscreen platform unless another is set.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QListView>
#include <QPainter>
#include <QStyleFactory>

#include <cstdio>
#include <functional>

#include <unicode/locid.h>

#include "Platform/Dispatch.h"
#include "Platform/UndoManager.h"
#include "PicturePair.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TeskRemoteControl/Editor/BindingLists.h"
#include "TeskRemoteControlQt/BindingViews.h"
#include "TeskRemoteControlQt/ListOfRemoteCommandsView.h"
#include "TeskRemoteControlQt/TriggerEditorViews.h"

using namespace TeskRemoteControl;
using namespace TeskRemoteControlQt;
using D = TeskRemoteCommandDescriptor;
using MD = MIDIMessageDescriptor;

namespace {

using Channel = MD::OptionalConstantParameter<MD::ChannelValue>;
using Velocity = MD::OptionalVariableParameter<MD::UInt8Value>;
using CCValue = MD::RequiredVariableParameter<MD::UInt8Value>;

struct Fixture {
    std::shared_ptr<MIDIMessageStream> stream = MIDIMessageStream::make();
    BindingEditorDependencies dependencies;
    std::shared_ptr<ListOfKeyboardCommandBindingsModel> keyboard;
    std::shared_ptr<ListOfMIDICommandBindingsModel> midi;

    Fixture() {
        dependencies = BindingEditorDependencies::test();
        auto undo = Platform::UndoManager::create();
        dependencies.undoManager.getUndoManager = [undo] { return undo; };
        dependencies.midiMessageProvider.incomingMIDIMessages = [s = stream]() -> Platform::Result<std::shared_ptr<MIDIMessageStream>> {
            return s;
        };
        auto key = [](const char* l, std::set<KeyboardModifier> m = {}) {
            return KeyboardKey{std::move(m), CharacterKey(*AlphaNumericLabel::fromRawValue(l))};
        };
        using KB = TeskKeyboardCommandBindingDescriptor;
        keyboard = ListOfKeyboardCommandBindingsModel::make(
            {
                {KeyboardBindingID{Platform::UUID()}, KB(KeyboardMessage::keyDown({{}, CharacterKey(NamedLabel::space)}), {D::TogglePlayback{}})},
                {KeyboardBindingID{Platform::UUID()},
                 KB(KeyboardMessage::keyDown(key("m", {KeyboardModifier::command, KeyboardModifier::shift})),
                    {D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::beat, true}})},
                {KeyboardBindingID{Platform::UUID()},
                 KB(KeyboardMessage::keyDown({{}, CharacterKey(NamedLabel::leftArrow)}),
                    {D::MovePlayheadBeats{D::Parameter<std::int64_t>::constant(-1)}})},
                {KeyboardBindingID{Platform::UUID()},
                 KB(KeyboardMessage::keyUp({{KeyboardModifier::control}, CharacterKey(*FunctionLabel::fromNumber(5))}),
                    {D::ToggleFreezer{}, D::SetSpeed{D::Parameter<D::Percentage>::constant({75})}})},
            },
            dependencies);
        using MB = TeskMIDICommandBindingDescriptor;
        midi = ListOfMIDICommandBindingsModel::make(
            {
                {MIDIBindingID{Platform::UUID()}, MB(MD::startSequence(), {D::TogglePlayback{}})},
                {MIDIBindingID{Platform::UUID()},
                 MB(MD::noteOn({Channel::matches({1}), {60}, Velocity::ignored()}), {D::ToggleFreezer{}})},
                {MIDIBindingID{Platform::UUID()},
                 MB(MD::controlChange({Channel::matches({1}), {7}, CCValue::variable(MD::Ty::uint8)}),
                    {D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({50, 100}))}})},
                {MIDIBindingID{Platform::UUID()},
                 MB(MD::controlChange({Channel::matches({10}), {16}, CCValue::variable(MD::Ty::uint8Relative)}),
                    {D::MovePlayheadBeats{D::Parameter<std::int64_t>::variable(D::Ty::integerInRange({-4, 4}))}})},
                {MIDIBindingID{Platform::UUID()},
                 MB(MD::noteOff({Channel::matches({10}), {61}, Velocity::matches({100})}), {D::ResetKey{}})},
                {MIDIBindingID{Platform::UUID()}, MB(MD::programChange({Channel::ignored(), {5}}), {D::ToggleFreezer{}})},
            },
            dependencies);
    }
};

void settle() {
    for (int i = 0; i < 6; ++i) {
        QApplication::processEvents();
        Platform::drainMainQueue();
    }
}

QImage shot(QWidget* widget) {
    widget->show();
    settle();
    if (widget->layout()) widget->layout()->activate();
    settle();
    return widget->grab().toImage();
}


// The configuration window, prepared by `prepare`; `sheet` picks a sheet to draw
// instead, as it stands over the window (each sheet covers the one below).
QImage windowPicture(Tavrin::Appearance appearance, const std::function<void(Fixture&, RemoteControlConfigurationWindow&)>& prepare,
                     const std::function<QDialog*(RemoteControlConfigurationWindow&)>& sheet = {}) {
    Fixture fixture;
    auto* window = new RemoteControlConfigurationWindow(fixture.keyboard, fixture.midi,
                                                        fixture.dependencies.undoManager.getUndoManager());
    window->setPalette(Tavrin::palette(appearance));
    window->setAutoFillBackground(true);
    window->resize(780, 520);
    window->show();
    settle();
    Tavrin::withAnimationsDisabled([&] {
        prepare(fixture, *window);
        settle();
    });
    QImage image;
    if (sheet) {
        QDialog* dialog = sheet(*window);
        if (dialog) {
            dialog->setPalette(Tavrin::palette(appearance));
            image = shot(dialog);
        }
    } else {
        image = shot(window);
    }
    delete window;
    settle();
    return image;
}

// MIDI learn's sheet over the MIDI trigger editor of a new MIDI binding, once
// `feed` has given its stream what MIDI sends.
QImage learnPicture(Tavrin::Appearance appearance, const std::function<void(MIDIMessageStream&)>& feed) {
    Fixture* current = nullptr;
    return windowPicture(
        appearance,
        [&current](Fixture& f, RemoteControlConfigurationWindow& w) {
            current = &f;
            w.content()->setSelection(ConfigureRemoteControlsView::Selection::midi);
            f.midi->addButtonTapped();
            f.midi->destination()->editor->editMIDIMessageButtonTapped();
            f.midi->destination()->editor->destination()->model->learnMIDIMessageButtonTapped();
        },
        [&current, &feed](RemoteControlConfigurationWindow& w) -> QDialog* {
            auto* sheet = w.content()->midiPage()->editorSheet();
            auto* editor = sheet ? dynamic_cast<BindingEditorView*>(sheet->content()) : nullptr;
            auto* trigger = editor ? editor->triggerSheet() : nullptr;
            auto* midiEditor = trigger ? dynamic_cast<EditMIDIMessageView*>(trigger->content()) : nullptr;
            QDialog* learn = midiEditor ? midiEditor->learnSheet() : nullptr;
            if (learn) {
                learn->show();
                settle();
                feed(*current->stream);
                settle();
            }
            return learn;
        });
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PicturePair::prepareApplication();
    if (argc < 2) {
        std::fprintf(stderr, "usage: TeskRemoteControlQtBindingPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = PicturePair::write(folder + "/remote-configuration-keyboard.png", [](Tavrin::Appearance a) {
        return windowPicture(a, [](Fixture& f, RemoteControlConfigurationWindow& w) {
            f.keyboard->setSelection(f.keyboard->sortedBindings()[1].id);
            w.content()->keyboardPage()->list()->setFocus();
        });
    });
    ok &= PicturePair::write(folder + "/remote-configuration-midi.png", [](Tavrin::Appearance a) {
        return windowPicture(a, [](Fixture& f, RemoteControlConfigurationWindow& w) {
            w.content()->setSelection(ConfigureRemoteControlsView::Selection::midi);
            f.midi->setSelection(f.midi->channelGroups()[1].bindings[1].id);
            w.content()->midiPage()->list()->setFocus();
        });
    });
    ok &= PicturePair::write(folder + "/remote-keyboard-binding-editor.png", [](Tavrin::Appearance a) {
        return windowPicture(
            a, [](Fixture& f, RemoteControlConfigurationWindow&) { f.keyboard->openEditor(f.keyboard->sortedBindings()[3].id); },
            [](RemoteControlConfigurationWindow& w) -> QDialog* { return w.content()->keyboardPage()->editorSheet(); });
    });
    ok &= PicturePair::write(folder + "/remote-midi-binding-editor.png", [](Tavrin::Appearance a) {
        return windowPicture(
            a,
            [](Fixture& f, RemoteControlConfigurationWindow& w) {
                w.content()->setSelection(ConfigureRemoteControlsView::Selection::midi);
                f.midi->addButtonTapped();
                auto editor = f.midi->destination()->editor;
                editor->setMIDIMessage(MD::controlChange({Channel::matches({2}), {74}, CCValue::variable(MD::Ty::uint8Relative)}));
                editor->commandList()->setCommands({{CommandID{Platform::UUID()}, D::SetSpeed{D::Parameter<D::Percentage>::variable(
                                                                                     D::Ty::percentageInRange({50, 100}))}}});
            },
            [](RemoteControlConfigurationWindow& w) -> QDialog* { return w.content()->midiPage()->editorSheet(); });
    });
    ok &= PicturePair::write(folder + "/remote-keyboard-trigger-editor.png", [](Tavrin::Appearance a) {
        return windowPicture(
            a,
            [](Fixture& f, RemoteControlConfigurationWindow&) {
                f.keyboard->openEditor(f.keyboard->sortedBindings()[1].id);
                f.keyboard->destination()->editor->editKeyboardMessageButtonTapped();
                f.keyboard->destination()->editor->destination()->model->setIsLearning(true);
            },
            [](RemoteControlConfigurationWindow& w) -> QDialog* {
                auto* sheet = w.content()->keyboardPage()->editorSheet();
                auto* editor = sheet ? dynamic_cast<BindingEditorView*>(sheet->content()) : nullptr;
                return editor ? editor->triggerSheet() : nullptr;
            });
    });
    ok &= PicturePair::write(folder + "/remote-midi-trigger-editor.png", [](Tavrin::Appearance a) {
        return windowPicture(
            a,
            [](Fixture& f, RemoteControlConfigurationWindow& w) {
                w.content()->setSelection(ConfigureRemoteControlsView::Selection::midi);
                f.midi->openEditor(f.midi->channelGroups()[1].bindings[1].id);
                f.midi->destination()->editor->editMIDIMessageButtonTapped();
            },
            [](RemoteControlConfigurationWindow& w) -> QDialog* {
                auto* sheet = w.content()->midiPage()->editorSheet();
                auto* editor = sheet ? dynamic_cast<BindingEditorView*>(sheet->content()) : nullptr;
                return editor ? editor->triggerSheet() : nullptr;
            });
    });
    ok &= PicturePair::write(folder + "/remote-midi-learn.png", [](Tavrin::Appearance a) {
        return learnPicture(a, [](MIDIMessageStream& stream) {
            for (const auto& m : {MIDIMessage::noteOn(1, 5, 100), MIDIMessage::noteOn(2, 125, 90),
                                  MIDIMessage::controlChange(1, 74, 64), MIDIMessage::programChange(16, 12),
                                  MIDIMessage::startSequence(), MIDIMessage::noteOff(3, 60, 0)})
                stream.yield(m);
        });
    });
    // Without a MIDI system the messages' stream ends at once, as the provider ends it.
    ok &= PicturePair::write(folder + "/remote-midi-learn-no-midi-system.png", [](Tavrin::Appearance a) {
        return learnPicture(a, [](MIDIMessageStream& stream) {
            stream.finish(makeError(CoreMIDIMessageProviderError::failedToCreateInputPort)
                              .causedBy(makeError(CoreMIDIMessageProviderError::failedToCreateClient)));
        });
    });
    return ok ? 0 : 1;
}
