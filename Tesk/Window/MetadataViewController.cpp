/*
 * Lays the header out as one column of labels in which the analysis row and the tempo-and-key
 * label share a grid cell. setComplete() picks the side to show: it prepares the incoming side at
 * opacity zero, and a queued fade() then moves the opacities of both sides and hides the outgoing
 * one at its end. The song's values arrive through separate setters, gather in song_ and are
 * turned into text again by showTempoKey(). Label and cover colours are written into palettes by
 * applyColors(), which runs again when the palette changes, while the bar and the spinner look
 * theirs up as they paint.
 */
#include "Tesk/Window/MetadataViewController.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "Tavrin/Resources.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace TeskWindow {

namespace {
constexpr const char* kBundle = "TeskWindow";
constexpr int kFadeMilliseconds = 250;
constexpr int kNoteSpacing = 14;

// The effect is made on first use and found again through the widget, which owns it, so no field
// has to track it. An effect of another kind fails the cast and is replaced, and Qt deletes the
// old one.
QGraphicsOpacityEffect* opacityOf(QWidget* widget) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        // A new QGraphicsOpacityEffect starts at 0.7, so without this line the widget would turn
        // faint as soon as it got one.
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

void setAlpha(QWidget* widget, double alpha) { opacityOf(widget)->setOpacity(alpha); }

QFont fontOf(double size, QFont::Weight weight = QFont::Normal) { return Tavrin::systemFont(size, weight); }

// A line that ends in an ellipsis where its place is narrower than its text.
class ElidingLabel final : public QLabel {
public:
    // Lets the layout squeeze the note down to four ellipsis widths, 44 pixels if one is 11 wide.
    // QLabel's own hint would hold the full text width and leave nothing to elide.
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QString::fromUtf8("…")) * 4, QLabel::minimumSizeHint().height()}; }

protected:
    // The text is shortened while painting, so text() and sizeHint() still speak of the whole
    // note; playbackNoteWidth() relies on that.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect box = contentsRect();
        painter.drawText(box, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};
}  // namespace

// ---- bar ----

MIRProgressBarView::MIRProgressBarView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MIRProgressBarView::setProgress(double progress) {
    // A NaN would pass through clamp unchanged and has no rounded value, so it counts as 0, and so
    // does an infinity. Finite values are clamped: 1.7 gives 1 and -0.2 gives 0. On a bar 200
    // wide, 0.25 gives a fill of 50 and the name "25 %".
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // The fill follows the width the bar has now; a later resize keeps it.
    fillWidth_ = int(std::lround(width() * progress_));
    // A painted bar says nothing to screen readers (or automation) otherwise.
    setAccessibleName(QString::number(std::lround(progress_ * 100)) + " %");
    update();
}

void MIRProgressBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TeskColor::color("progressTrack", this));
    // The bar may have become narrower since the fill was computed: a fill of 150 on a bar now 100
    // wide is painted 100 wide.
    painter.fillRect(QRect(0, 0, std::min(fillWidth_, width()), height()), QColor(0xE4, 0x57, 0x78));
}

// ---- spinner ----

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent), rotation_(new QVariantAnimation(this)) {
    setFixedSize(14, 14);
    // The end angle looks the same as the start, so the endless loop shows no jump from one 900 ms
    // turn to the next.
    rotation_->setStartValue(0.0);
    rotation_->setEndValue(360.0);
    rotation_->setDuration(900);
    rotation_->setLoopCount(-1);
    connect(rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        update();
    });
}

void ProgressSpinner::startAnimation() {
    // A repeated start leaves a running turn where it is instead of beginning again at 0.
    if (rotation_->state() != QAbstractAnimation::Running) rotation_->start();
    show();
}

// Stopping as well as hiding keeps an endless animation from ticking behind a hidden widget.
void ProgressSpinner::stopAnimation() {
    rotation_->stop();
    hide();
}

