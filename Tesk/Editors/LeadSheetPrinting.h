#pragma once

// Printing a song as a lead sheet: its sections, each a run of numbered bars of
// chord names, boxes or small keyboards as the document shows chords, under a
// heading of the song's title, artist and album, with the vocabulary of the
// diagrams used. A print job is made from the document; the print dialog shows
// the accessory (heading and vocabulary on or off, title and subheadings) as an
// options tab, and a PDF can be written without a dialog.
//
// Main thread.

#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Error.h"
#include "Tesk/Document/TeskDocumentViewSettings.h"
#include "Tesk/Editors/Core/ChordPlacement.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSongStructureStorage.h"
#include "ZOLTChordDrawing/LeadSheetPrintView.h"

class QCheckBox;
class QLineEdit;
class TeskDocument;

namespace TeskEditors {

// What the lead sheet reads of a document.
struct LeadSheetSource {
    std::shared_ptr<TeskSongStructureStorage> songStructureStorage;
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage;
    std::shared_ptr<TeskChordManager> chordManager;
    std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettingsControl;
    // With song information, its title, artist and album ("" for a missing one)
    // replace the settings' title and subheadings.
    struct SongInformation {
        std::optional<std::string> title, artist, album;
    };
    std::optional<SongInformation> songInformation;
    // The paper and margins.
    ZOLTChordDrawing::PrintInfo printInfo;

    // The parts of a document; its chord manager is the caller's.
    static LeadSheetSource fromDocument(const std::shared_ptr<TeskDocument>& document,
                                        std::shared_ptr<TeskChordManager> chordManager);
};

// The print panel's accessory: two switches and three texts that read and write
// the print settings it represents.
class TeskLeadSheetPrintAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit TeskLeadSheetPrintAccessoryViewController(QWidget* parent = nullptr);

    // The settings shown; none shows everything off and empty, and edits do nothing.
    ZOLTChordDrawing::PrintInfo* representedObject() const { return printInfo_; }
    void setRepresentedObject(ZOLTChordDrawing::PrintInfo* printInfo);

    bool includeVocabulary() const;
    void setIncludeVocabulary(bool value);
    bool includeHeading() const;
    void setIncludeHeading(bool value);
    std::string sheetTitle() const;
    void setSheetTitle(const std::string& value);
    std::string subheading1() const;
    void setSubheading1(const std::string& value);
    std::string subheading2() const;
    void setSubheading2(const std::string& value);

    // ("Chord Vocabulary", "On"/"Off"), ("Header", "On"/"Off"), localized.
    std::vector<std::pair<std::string, std::string>> localizedSummaryItems() const;

Q_SIGNALS:
    // A value that shows in the printout changed.
    void previewChanged();

private:
    void refresh();
    ZOLTChordDrawing::PrintInfo* printInfo_ = nullptr;
    QCheckBox* heading_;
    QCheckBox* vocabulary_;
    QLineEdit* title_;
    QLineEdit* subheading1_;
    QLineEdit* subheading2_;
};

// One printing of a lead sheet: the view, the operation with its settings and
// the accessory over them.
class LeadSheetPrintJob {
public:
    static constexpr double kContentScale = 0.65;

    // The settings start from `settings` (keys of PrintInfoAttributeKey); the
    // song information, heading and vocabulary on and the document's hand then
    // replace theirs.
    LeadSheetPrintJob(const LeadSheetSource& source,
                      const std::map<std::string, ZOLTChordDrawing::PrintInfo::Value>& settings = {},
                      const PlacementReport& report = reportInDebugLog);
    ~LeadSheetPrintJob();

    ZOLTChordDrawing::PrintInfo& printInfo() { return operation_->printInfo(); }
    TeskLeadSheetPrintAccessoryViewController& accessory() { return *accessory_; }
    const std::vector<ZOLTChordDrawing::RawLeadSheet::Section>& sections() const { return sections_; }

    Platform::Status writePDF(const std::filesystem::path& path) { return operation_->writePDF(path); }
    // Shows the print dialog with the accessory as a tab and prints when the user accepts.
    Platform::Status runPrintPanel(QWidget* parent);

private:
    std::vector<ZOLTChordDrawing::RawLeadSheet::Section> sections_;
    std::unique_ptr<ZOLTChordDrawing::LeadSheetPrintView> view_;
    std::unique_ptr<ZOLTChordDrawing::PrintOperation> operation_;
    std::unique_ptr<TeskLeadSheetPrintAccessoryViewController> accessory_;
};

}  // namespace TeskEditors
