/*
 * Turns two situations, a song window closing and a failed autosave, into message boxes whose
 * outcome reaches the caller through a callback. The two public functions settle the wording,
 * button titles and object names; ask() builds the box, shows it without blocking and maps the
 * clicked button to an UnsavedSongChoice. The object name given to the box is also how a repeated
 * close request finds the question still open on that window.
 */
#include "UnsavedSongQuestions.h"

#include <QMessageBox>
#include <QPushButton>

#include <cerrno>
#include <cstring>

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
    // Being a child of the window lets findChild reach the box later; without a window the title
    // names the application instead.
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
    // Return chooses saving and Escape cancels, so neither key gives up the changes.
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Whatever is neither the save nor the discard button, a null clickedButton() included, counts
    // as cancel.
    QObject::connect(box, &QMessageBox::finished, box, [box, save, discard, answer = std::move(answer)](int) {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == save ? UnsavedSongChoice::save
                               : clicked == discard ? UnsavedSongChoice::discard : UnsavedSongChoice::cancel);
    });
    // Returns at once, so the callback runs after ask() has returned; the box deletes itself once
    // closed.
    box->open();
}

}  // namespace

void askBeforeClosingSong(QWidget* window, const QString& songName, std::function<void(UnsavedSongChoice)> answer) {
    // A second close while the first is asked about waits for that answer.
    if (window) {
        // The later call's callback is dropped without being called. With no window there is
        // nothing to search, so each call asks.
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

void askWhenSongCannotBeAutosaved(QWidget* window, const QString& songName, const QString& place,
                                  const Platform::Error& error, std::function<void(UnsavedSongChoice)> answer) {
    // What the system said, at the place the song is autosaved: the errors on
    // the way name the files the autosave writes, which the user never named,
    // and their suggestions give advice the question gives once below.
    const Platform::Error* cause = &error;
    while (cause->underlyingError && cause->domain != Platform::POSIXErrorDomain) cause = cause->underlyingError.get();
    const bool fromTheSystem = cause->domain == Platform::POSIXErrorDomain;
    // Zero matches neither disk-full code, so an error without a POSIX cause gets the general
    // advice.
    const int code = fromTheSystem ? int(cause->code) : 0;
    // Both values go into one arg() call, so a folder name containing “%2” is not itself replaced.
    // Without a POSIX cause, the outermost error's description is shown.
    const QString reason =
        fromTheSystem ? localized("Tesk couldn’t write in “%1”: %2.").arg(place, QString::fromLocal8Bit(std::strerror(code)))
                      : QString::fromStdString(error.localizedDescription);
    const bool diskFull = code == ENOSPC || code == EDQUOT;
    const QString advice =
        diskFull ? localized("Make room on the disk and quit again, save it in another place, or quit anyway and lose "
                             "the changes that could not be written.")
                 : localized("Save it in another place, or quit anyway and lose the changes that could not be written.");
    ask(window, "autosaveFailedQuestion", localized("The song “%1” couldn’t be autosaved.").arg(songName),
        reason + "\n\n" + advice, {"Save As…", "saveAsButton"}, {"Quit Anyway", "quitAnywayButton"}, std::move(answer));
}