bool ProgressSpinner::isAnimating() const { return rotation_->state() == QAbstractAnimation::Running; }

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and reaches 1 pixel beyond the outline, so the inset keeps the ring inside
    // the 14 by 14 widget.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = TeskColor::color("hudTintColor", this);
    track.setAlphaF(0.25);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(TeskColor::color("hudTintColor", this), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise, so the minus sign makes the ring
    // turn clockwise. At 90 degrees the arc starts at -1440 and spans 1600, which is 100 degrees.
    painter.drawArc(box, int(-angle_ * 16), 100 * 16);
}

// ---- header ----

MetadataViewController::MetadataViewController(bool screenshotMode, QWidget* parent)
    : QWidget(parent),
      title_(new QLabel),
      artist_(new QLabel),
      album_(new QLabel),
      tempoKey_(new QLabel),
      status_(new QLabel),
      note_(new ElidingLabel),
      bar_(new MIRProgressBarView),
      spinner_(new ProgressSpinner),
      cover_(new QWidget(this)),
      statusRow_(new QWidget) {
    // The widgets made without a parent get one from the layouts below, so Qt deletes them with
    // the header. cover_ is in no layout and was given its parent directly.
    setObjectName("MetadataViewController");
    tempoKey_->setObjectName("songTempoKey");
    status_->setObjectName("analysisStatus");
    bar_->setObjectName("analysisProgress");
    note_->setObjectName("playbackNote");
    title_->setFont(fontOf(14, QFont::DemiBold));
    for (QLabel* label : {artist_, album_, tempoKey_, status_, note_}) label->setFont(fontOf(11));
    for (QLabel* label : {title_, artist_, album_, tempoKey_, status_, note_}) {
        // Drawn in the colour set below wherever the header sits: in a toolbar a
        // label would take the button text colour instead.
        label->setForegroundRole(QPalette::WindowText);
        // A title such as "<b>" is shown as typed; the default format would guess that it is rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(0);
        // An ignored width keeps a long text from widening the header. Artist and album go back to
        // their preferred width below, so that they stand next to each other and the stretch after
        // them takes the rest.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    artist_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    album_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setText(Tavrin::localizedQString(kBundle, "Untitled"));

    auto* column = column_ = new QVBoxLayout(this);
    column->setContentsMargins(16, 6, 12, 6);
    column->setSpacing(1);
    column->addStretch(1);
    column->addWidget(title_);
    // Artist and album share a line.
    auto* byline = new QHBoxLayout;
    byline->setSpacing(0);
    byline->addWidget(artist_);
    byline->addWidget(album_);
    byline->addStretch(1);
    column->addLayout(byline);
    column->addSpacing(3);

    // The status line and the tempo-and-key line share one place.
    auto* place = new QWidget;
    auto* stack = statusPlace_ = new QGridLayout(place);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* statusColumn = new QVBoxLayout(statusRow_);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(3);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    statusLine->addWidget(spinner_);
    statusLine->addWidget(status_, 1);
    statusColumn->addLayout(statusLine);
    statusColumn->addWidget(bar_);
    // Widgets in the same grid cell lie over each other, which the cross-fade needs because both
    // sides are visible while it runs.
    stack->addWidget(statusRow_, 0, 0);
    stack->addWidget(tempoKey_, 0, 0, Qt::AlignVCenter);
    // The note beside them, while the song is analysed too.
    stack->setHorizontalSpacing(kNoteSpacing);
    stack->addWidget(note_, 0, 1, Qt::AlignVCenter);
    // The first column takes the spare width, so the note keeps to the width of its own text at
    // the right.
    stack->setColumnStretch(0, 1);
    note_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    note_->hide();
    column->addWidget(place);
    // This stretch has to stay the last item: placePlaybackNoteBelow() inserts the note just ahead
    // of it.
    column->addStretch(1);

    // The cover fills itself with its palette's Window colour, set in applyColors(), and has to
    // lie under its siblings or it would hide the status text.
    cover_->setAutoFillBackground(true);
    cover_->lower();
    applyColors();

    if (screenshotMode) {
        // The transition leaves the tempo line at opacity zero and merely queues its fade, so the
        // end state is set by hand for a picture taken before the event loop runs.
        transitionToTempoAndKey();
        setAlpha(status_, 0);
        setAlpha(bar_, 0);
        setAlpha(cover_, 0);
        setAlpha(tempoKey_, 1);
        statusRow_->hide();
        return;
    }
    tempoKey_->hide();
    spinner_->startAnimation();
}

MetadataViewController::~MetadataViewController() = default;

QSize MetadataViewController::sizeHint() const { return {300, 110}; }

void MetadataViewController::applyColors() {
    auto colorize = [this](QLabel* label, const char* name) {
        // Starting from the label's own palette keeps its other roles. This method writes to child
        // palettes and not to the header's, so it does not set off changeEvent() again.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, TeskColor::color(name, this));
        label->setPalette(palette);
    };
    colorize(title_, "hudHighlightColor");
    for (QLabel* label : {artist_, album_, tempoKey_, status_}) colorize(label, "hudTintColor");
    QPalette note = note_->palette();
    note.setColor(QPalette::WindowText, Tavrin::systemColor("systemOrange", this));
    note_->setPalette(note);
    QPalette cover = cover_->palette();
    cover.setColor(QPalette::Window, TeskColor::color("metadataProgressBackground", this));
    cover_->setPalette(cover);
}

void MetadataViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void MetadataViewController::setOnClick(std::function<void()> onClick) {
    onClick_ = std::move(onClick);
    setCursor(onClick_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(onClick_ ? Tavrin::localizedQString(kBundle, "Show the song's artwork") : QString());
}

// A click is a press and a release inside the header, as a button's is.
void MetadataViewController::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && onClick_;
    QWidget::mousePressEvent(event);
}

void MetadataViewController::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that got the press even when the pointer has left it, so
    // dragging out of the header before letting go cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
    // The handler is tested again because it may have been taken away between press and release.
    if (click && onClick_) onClick_();
}

void MetadataViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutCover();
}

void MetadataViewController::layOutCover() {
    // The cover lies behind the status line, a little wider than it.
    const QRect row = statusRow_->geometry();
    // The row's geometry is relative to its parent, not to the header, so it is mapped first. A
    // 200 by 20 row that maps to (16, 60) gives a cover at (10, 57), 212 by 26.
    const QPoint origin = statusRow_->parentWidget()->mapTo(this, row.topLeft());
    cover_->setGeometry(QRect(origin, row.size()).adjusted(-6, -3, 6, 3));
}

void MetadataViewController::setSongInformation(const QString& title, const QString& artist, const QString& album) {
    title_->setText(title.isEmpty() ? Tavrin::localizedQString(kBundle, "Untitled") : title);
    artist_->setText(artist);
    // The dash belongs to the album label and appears when there is an artist to separate it from:
    // "Blue" alone stays "Blue", after an artist it reads " — Blue".
    album_->setText(!artist.isEmpty() && !album.isEmpty() ? QString::fromUtf8(" — ") + album : album);
    artist_->setVisible(!artist.isEmpty());
    album_->setVisible(!album.isEmpty());
    title_->setToolTip(title);
}

// This and the next three setters change their part of song_ and rebuild the whole line, so they
// may be called in any order.
void MetadataViewController::setTempo(double bpm) {
    song_.bpm = bpm;
    showTempoKey();
}

void MetadataViewController::setTonicChord(const std::string& chord) {
    song_.tonicChord = chord;
    showTempoKey();
}

void MetadataViewController::setTimeSignature(const std::string& timeSignature) {
    song_.timeSignature = timeSignature;
    showTempoKey();
}

void MetadataViewController::setBeatUncertainty(bool heardNoBeat, bool meterAssumed) {
    song_.heardNoBeat = heardNoBeat;
    song_.meterAssumed = meterAssumed;
    showTempoKey();
}

void MetadataViewController::showTempoKey() {
    tempoKey_->setText(QString::fromStdString(tempoKeyStringValue()));
    // The header's own tool tip (its artwork) stands elsewhere on it.
    QString explanation;
    // A missing beat outranks an assumed metre, since without a beat there are no bars to correct.
    // An assumed metre without a time signature gets no tip, as its text would have nothing to
    // name.
    if (song_.heardNoBeat) {
        explanation = Tavrin::localizedQString(
            kBundle, "No steady beat was heard in the recording, so the song has no tempo or bars. In the Structure "
                     "view (Song menu), Record Bars taps them in.");
    } else if (song_.meterAssumed && !song_.timeSignature.empty()) {
        explanation = Tavrin::localizedQString(
                          kBundle, "The bars were not clear in the recording, so %1 is assumed. In the Structure view "
                                   "(Song menu), pick a bar and set its beats with Beat Count or its start with Edit "
                                   "Bar, or tap the bars in with Record Bars.")
                          .arg(QString::fromStdString(song_.timeSignature));
    }
    tempoKey_->setToolTip(explanation);
}

