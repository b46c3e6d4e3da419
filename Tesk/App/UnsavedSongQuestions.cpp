#include "UnsavedSongQuestions.h"

#include <QMessageBox>
#include <QPushButton>

#include "Tavrin/Resources.h"

namespace {

QString localized(const char* key) { return Tavrin::localizedQString("TeskApp", key); }

// A button's title and the object name tests and the automation click.
struct Button {
    const char* title;
    const char* name;
};

void ask(QWidget* window, const char* name, const QString& text, const QString& informative, Button saving,
         Button discarding, std::function<void(UnsavedSongChoice)> answer) {
    auto* box = new QMessageBox(QMessageBox::Warning, window ? QString() : QStringLiteral("Tesk"), text,
                                QMessageBox::NoButton, window);
    box->setObjectName(name);
    box->setInformativeText(informative);
    QPushButton* save = box->addButton(localized(saving.title), QMessageBox::AcceptRole);
    save->setObjectName(saving.name);
    QPushButton* discard = box->addButton(localized(discarding.title), QMessageBox::DestructiveRole);
    discard->setObjectName(discarding.name);
    QPushButton* cancel = box->addButton(localized("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName("cancelButton");
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, save, discard, answer = std::move(answer)](int) {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == save ? UnsavedSongChoice::save
                               : clicked == discard ? UnsavedSongChoice::discard : UnsavedSongChoice::cancel);
    });
    box->open();
}

}  // namespace

void askBeforeClosingSong(QWidget* window, const QString& songName, std::function<void(UnsavedSongChoice)> answer) {
    // A second close while the first is asked about waits for that answer.
    if (window) {
        if (auto* asking = window->findChild<QMessageBox*>("closeSongQuestion"); asking && asking->isVisible()) {
            asking->raise();
            return;
        }
    }
    ask(window, "closeSongQuestion", localized("Do you want to save the song “%1” before closing it?").arg(songName),
        localized("If you close it without saving, its chords, markers, regions and settings are lost. The "
                  "recording itself stays as it is."),
        {"Save…", "saveButton"}, {"Close Without Saving", "closeWithoutSavingButton"}, std::move(answer));
}

void askWhenSongCannotBeAutosaved(QWidget* window, const QString& songName, const Platform::Error& error,
                                  std::function<void(UnsavedSongChoice)> answer) {
    QString reason = QString::fromStdString(error.localizedDescription);
    if (!error.recoverySuggestion.empty()) {
        reason += " " + QString::fromStdString(error.recoverySuggestion);
    } else if (error.underlyingError) {
        // What the system said names the place ("…/Autosave Information: Not a directory").
        const Platform::Error* cause = error.underlyingError.get();
        while (cause->underlyingError) cause = cause->underlyingError.get();
        reason += "\n" + QString::fromStdString(cause->localizedDescription);
    }
    ask(window, "autosaveFailedQuestion", localized("The song “%1” couldn’t be autosaved.").arg(songName),
        reason + "\n\n" + localized("Save it in another place, or quit anyway and lose the changes that could not be written."),
        {"Save As…", "saveAsButton"}, {"Quit Anyway", "quitAnywayButton"}, std::move(answer));
}
