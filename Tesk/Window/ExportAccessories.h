#pragma once

// The accessories of the export save panels (non-native file dialogs, so the
// accessory can sit inside): the audio format with the tags check box, and
// what a MIDI file holds with its timing. Both remember their choices in the
// user defaults through the models of Core/ExportChoices.h.

#include <QFileDialog>
#include <QWidget>

#include <memory>

#include "Tesk/Window/Core/ExportChoices.h"

class QCheckBox;
class QComboBox;

namespace TeskWindow {

// A save panel that takes an accessory below its fields.
QFileDialog* makeSavePanel(QWidget* parent, const QString& title);
void setSavePanelAccessory(QFileDialog& panel, QWidget* accessory);
// Only the extension allowed; the name's extension follows.
void setAllowedExtension(QFileDialog& panel, const QString& extension, const QString& description);

class TeskAudioExportFormatViewController : public QWidget {
public:
    explicit TeskAudioExportFormatViewController(std::shared_ptr<Platform::UserDefaults> defaults,
                                                 QWidget* parent = nullptr);
    void setSavePanel(QFileDialog* panel);

    QString exportExtension() const;
    std::int64_t documentExportFormat() const { return choice_.selectedIndex(); }
    void setDocumentExportFormat(std::int64_t index);
    bool exportFileTypeCanIncludeTags() const { return choice_.exportFileTypeCanIncludeTags(); }
    bool includeTagsInExport() const { return choice_.includeTagsInExport(); }

    QComboBox* formatPopUp() const { return format_; }
    QCheckBox* includeTagsCheckbox() const { return tags_; }

private:
    void formatPopUpChanged(int index);
    void refreshExportTagsVisibility();

    AudioExportFormatChoice choice_;
    QComboBox* format_;
    QCheckBox* tags_;
    QFileDialog* panel_ = nullptr;
};

class TeskMIDIExportOptionViewController : public QWidget {
public:
    // Puts itself into the panel as its accessory and allows MIDI files only.
    TeskMIDIExportOptionViewController(std::shared_ptr<Platform::UserDefaults> defaults, QFileDialog* panel,
                                       bool hasChords, bool hasNotes, bool hasBeats);
    nlohmann::json saveOptions() const { return choice_.saveOptions(); }
    QComboBox* optionPopup() const { return option_; }
    QComboBox* timingPopup() const { return timing_; }

private:
    MIDIExportOptionChoice choice_;
    QComboBox* option_;
    QComboBox* timing_;
};

}  // namespace TeskWindow
