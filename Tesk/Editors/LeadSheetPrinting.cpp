/*
 * Turns a song's stored entries into a printable lead sheet and lets the user adjust the print
 * settings first. The source gathers what is read from the document; the job builds sections from
 * it, then a view over them, then an operation that owns the settings. The accessory widget edits
 * those same settings through a plain pointer. An edit runs from control to setter to settings,
 * returns through refresh and ends in previewChanged. The print panel borrows the accessory for
 * the time of the dialog and then prints with the settings as they stand.
 */
#include "Tesk/Editors/LeadSheetPrinting.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>

#include "Platform/Bundle.h"
#include "Tesk/Document/TeskDocument.h"

namespace TeskEditors {

using ZOLTChordDrawing::PrintInfo;
using ZOLTChordDrawing::PrintInfoAttributeKey;

namespace {

// The English wording is itself the lookup key, so rewording a label here also means changing its
// key in the localized strings.
std::string accessoryString(const char* key) {
    return Platform::Bundle("TeskEditors").localizedString(key, "LeadSheetPrintAccessory");
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The document must not be null. The print settings keep their defaults here; a caller who wants
// other paper or margins sets them on the result.
LeadSheetSource LeadSheetSource::fromDocument(const std::shared_ptr<TeskDocument>& document,
                                              std::shared_ptr<TeskChordManager> chordManager) {
    LeadSheetSource source;
    source.songStructureStorage = document->songStructureStorage();
    source.noteEntryStorage = document->noteEntryStorage();
    source.chordManager = std::move(chordManager);
    // Points at a member of the document while sharing ownership of the document itself, so the
    // control cannot dangle while the source exists.
    source.noteDisplaySettingsControl =
        std::shared_ptr<TeskNoteDisplaySettingsControl>(document, &document->noteDisplaySettingsControl());
    // Without metadata the song information stays unset, and the job then leaves the title and
    // subheadings of its settings alone.
    if (auto metadata = document->metadata())
        source.songInformation = SongInformation{metadata->title, metadata->artist, metadata->album};
    return source;
}

// ---- accessory ----

TeskLeadSheetPrintAccessoryViewController::TeskLeadSheetPrintAccessoryViewController(QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(qs(accessoryString("Lead Sheet")));
    auto* form = new QFormLayout(this);
    heading_ = new QCheckBox(qs(accessoryString("Print Header")), this);
    vocabulary_ = new QCheckBox(qs(accessoryString("Print Chord Vocabulary")), this);
    title_ = new QLineEdit(this);
    subheading1_ = new QLineEdit(this);
    subheading2_ = new QLineEdit(this);
    form->addRow(heading_);
    form->addRow(qs(accessoryString("Title:")), title_);
    form->addRow(qs(accessoryString("Subheading 1:")), subheading1_);
    form->addRow(qs(accessoryString("Subheading 2:")), subheading2_);
    form->addRow(vocabulary_);
    // The toggled signal also fires when code changes a box, which is why refresh blocks signals;
    // textEdited below fires for the user's typing only, not for setText.
    connect(heading_, &QCheckBox::toggled, this, [this](bool on) { setIncludeHeading(on); });
    connect(vocabulary_, &QCheckBox::toggled, this, [this](bool on) { setIncludeVocabulary(on); });
    connect(title_, &QLineEdit::textEdited, this, [this](const QString& t) { setSheetTitle(t.toStdString()); });
    connect(subheading1_, &QLineEdit::textEdited, this, [this](const QString& t) { setSubheading1(t.toStdString()); });
    connect(subheading2_, &QLineEdit::textEdited, this, [this](const QString& t) { setSubheading2(t.toStdString()); });
    refresh();
}

void TeskLeadSheetPrintAccessoryViewController::setRepresentedObject(PrintInfo* printInfo) {
    // The settings are not owned: they must outlive this widget or be replaced with null before
    // they go.
    printInfo_ = printInfo;
    refresh();
    Q_EMIT previewChanged();
}

void TeskLeadSheetPrintAccessoryViewController::refresh() {
    // Without the blockers, setting a box would call its setter, which calls refresh again and
    // announces a change nobody made.
    const QSignalBlocker a(heading_), b(vocabulary_), c(title_), d(subheading1_), e(subheading2_);
    heading_->setChecked(includeHeading());
    vocabulary_->setChecked(includeVocabulary());
    // Each keystroke comes back here through the setter. setText would move the cursor to the end,
    // so a field is rewritten only when it differs: after an "x" typed inside "Blues", field and
    // settings both hold "Blxues" and the cursor stays put.
    if (title_->text().toStdString() != sheetTitle()) title_->setText(qs(sheetTitle()));
    if (subheading1_->text().toStdString() != subheading1()) subheading1_->setText(qs(subheading1()));
    if (subheading2_->text().toStdString() != subheading2()) subheading2_->setText(qs(subheading2()));
    // The list type is spelled out because check boxes and line edits have different pointer
    // types, from which no common type is deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{heading_, vocabulary_, title_, subheading1_, subheading2_})
        w->setEnabled(printInfo_ != nullptr);
}

// Defines a getter and setter over one key of the settings. The getter falls back to the default
// both without settings and for an unset key. The setter stores first, so that refresh reads the
// new value, and announces a change even if the value is the same.
#define ACCESSORY_PROPERTY(Getter, Setter, Type, Key, Default)                        \
    Type TeskLeadSheetPrintAccessoryViewController::Getter() const {                  \
        if (!printInfo_) return Default;                                              \
        return printInfo_->get<Type>(PrintInfoAttributeKey::Key()).value_or(Default); \
    }                                                                                 \
    void TeskLeadSheetPrintAccessoryViewController::Setter(Type value) {              \
        if (!printInfo_) return;                                                      \
        printInfo_->set<Type>(PrintInfoAttributeKey::Key(), std::move(value));        \
        refresh();                                                                    \
        Q_EMIT previewChanged();                                                      \
    }

// The heading property is stored under the key named includeHeader. The text properties further
// down work alike, with an empty string as fallback.
ACCESSORY_PROPERTY(includeVocabulary, setIncludeVocabulary, bool, includeVocabulary, false)
ACCESSORY_PROPERTY(includeHeading, setIncludeHeading, bool, includeHeader, false)
#undef ACCESSORY_PROPERTY

#define ACCESSORY_TEXT(Getter, Setter, Key)                                                        \
    std::string TeskLeadSheetPrintAccessoryViewController::Getter() const {                        \
        if (!printInfo_) return {};                                                                \
        return printInfo_->get<std::string>(PrintInfoAttributeKey::Key()).value_or(std::string()); \
    }                                                                                              \
    void TeskLeadSheetPrintAccessoryViewController::Setter(const std::string& value) {             \
        if (!printInfo_) return;                                                                   \
        printInfo_->set<std::string>(PrintInfoAttributeKey::Key(), value);                         \
        refresh();                                                                                 \
        Q_EMIT previewChanged();                                                                   \
    }

ACCESSORY_TEXT(sheetTitle, setSheetTitle, title)
ACCESSORY_TEXT(subheading1, setSubheading1, subheading1)
ACCESSORY_TEXT(subheading2, setSubheading2, subheading2)
#undef ACCESSORY_TEXT

std::vector<std::pair<std::string, std::string>> TeskLeadSheetPrintAccessoryViewController::localizedSummaryItems()
    const {
    auto onOff = [](bool on) { return accessoryString(on ? "On" : "Off"); };
    return {{accessoryString("Chord Vocabulary"), onOff(includeVocabulary())},
            {accessoryString("Header"), onOff(includeHeading())}};
}

// ---- the job ----

LeadSheetPrintJob::LeadSheetPrintJob(const LeadSheetSource& source,
                                     const std::map<std::string, PrintInfo::Value>& settings,
                                     const PlacementReport& report) {
    // The four shared pointers of the source must be set, as this constructor dereferences them.
    const auto& control = *source.noteDisplaySettingsControl;
    const ChordDisplaySettings display{control.chordsDisplay(), control.leftHandedChords()};
    // The sections are computed once, here; a song edited afterwards needs a new job to print its
    // changes.
    sections_ = leadSheetSections(source.songStructureStorage->sectionEntries(),
                                  source.noteEntryStorage->beatEntriesFilteredByTimeSignature(),
                                  source.noteEntryStorage->chordEntries(), *source.chordManager, display, report);
    view_ = std::make_unique<ZOLTChordDrawing::LeadSheetPrintView>(sections_, kContentScale);
    // Works on a copy, so the source can serve further jobs. Later writes win: the caller's
    // settings, then the song information, then the three flags.
    PrintInfo info = source.printInfo;
    for (const auto& [key, value] : settings) info.dictionary()[key] = value;
    if (source.songInformation) {
        info.set<std::string>(PrintInfoAttributeKey::title(), source.songInformation->title.value_or(""));
        info.set<std::string>(PrintInfoAttributeKey::subheading1(), source.songInformation->artist.value_or(""));
        info.set<std::string>(PrintInfoAttributeKey::subheading2(), source.songInformation->album.value_or(""));
    }
    // A caller's includeHeader of false is overwritten here; to print without a heading, change it
    // through printInfo() or the accessory after construction.
    info.set<bool>(PrintInfoAttributeKey::includeHeader(), true);
    info.set<bool>(PrintInfoAttributeKey::includeVocabulary(), true);
    info.set<bool>(PrintInfoAttributeKey::leftHanded(), control.leftHandedChords());
    operation_ = std::make_unique<ZOLTChordDrawing::PrintOperation>(*view_, std::move(info));
    accessory_ = std::make_unique<TeskLeadSheetPrintAccessoryViewController>();
    // The accessory gets the operation's own settings, not the local copy moved away above, so its
    // edits reach the printout.
    accessory_->setRepresentedObject(&operation_->printInfo());
}

// Members go in reverse order of declaration: the accessory before the operation whose settings it
// points to, and the operation before the view it was given.
LeadSheetPrintJob::~LeadSheetPrintJob() = default;

Platform::Status LeadSheetPrintJob::runPrintPanel(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    // Showing the tab makes the dialog's widgets its parent. It has to be detached before the
    // dialog is destroyed, or both the dialog and accessory_ would delete it.
    dialog.setOptionTabs({accessory_.get()});
    const int answer = dialog.exec();
    // The dialog hands the tab back; the job keeps it.
    accessory_->setParent(nullptr);
    // Cancelling counts as no error. Edits made in the tab were already written to the settings
    // and remain for the next run.
    if (answer != QDialog::Accepted) return {};
    return operation_->run(printer);
}

}  // namespace TeskEditors
