/*
 * Runs the window that waits for a song, from a drag entering to a file being handed to the
 * document. The drop view validates the drag on entry and keeps the verdict until the drop or exit
 * uses it up. Its delegate calls push and pop view states, and the state in front sets the text,
 * images and pulse through showState. An accepted path comes back from the event loop to the
 * window controller, which opens it as a document or starts processing it; a failure there returns
 * the view to idle.
 */
#include "TeskDragSongHereWindowController.h"

#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <limits>

#include "ErrorSheet.h"
#include "Tavrin/Resources.h"
#include "TeskSupportedFiles.h"

namespace {
const std::string kBundle = "TeskApp";
QString localized(const char* key) { return Tavrin::localizedQString(kBundle, key); }
constexpr QSize iconSize(200, 160);
constexpr QSize documentSize(60, 75);
}  // namespace

// ---------------------------------------------------------------------------
// States

void IdleViewState::apply() {
    viewController_->showState(localized("Drag Song Here"), "DropAreaNormal", true, nullptr, false, 1.0, false);
}

void DragInProgressViewState::apply() {
    // Keeps the icon as it was, shown or hidden. isVisibleTo asks about the label relative to this
    // view, so the answer does not turn false merely because the window is not on screen yet.
    viewController_->showState(localized("Drop Song Here"), "DropIcon", viewController_->iconImageView()->isVisibleTo(viewController_),
                               "DropDocument", true, 0.3, false);
}

void SuccessfulDropViewState::apply() {
    viewController_->showState(localized("Building Project…"), "DropIcon", true, "DropDocument", true, 1.0, true);
}

// ---------------------------------------------------------------------------
// Drop target

TeskDraggableContentView::TeskDraggableContentView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    presentError_ = [this](const Platform::Error& error) { presentErrorSheet(window(), error); };
}

DragPasteboard TeskDraggableContentView::pasteboard(const QMimeData& mime) {
    DragPasteboard pasteboard;
    for (const auto& type : ZOLTMusicMetadataPasteboardReader::pasteboardTypes()) {
        QString format = QString::fromStdString(type);
        if (mime.hasFormat(format)) {
            QByteArray bytes = mime.data(format);
            pasteboard.dataByType[type] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
    }
    // Any URL sets the flag, but only local files enter the list: a dragged web link gives
    // hasFileURLType true with fileURLs empty.
    if (mime.hasUrls()) {
        pasteboard.hasFileURLType = true;
        for (const QUrl& url : mime.urls())
            if (url.isLocalFile()) pasteboard.fileURLs.emplace_back(url.toLocalFile().toStdString());
    }
    return pasteboard;
}

std::uint32_t TeskDraggableContentView::operationMask(Qt::DropActions actions) {
    std::uint32_t mask = 0;
    if (actions & Qt::CopyAction) mask |= SongDragValidator::copyOperation;
    if (actions & Qt::LinkAction) mask |= 2;
    if (actions & Qt::MoveAction) mask |= 16;
    return mask;
}

void TeskDraggableContentView::dragEntered(const QMimeData& mime, Qt::DropActions possibleActions) {
    dragValidation_ = SongDragValidator::validateWithPasteboard(pasteboard(mime), operationMask(possibleActions));
    if (delegate_.dragDidEnter) delegate_.dragDidEnter();
}

void TeskDraggableContentView::performDrop() {
    // The verdict is taken out and cleared before handlers run, so a second drop without a new
    // entry does nothing. An error is looked at before the URL, and a verdict with neither just
    // ends the drag.
    auto validation = dragValidation_;
    dragValidation_.reset();
    if (!validation) return;
    if (auto error = validation->error()) {
        presentError_(*error);
        if (delegate_.dragDidExit) delegate_.dragDidExit();
    } else if (validation->url()) {
        if (delegate_.didAcceptDrag) delegate_.didAcceptDrag();
        // The path is copied into the timer's callback because the verdict ends with this
        // function. Having this view as its context, the timer does not fire once the view is
        // destroyed.
        std::filesystem::path url = *validation->url();
        // Handed over from the event loop, not inside the drop.
        QTimer::singleShot(1, this, [this, url] {
            if (onFileDragged_) onFileDragged_(url);
        });
    } else if (delegate_.dragDidExit) {
        delegate_.dragDidExit();
    }
}

void TeskDraggableContentView::dragExited() {
    dragValidation_.reset();
    if (delegate_.dragDidExit) delegate_.dragDidExit();
}

void TeskDraggableContentView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    bool offered = mime->hasUrls();
    for (const auto& type : ZOLTMusicMetadataPasteboardReader::pasteboardTypes())
        offered = offered || mime->hasFormat(QString::fromStdString(type));
    // Plain text and the like are not taken at all.
    if (!offered) {
        event->ignore();
        return;
    }
    // The verdict does not affect acceptance: a drag of an unusable file is accepted too, because
    // a refused entry would bring no drop and performDrop could not report the reason.
    dragEntered(*mime, event->possibleActions());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TeskDraggableContentView::dragLeaveEvent(QDragLeaveEvent* event) {
    dragExited();
    event->accept();
}

void TeskDraggableContentView::dropEvent(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    performDrop();
}

// ---------------------------------------------------------------------------
// View controller

DragSongHereViewController::DragSongHereViewController(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new TeskDraggableContentView(this);
    outer->addWidget(content_);

    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);
    layout->addStretch(1);

    // The document image rests on the drop area's picture.
    auto* stack = new QWidget(content_);
    stack->setFixedSize(iconSize);
    iconImage_ = new QLabel(stack);
    iconImage_->setGeometry(QRect(QPoint(0, 0), iconSize));
    statusImage_ = new QLabel(stack);
    // Centres the document in the icon area: (200 - 60) / 2 = 70 across and (160 - 75) / 2 = 42
    // down, in whole pixels.
    statusImage_->setGeometry(QRect(QPoint((iconSize.width() - documentSize.width()) / 2,
                                           (iconSize.height() - documentSize.height()) / 2),
                                    documentSize));
    // setStatusOpacity casts the label's effect to this type without a check, so the label must
    // keep this one.
    statusImage_->setGraphicsEffect(new QGraphicsOpacityEffect(statusImage_));
    layout->addWidget(stack, 0, Qt::AlignHCenter);

    statusText_ = new QLabel(content_);
    statusText_->setAlignment(Qt::AlignCenter);
    QFont font = statusText_->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    statusText_->setFont(font);
    layout->addWidget(statusText_);
    layout->addStretch(1);

    // The order is accept, enter, exit, as in Delegate. Entering puts the drag state over idle and
    // leaving pops it, which applies idle again; an accepted drop adds a third state on top. An
    // exit must follow an entry, or the pop would take away the idle state itself.
    content_->setDelegate({
        [this] { stateManager_.push(std::make_shared<SuccessfulDropViewState>(this)); },
        [this] { stateManager_.push(std::make_shared<DragInProgressViewState>(this)); },
        [this] { stateManager_.pop(); },
    });
    stateManager_.push(std::make_shared<IdleViewState>(this));
}

