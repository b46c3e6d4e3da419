/*
 * Sets up Qt's save dialog and the option forms that sit inside it. Both forms load their stored
 * choice into the controls first and connect the signals afterwards, so filling in a control isn't
 * taken for a choice by the user. From then on a change goes from the control to the choice
 * object, and for audio on to the dialog's filter and file name.
 */
#include "Tesk/Window/ExportAccessories.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QStandardItemModel>

#include "Tavrin/Views.h"

namespace TeskWindow {

QFileDialog* makeSavePanel(QWidget* parent, const QString& title) {
    auto* panel = new QFileDialog(parent, title);
    // The two helpers below need Qt's own dialog: they reach into its layout and its name field,
    // which a native one doesn't offer.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setWindowModality(Qt::WindowModal);
    // The dialog outlives its closing, so the chosen file and the accessory's options can still be
    // read. Without a parent, the caller has to delete it.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    Tavrin::fitFileDialogColumns(*panel);
    return panel;
}

void setSavePanelAccessory(QFileDialog& panel, QWidget* accessory) {
    auto* grid = qobject_cast<QGridLayout*>(panel.layout());
    if (!grid) return;
    // Rows count from 0, so rowCount() is the first free one: with rows 0 to 3 the accessory goes
    // into row 4, across all columns. Adding it makes it a child of the dialog, which then owns
    // it.
    grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
}

void setAllowedExtension(QFileDialog& panel, const QString& extension, const QString& description) {
    panel.setNameFilter(description + " (*." + extension + ")");
    panel.setDefaultSuffix(extension);
    // The name in the field takes the new extension.
    if (auto* field = panel.findChild<QLineEdit*>("fileNameEdit")) {
        QString name = field->text();
        // An empty name stays empty; otherwise it would turn into a bare ".mid".
        if (!name.isEmpty()) {
            const QFileInfo info(name);
            const QString suffix = info.suffix().toLower();
            static const QStringList known = {"m4a", "aiff", "aif", "wav", "mid", "midi"};
            // Only a known extension is replaced, along with its dot: "Song.WAV" loses 4
            // characters and becomes "Song.m4a". In "Song v1.2" the "2" is part of the name, so
            // the result is "Song v1.2.m4a".
            if (known.contains(suffix)) name.chop(suffix.size() + 1);
            field->setText(name + "." + extension);
        }
    }
}

TeskAudioExportFormatViewController::TeskAudioExportFormatViewController(
    std::shared_ptr<Platform::UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), choice_(std::move(defaults)), format_(new QComboBox), tags_(new QCheckBox(tr("Include Tags"))) {
    setObjectName("TeskAudioExportFormatViewController");
    format_->setObjectName("exportFormat");
    tags_->setObjectName("exportTags");
    // Rows follow the order of the supported types, so a row number doubles as the index the
    // choice object works with.
    for (const auto& type : AudioExportFormatChoice::supportedContentTypes())
        format_->addItem(QString::fromStdString(type.name));
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 6, 0, 0);
    form->addRow(tr("Format:"), format_);
    form->addRow(QString(), tags_);
    tags_->setToolTip(tr("Writes the song's artist, album, year and artwork into the file."));

    choice_.load();
    format_->setCurrentIndex(int(choice_.selectedIndex()));
    refreshExportTagsVisibility();
    tags_->setChecked(choice_.tagsChecked());
    connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) { formatPopUpChanged(index); });
    connect(tags_, &QCheckBox::toggled, this, [this](bool on) { choice_.setTagsChecked(on); });
}

void TeskAudioExportFormatViewController::setSavePanel(QFileDialog* panel) {
    // Null detaches the form, and later format changes then leave the dialog alone.
    panel_ = panel;
    if (panel_) {
        setSavePanelAccessory(*panel_, this);
        setAllowedExtension(*panel_, exportExtension(), format_->currentText());
    }
}

QString TeskAudioExportFormatViewController::exportExtension() const {
    return QString::fromStdString(choice_.exportContentType().extension);
}

void TeskAudioExportFormatViewController::setDocumentExportFormat(std::int64_t index) {
    choice_.setDocumentExportFormat(index);
    // Without the blocker, setCurrentIndex would run formatPopUpChanged and select the format a
    // second time, as if the user had picked it.
    const QSignalBlocker block(format_);
    format_->setCurrentIndex(int(index));
    refreshExportTagsVisibility();
}

void TeskAudioExportFormatViewController::formatPopUpChanged(int index) {
    // The choice must change first: the extension and the visibility of the tags box are both read
    // from it.
    choice_.selectFormat(index);
    if (panel_) setAllowedExtension(*panel_, exportExtension(), format_->currentText());
    refreshExportTagsVisibility();
}

void TeskAudioExportFormatViewController::refreshExportTagsVisibility() {
    // The box is hidden, not unticked, so its tick is still there when the user returns to a
    // format that takes tags.
    tags_->setVisible(choice_.exportFileTypeCanIncludeTags());
}

TeskMIDIExportOptionViewController::TeskMIDIExportOptionViewController(std::shared_ptr<Platform::UserDefaults> defaults,
                                                                       QFileDialog* panel, bool hasChords, bool hasNotes,
                                                                       bool hasBeats)
    : QWidget(panel), choice_(std::move(defaults), hasChords, hasNotes, hasBeats), option_(new QComboBox),
      timing_(new QComboBox) {
    setObjectName("TeskMIDIExportOptionViewController");
    option_->setObjectName("midiExportContent");
    timing_->setObjectName("midiExportTiming");
    option_->addItems({tr("Chords"), tr("Notes"), tr("Notes and Chords")});
    // Each row carries its tag as item data, and the code below goes through the tag, not the row
    // number. The content rows above have no such data; their order is the content index.
    timing_->addItem(tr("Seconds (no tempo)"), 0);
    timing_->addItem(tr("Follow the Song's Tempo"), 1);
    timing_->addItem(tr("One Fixed Tempo"), 2);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 6, 0, 0);
    form->addRow(tr("Export:"), option_);
    form->addRow(tr("Timing:"), timing_);

    choice_.load();
    option_->setCurrentIndex(int(choice_.contentIndex()));
    option_->setEnabled(choice_.contentChoosable());
    // Single rows can be disabled only through the item model, which a QComboBox has by default.
    if (auto* model = qobject_cast<QStandardItemModel*>(timing_->model()))
        for (int row = 0; row < timing_->count(); ++row)
            if (auto* item = model->item(row)) item->setEnabled(choice_.timingTagEnabled(timing_->itemData(row).toInt()));
    // findData turns the stored tag back into its row.
    timing_->setCurrentIndex(timing_->findData(int(choice_.timingTag())));
    connect(option_, &QComboBox::currentIndexChanged, this, [this](int index) { choice_.selectContent(index); });
    connect(timing_, &QComboBox::currentIndexChanged, this,
            [this](int index) { choice_.selectTiming(timing_->itemData(index).toInt()); });
    // The dialog is optional; without one the form still works as a plain widget.
    if (panel) {
        setAllowedExtension(*panel, "mid", tr("Standard MIDI File"));
        setSavePanelAccessory(*panel, this);
    }
}

}  // namespace TeskWindow