void MetadataViewController::setPlaybackNote(const QString& note, const QString& explanation) {
    note_->setText(note);
    note_->setToolTip(explanation);
    note_->setVisible(!note.isEmpty());
}

int MetadataViewController::playbackNoteWidth() const {
    // isVisibleTo() also answers correctly before the window is on screen. A note moved below is
    // no longer in the grid and takes no room beside the line; one 120 wide in the grid gives 134
    // with the gap.
    return note_->isVisibleTo(this) && statusPlace_->indexOf(note_) >= 0 ? note_->sizeHint().width() + kNoteSpacing : 0;
}

void MetadataViewController::placePlaybackNoteBelow() {
    // Once moved, the note is no longer in the grid, so a second call does nothing.
    if (statusPlace_->indexOf(note_) < 0) return;
    statusPlace_->removeWidget(note_);
    // After the status place, before the closing stretch.
    column_->insertWidget(column_->count() - 1, note_);
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

double MetadataViewController::progress() const { return bar_->progress(); }
void MetadataViewController::setProgress(double progress) { bar_->setProgress(progress); }
std::string MetadataViewController::message() const { return status_->text().toStdString(); }
void MetadataViewController::setMessage(const std::string& message) { status_->setText(QString::fromStdString(message)); }
// Completion is read from the bar and not from showsStatus_: it turns false with the first value
// above zero that setProgress() gets.
bool MetadataViewController::complete() const { return bar_->progress() == 0; }

void MetadataViewController::setComplete(bool complete) {
    bar_->setProgress(0);
    showTempoKey();
    if (complete)
        transitionToTempoAndKey();
    else
        transitionToAnalysisStatus();
}

void MetadataViewController::transitionToTempoAndKey() {
    // The opacity goes to zero before show(), or the line would flash up in full ahead of the
    // fade.
    setAlpha(tempoKey_, 0);
    tempoKey_->show();
    spinner_->stopAnimation();
    showsStatus_ = false;
    // The zero timer starts the fade once the event loop has control again, after the show()
    // calls. With this as its context it is dropped if the header is destroyed first.
    QTimer::singleShot(0, this, [this] { fade(true); });
}

void MetadataViewController::transitionToAnalysisStatus() {
    setAlpha(status_, 0);
    setAlpha(bar_, 0);
    setAlpha(cover_, 0);
    statusRow_->show();
    status_->show();
    bar_->show();
    spinner_->startAnimation();
    showsStatus_ = true;
    QTimer::singleShot(0, this, [this] { fade(false); });
}

void MetadataViewController::fade(bool toTempoAndKey) {
    // A fade stopped halfway does not emit finished, so the old one cannot hide the side that the
    // new one brings in. The latest transition wins, and the new fade starts from its own
    // beginning.
    if (fade_) fade_->stop();
    delete fade_;
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(kFadeMilliseconds);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this, toTempoAndKey](const QVariant& value) {
        const double t = value.toDouble();
        // The two sides add up to 1: at t = 0.25 towards the tempo line the status stands at 0.75
        // and the tempo at 0.25.
        const double status = toTempoAndKey ? 1 - t : t;
        setAlpha(status_, status);
        setAlpha(bar_, status);
        setAlpha(cover_, status);
        setAlpha(tempoKey_, 1 - status);
    });
    connect(fade_, &QVariantAnimation::finished, this, [this, toTempoAndKey] {
        if (toTempoAndKey) {
            // The outgoing side is hidden at the end so that it stays visible while it fades. The
            // cover lies outside the row and simply stays at opacity zero.
            statusRow_->hide();
        } else {
            tempoKey_->hide();
        }
    });
    fade_->start();
}

}  // namespace TeskWindow