// The content view is a child and outlives stateManager_, as QWidget deletes children after this
// class's members are gone. Emptying the delegate keeps late calls from reaching the destroyed
// stack.
DragSongHereViewController::~DragSongHereViewController() { content_->setDelegate({}); }

void DragSongHereViewController::resetViewState() {
    // Each pop applies the state it uncovers, so older states are applied on the way down; the
    // idle state pushed afterwards settles the view whatever was stacked.
    stateManager_.popAll();
    stateManager_.push(std::make_shared<IdleViewState>(this));
}

void DragSongHereViewController::transitionToProgressView() {
    stateManager_.push(std::make_shared<SuccessfulDropViewState>(this));
}

void DragSongHereViewController::setStatusOpacity(double opacity) {
    statusOpacity_ = opacity;
    static_cast<QGraphicsOpacityEffect*>(statusImage_->graphicsEffect())->setOpacity(opacity);
}

bool DragSongHereViewController::isPulsing() const {
    return pulse_ && pulse_->state() == QAbstractAnimation::Running;
}

void DragSongHereViewController::showState(const QString& status, const char* iconImage, bool iconVisible,
                                           const char* statusImage, bool statusVisible, double statusOpacity,
                                           bool pulse) {
    statusText_->setText(status);
    if (iconImage) iconImage_->setPixmap(Tavrin::imageNamed(kBundle, iconImage, iconSize, devicePixelRatioF()));
    iconImage_->setVisible(iconVisible);
    if (statusImage)
        statusImage_->setPixmap(Tavrin::imageNamed(kBundle, statusImage, documentSize, devicePixelRatioF()));
    statusImage_->setVisible(statusVisible);
    // A pulse left from the former state would go on overwriting the opacity set below, so it is
    // removed first.
    if (pulse_) {
        pulse_->stop();
        delete pulse_;
        pulse_ = nullptr;
    }
    setStatusOpacity(statusOpacity);
    if (pulse) {
        // 0.3 → 1.0 → 0.3 every two seconds, for as long as the window waits.
        pulse_ = new QVariantAnimation(this);
        pulse_->setDuration(2000);
        // Between key values the change is linear: 500 ms into a cycle the opacity is 0.65.
        pulse_->setKeyValueAt(0, 0.3);
        pulse_->setKeyValueAt(0.5, 1.0);
        pulse_->setKeyValueAt(1, 0.3);
        pulse_->setLoopCount(-1);
        connect(pulse_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setStatusOpacity(value.toDouble()); });
        pulse_->start();
    }
}

// ---------------------------------------------------------------------------
// Window

TeskDragSongHereWindowController::TeskDragSongHereWindowController(DocumentHooks hooks, QWidget* parent)
    : QMainWindow(parent), hooks_(std::move(hooks)) {
    setObjectName("songDropWindow");
    setWindowTitle("Tesk");
    viewController_ = new DragSongHereViewController(this);
    setCentralWidget(viewController_);
    resize(560, 420);
    if (hooks_.hasAudioFile && hooks_.hasAudioFile()) viewController_->transitionToProgressView();
    viewController_->draggableContentView()->setOnFileDragged(
        [this](const std::filesystem::path& url) { handleDraggedFileAtURL(url); });
}

void TeskDragSongHereWindowController::handleDraggedFileAtURL(const std::filesystem::path& url) {
    if (TeskSupportedFiles::isTeskDocument(url)) {
        if (hooks_.openDocument) hooks_.openDocument(url);
        return;
    }
    Platform::Status status = hooks_.beginProcessingNewAudioFile ? hooks_.beginProcessingNewAudioFile(url)
                                                                 : Platform::Status();
    // On failure the error is presented first, then the view goes back to idle so that another
    // song can be dropped.
    if (!status.ok()) {
        if (hooks_.presentError) hooks_.presentError(status.error());
        viewController_->resetViewState();
    }
}
