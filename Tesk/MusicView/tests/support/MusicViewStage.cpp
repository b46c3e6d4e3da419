/*
 * Hands a rendered spectrogram, playback and note storage to a music view controller and shows the
 * controller's view as a child that takes the widget's full size at each resize.
 */
#include "support/MusicViewStage.h"

#include <QResizeEvent>

namespace MusicViewTests {

using namespace TeskMusicView;

MusicViewStage::MusicViewStage(std::shared_ptr<ZOLTMIR::Spectrogram> spectrogram,
                               std::shared_ptr<TeskAudio::TeskPlaybackController> playback, int notationHeight,
                               std::shared_ptr<TeskNoteEntryStorage> storage, QWidget* parent)
    : QWidget(parent), controller_(std::make_unique<ZOLTSpectrogramViewController>()) {
    controller_->view()->setParent(this);
    controller_->updateNotationDisplay(notationHeight > 0 ? 1 : 0, false);
    ZOLTSpectrogramViewController::Song song;
    song.spectrogram = std::move(spectrogram);
    song.playback = std::move(playback);
    song.noteEntryStorage = storage ? std::move(storage) : std::make_shared<TeskNoteEntryStorage>();
    controller_->setSong(std::move(song));
    controller_->displayTranscribeViewMode();
}

// Detaching leaves the controller as the view's sole owner: controller_ is destroyed after this
// body but before the QWidget base, which deletes whatever children it still has.
MusicViewStage::~MusicViewStage() {
    // The controller deletes its view.
    controller_->view()->setParent(nullptr);
}

void MusicViewStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    controller_->view()->setGeometry(rect());
}

}  // namespace MusicViewTests
