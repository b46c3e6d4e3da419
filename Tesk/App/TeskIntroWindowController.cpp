/*
 * Builds the welcome window: an animated header, a zone that takes a dropped song, and links to
 * help pages. A drop is judged by introDropResult while its data is still there, and the outcome
 * reaches the view model's callbacks from the event loop. The header moves a cached strip of
 * colour by a phase taken from a clock, and the drop zone fades its icon by one emphasis value
 * shared with the icon widget. Icons that follow the label colour are drawn again when the palette
 * changes.
 */
#include "TeskIntroWindowController.h"

#include <cmath>

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ErrorSheet.h"
#include "Platform/UserDefaults.h"
#include "TeskDragSongHereWindowController.h"
#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
#include "Tavrin/ViewController.h"
#include "TeskFoundation/TeskURLFactory.h"

namespace {

const std::string kBundle = "TeskApp";
QString localized(const char* key) { return Tavrin::localizedQString(kBundle, key); }

// The gradient runs from beyond the right edge to beyond the left one, tilting slightly: for 150 x
// 44 it goes from about (160, 19) to (-9, 25). The first colour is therefore on the right.
QLinearGradient logoGradient(const QRectF& rect) {
    QLinearGradient gradient(rect.left() + 1.068 * rect.width(), rect.top() + 0.442 * rect.height(),
                             rect.left() - 0.059 * rect.width(), rect.top() + 0.561 * rect.height());
    gradient.setColorAt(0, QColor(136, 123, 245));
    gradient.setColorAt(0.492, QColor(255, 65, 175));
    gradient.setColorAt(1, QColor(255, 117, 125));
    return gradient;
}

const QColor& tutorialTint() {
    static const QColor tint(247, 82, 121);
    return tint;
}

// Twelve stops: the rainbow twice across, so its ends meet.
const QGradientStops& doubledRainbow() {
    static const QGradientStops stops = [] {
        const QGradientStops rainbow = {{0, QColor(93, 219, 223)},  {0.2, QColor(252, 141, 50)},
                                        {0.4, QColor(251, 99, 249)}, {0.6, QColor(119, 232, 88)},
                                        {0.8, QColor(255, 82, 82)},  {1, QColor(93, 219, 223)}};
        QGradientStops doubled;
        // Each copy is squeezed into half the range: the stop at 0.2 lands at 0.1 and at 0.6. The
        // two stops that meet at 0.5 have the same colour, so no seam shows.
        for (const auto& stop : rainbow) doubled.append({stop.first / 2, stop.second});
        for (const auto& stop : rainbow) doubled.append({stop.first / 2 + 0.5, stop.second});
        return doubled;
    }();
    return stops;
}

// A template image filled with a brush.
QPixmap filledTemplate(std::string_view name, QSize size, const QBrush& brush, double dpr) {
    QPixmap mask = Tavrin::imageNamed(kBundle, name, size, dpr);
    QPixmap result(mask.size());
    result.setDevicePixelRatio(mask.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, mask);
    // SourceIn keeps the brush only where the mask already drawn has alpha, so the mask must come
    // first. The brush is placed in logical coordinates from (0, 0), and a gradient passed in has
    // to use the same.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), brush);
    return result;
}

QLabel* wrappingText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setMinimumWidth(300);
    return label;
}

QFont scaledFont(const QFont& base, double scale, QFont::Weight weight) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

QPushButton* linkButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

constexpr QSize documentIconSize(64, 80);

// The grey of an idle drop icon: the label colour, faint.
QColor fillColor(const QWidget* widget) {
    QColor color = Tavrin::labelColor(widget);
    color.setAlphaF(0.25);
    return color;
}

}  // namespace

// ---------------------------------------------------------------------------
// The drop's verdict

SongDragValidationResult introDropResult(const QMimeData& mime) {
    // Copying is taken as allowed, since the mime data does not say which actions the source
    // offers. A conclusive first verdict is final; otherwise the music metadata is tried, then the
    // first file.
    DragPasteboard pasteboard = TeskDraggableContentView::pasteboard(mime);
    auto first = SongDragValidator::validateWithPasteboard(pasteboard, SongDragValidator::copyOperation);
    if (first.conclusive()) return first;
    for (const auto& type : ZOLTMusicMetadataPasteboardReader::pasteboardTypes()) {
        auto it = pasteboard.dataByType.find(type);
        if (it == pasteboard.dataByType.end() || it->second.empty()) continue;
        auto result = SongDragValidator::resultFromMusicMetadataData(it->second);
        if (result && (result->failureReason() || result->url())) return *result;
        // Only the first type that carries data is examined: if it gives neither a failure nor a
        // URL, the search goes on to the files rather than to another type.
        break;
    }
    if (!pasteboard.fileURLs.empty()) return SongDragValidator::validateWithFileURL(pasteboard.fileURLs.front());
    return SongDragValidator::validateWithPasteboard(DragPasteboard{}, 0);
}

// ---------------------------------------------------------------------------
// Header

namespace {
constexpr int kCycleMilliseconds = 20000;
}

HeaderBackgroundView::HeaderBackgroundView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(120);
    // Every pixel is painted, so nothing beneath is redrawn with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &HeaderBackgroundView::tick);
    clock_.start();

    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    auto* logo = new QLabel(this);
    logo->setAlignment(Qt::AlignCenter);
    const QSize logoSize(150, 44);
    logo->setPixmap(filledTemplate("tesk.logo.template", logoSize, logoGradient(QRectF(QPointF(), QSizeF(logoSize))),
                                   devicePixelRatioF()));
    layout->addWidget(logo);
    auto* tagline = new QLabel(localized("Learn songs like a pro"), this);
    tagline->setAlignment(Qt::AlignCenter);
    tagline->setFont(scaledFont(font(), 1.25, QFont::Medium));
    layout->addWidget(tagline);
}

void HeaderBackgroundView::setPhase(double phase) {
    // Only the fraction counts: 1.25 becomes 0.25 and -0.25 becomes 0.75. The clock restarts
    // because tick adds the time elapsed since this point.
    phaseAtStart_ = phase - std::floor(phase);
    clock_.restart();
    tick();
}

// One tick per device pixel of travel is enough, as smaller steps would not show. A header 440
// pixels wide at ratio 1 gives 20000 / 440, about 45 ms; 2000 pixels would give 10 and are held at
// 16. The lower bound of 1 avoids dividing by a zero width.
int HeaderBackgroundView::frameInterval() const {
    const double pixels = std::max(1.0, width() * devicePixelRatioF());
    // No faster than the display's usual 60 Hz however wide the header.
    return std::max(16, static_cast<int>(std::lround(kCycleMilliseconds / pixels)));
}

bool HeaderBackgroundView::isAnimating() const { return timer_->isActive(); }

void HeaderBackgroundView::tick() {
    // The phase comes from elapsed time, not from a count of ticks, so late or missed ticks do not
    // slow the movement. At 5000 ms from phase 0.9 the sum is 1.15, which wraps to 0.15.
    const double elapsed = static_cast<double>(clock_.elapsed()) / kCycleMilliseconds;
    phase_ = phaseAtStart_ + elapsed;
    phase_ -= std::floor(phase_);
    const int offset = static_cast<int>(phase_ * width() * devicePixelRatioF());
    if (offset == shownOffset_) return;
    shownOffset_ = offset;
    update();
}

void HeaderBackgroundView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs while the header is shown; the clock goes on when it is hidden, so on return
    // the tick puts the strip where it would have been by now.
    timer_->start(frameInterval());
    tick();
}

void HeaderBackgroundView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void HeaderBackgroundView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The strip is as wide as two headers, so it is made again at the next paint. No real offset
    // equals -1, so the next tick is sure to repaint, and the interval changes with the width.
    strip_ = QPixmap();
    shownOffset_ = -1;
    if (timer_->isActive()) timer_->start(frameInterval());
}

void HeaderBackgroundView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The light or dark wash is part of the strip's pixels, and washedStrip checks size and
        // ratio but not appearance, so the strip must be dropped here.
        strip_ = QPixmap();
        update();
    }
}

const QPixmap& HeaderBackgroundView::washedStrip() {
    const double dpr = devicePixelRatioF();
    const QSize size(2 * width(), height());
    // Reused while size and pixel ratio match, so the movement costs one copy per paint instead of
    // two gradients and a wash.
    if (!strip_.isNull() && strip_.size() == size * dpr && strip_.devicePixelRatio() == dpr) return strip_;
    strip_ = QPixmap(size * dpr);
    strip_.setDevicePixelRatio(dpr);
    QPainter painter(&strip_);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    // The doubled rainbow is two widths wide; one cycle moves it one width left.
    QLinearGradient rainbow(0, 0, bounds.width(), 0);
    rainbow.setStops(doubledRainbow());
    painter.fillRect(bounds, rainbow);

    const bool dark = Tavrin::appearance(this) == Tavrin::Appearance::dark;
    QColor base = dark ? Qt::black : Qt::white;
    // The wash stops 2 pixels short of the bottom, which leaves a line of full-strength rainbow
    // along the header's lower edge.
    QRectF wash(bounds.left(), bounds.top(), bounds.width(), bounds.height() - 2);
    QColor washColor = base;
    washColor.setAlphaF(dark ? 0.76 : 0.84);
    painter.fillRect(wash, washColor);
    // Runs upwards: clear at the bottom of the wash, solid base colour at the top, so the rainbow
    // fades out towards the top.
    QLinearGradient fade(0, wash.bottom(), 0, wash.top());
    QColor clear = base;
    clear.setAlphaF(0);
    fade.setColorAt(0, clear);
    fade.setColorAt(1, base);
    painter.fillRect(wash, fade);
    return strip_;
}

void HeaderBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QPixmap& strip = washedStrip();
    const double dpr = strip.devicePixelRatio();
    const QRect target = event->rect();
    // The phase is below 1, so the offset stays under one width and the copied part stays inside
    // the strip: at width 440, ratio 1 and phase 0.75 it covers 330 to 770 of 880. When the phase
    // wraps to 0 the picture matches, as the strip's halves are alike. Whole pixels keep the copy
    // sharp.
    const double offset = std::floor(phase_ * width() * dpr);
    const QRectF source(offset + target.x() * dpr, target.y() * dpr, target.width() * dpr, target.height() * dpr);
    painter.drawPixmap(QRectF(target), strip, source);
}

// ---------------------------------------------------------------------------
// Drop zone

class IntroDropIcon : public QWidget {
public:
    explicit IntroDropIcon(IntroDropView* zone) : QWidget(zone), zone_(zone) {
        setFixedSize(documentIconSize + QSize(48, 48));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Runs from 0 when idle to 1 with a drag above. At 0.5 the icon is 1.01 times its size,
        // with the grey and the coloured picture both at half opacity; at either end just one of
        // the two is drawn.
        const double t = zone_->emphasis_;
        const double scale = 1 + 0.02 * t;
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        const QRectF iconRect(-documentIconSize.width() / 2.0, -documentIconSize.height() / 2.0,
                              documentIconSize.width(), documentIconSize.height());
        const double dpr = devicePixelRatioF();
        if (t < 1) {
            painter.setOpacity(1 - t);
            painter.drawPixmap(iconRect.topLeft(), Tavrin::templateImage(kBundle, "drag.document.template", documentIconSize,
                                                                        fillColor(this), dpr));
        }
        if (t > 0) {
            painter.setOpacity(t);
            QPixmap glow = glowImage(dpr);
            // The pixmap's width is in device pixels, so half the logical width is width / (2 *
            // ratio): 248 at ratio 2 gives 62.
            painter.drawPixmap(QPointF(-glow.width() / (2 * glow.devicePixelRatio()),
                                       -glow.height() / (2 * glow.devicePixelRatio())),
                               glow);
            painter.drawPixmap(iconRect.topLeft(), filledTemplate("drag.document.template", documentIconSize,
                                                                  logoGradient(QRectF(QPointF(), QSizeF(documentIconSize))), dpr));
        }
    }

private:
    // The gradient icon blurred, shown only outside the document's silhouette.
    QPixmap glowImage(double dpr) {
        // Made once and kept, because the icon is painted again on each step of the emphasis
        // animation.
        if (!glow_.isNull()) return glow_;
        const int margin = 30;
        QSize size = documentIconSize + QSize(2 * margin, 2 * margin);
        QPixmap sharp(size * dpr);
        sharp.setDevicePixelRatio(dpr);
        sharp.fill(Qt::transparent);
        {
            QPainter p(&sharp);
            p.drawPixmap(margin, margin, filledTemplate("drag.document.template", documentIconSize,
                                                        logoGradient(QRectF(QPointF(), QSizeF(documentIconSize))), dpr));
        }
        QGraphicsScene scene;
        auto* item = scene.addPixmap(sharp);
        auto* blur = new QGraphicsBlurEffect;
        blur->setBlurRadius(12 * dpr);
        item->setGraphicsEffect(blur);
        QPixmap blurred(size * dpr);
        blurred.setDevicePixelRatio(dpr);
        blurred.fill(Qt::transparent);
        {
            QPainter p(&blurred);
            scene.render(&p, QRectF(0, 0, size.width(), size.height()), QRectF(0, 0, sharp.width(), sharp.height()));
            // DestinationOut erases what is already painted by the silhouette's alpha, so it has
            // to follow the render.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.drawPixmap(margin, margin, Tavrin::imageNamed(kBundle, "drag.document.silhouette", documentIconSize, dpr));
        }
        glow_ = blurred;
        return glow_;
    }

    IntroDropView* zone_;
    QPixmap glow_;
};

IntroDropView::IntroDropView(std::function<void()> onOpen, std::function<bool(const QMimeData&)> onDrop, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)), onDrop_(std::move(onDrop)) {
    setAcceptDrops(true);
    setMinimumWidth(200);
    emphasisAnimation_ = new QVariantAnimation(this);
    emphasisAnimation_->setDuration(150);
    emphasisAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    // The callback uses icon_, which is created further down; this holds because the animation
    // does not start before setTargeted.
    connect(emphasisAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        emphasis_ = value.toDouble();
        icon_->update();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    icon_ = new IntroDropIcon(this);
    layout->addWidget(icon_, 0, Qt::AlignHCenter);
    auto* title = new QLabel(localized("Drag Song Here"), this);
    title->setFont(scaledFont(font(), 1.5, QFont::Normal));
    title->setForegroundRole(QPalette::PlaceholderText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // A twin of the help button keeps Open… centred.
    auto* spacer = new QPushButton(this);
    spacer->setFlat(true);
    open_ = new QPushButton(localized("Open…"), this);
    open_->setObjectName("welcomeOpen");
    help_ = new QPushButton(this);
    help_->setFlat(true);
    help_->setToolTip(localized("Help"));
    QSize helpSize(22, 22);
    // The window reads this property to draw the icon in the current label colour; the button has
    // no icon until then.
    help_->setProperty("templateImage", "questionmark.circle");
    help_->setIconSize(helpSize);
    spacer->setIconSize(helpSize);
    spacer->setFixedSize(help_->sizeHint());
    spacer->setEnabled(false);
    auto retain = spacer->sizePolicy();
    // A hidden widget normally gives up its place in the layout; this policy keeps the twin's
    // width reserved.
    retain.setRetainSizeWhenHidden(true);
    spacer->setSizePolicy(retain);
    spacer->hide();
    buttons->addWidget(spacer);
    buttons->addWidget(open_);
    buttons->addWidget(help_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(open_, &QPushButton::clicked, this, [this] { onOpen_(); });
    connect(help_, &QPushButton::clicked, this, [this] { toggleHelp(); });
}

IntroDropView::~IntroDropView() = default;

void IntroDropView::toggleHelp() {
    if (popover_ && popover_->isShown()) {
        popover_->close();
        return;
    }
    if (!popover_) {
        popover_ = std::make_unique<Tavrin::Popover>();
        popover_->setBehavior(Tavrin::Popover::Behavior::transient);
        auto content = std::make_shared<Tavrin::ViewController>();
        auto* text = new QLabel(localized("Drag a song from Music, or any MP3, M4A, AIFF, WAV, or FLAC file from the "
                                          "Finder. Streaming music and tracks stored in the cloud can't be opened."));
        text->setWordWrap(true);
        text->setFixedWidth(260);
        text->setContentsMargins(12, 12, 12, 12);
        content->setView(text);
        popover_->setContentViewController(content);
    }
    popover_->show(QRectF(help_->rect()), help_, Tavrin::Popover::Edge::maxY);
}

void IntroDropView::setTargeted(bool targeted) {
    if (targeted == targeted_) return;
    targeted_ = targeted;
    emphasisAnimation_->stop();
    // Starting from the present emphasis avoids a jump when the drag leaves midway: at 0.6 it runs
    // from 0.6 down to 0, again in 150 ms.
    emphasisAnimation_->setStartValue(emphasis_);
    emphasisAnimation_->setEndValue(targeted ? 1.0 : 0.0);
    emphasisAnimation_->start();
}

void IntroDropView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke sits inside the edge: the shape inset by half the line width.
    QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 18, 18);
    QColor fill = Tavrin::labelColor(this);
    fill.setAlphaF(0.05);
    painter.fillPath(path, fill);
    QPen pen(Tavrin::systemColor("quaternaryLabelColor", this), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawPath(path);
}

void IntroDropView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // Looks at the kinds of data offered, not at their content; whether the song can be opened is
    // decided at the drop.
    bool suitable = mime->hasUrls();
    for (const auto& type : ZOLTMusicMetadataPasteboardReader::pasteboardTypes())
        suitable = suitable || mime->hasFormat(QString::fromStdString(type));
    if (!suitable) {
        event->ignore();
        return;
    }
    setTargeted(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void IntroDropView::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    event->accept();
}

void IntroDropView::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the highlight is switched off here.
    setTargeted(false);
    event->setDropAction(Qt::CopyAction);
    event->setAccepted(onDrop_(*event->mimeData()));
}

// ---------------------------------------------------------------------------
// Window

TeskIntroWindowController::TeskIntroWindowController(std::shared_ptr<Platform::UserDefaults> defaults, Actions actions)
    : QWidget(nullptr, Qt::Window), defaults_(std::move(defaults)) {
    setObjectName("welcomeWindow");
    setWindowTitle(localized("Welcome to Tesk"));
    setMinimumWidth(440);
    // The links' callbacks each keep a copy, as the actions parameter ends with the constructor.
    auto openURL = actions.openURL;
    viewModel_.onOpen = actions.openDocument;
    viewModel_.onFollowTutorial = [openURL] {
        openURL(QString::fromStdString(TeskURLFactory::sharedInstance().helpFirstProjectTutorialURL()));
    };
    viewModel_.onUserGuide = [openURL] { openURL(QString::fromStdString(TeskURLFactory::sharedInstance().helpURL())); };
    viewModel_.onVideos = [openURL] { openURL(QString::fromStdString(TeskURLFactory::sharedInstance().videosURL())); };
    viewModel_.onSupport = [openURL] { openURL(QString::fromStdString(TeskURLFactory::sharedInstance().supportURL())); };
    viewModel_.onDrag = actions.openDocumentWithContentsOfURL;
    presentError_ = [this](const Platform::Error& error) { presentErrorSheet(this, error); };
    // Goes through presentError_ at the time of the error, so a presenter replaced later is the
    // one used.
    viewModel_.onDragError = [this](const Platform::Error& error) { presentError_(error); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    header_ = new HeaderBackgroundView(this);
    layout->addWidget(header_);

    auto* inner = new QWidget(this);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(20, 20, 20, 20);
    innerLayout->setSpacing(20);
    auto* getStarted = new QLabel(localized("Get started"), inner);
    getStarted->setFont(scaledFont(font(), 1.25, QFont::Bold));
    innerLayout->addWidget(getStarted);
    // Takes back 14 of the layout's spacing of 20, so a heading sits closer to its text than
    // sections do to each other.
    innerLayout->addSpacing(-14);
    innerLayout->addWidget(wrappingText(localized("Drop a song on the area below to create a new project, and then Tesk "
                                                  "will start analyzing the song's key, chords, and beat grid."),
                                        inner));
    dropView_ = new IntroDropView([this] { viewModel_.onOpen(); },
                                  [this](const QMimeData& mime) { return handleDrop(mime); }, inner);
    innerLayout->addWidget(dropView_);

    auto* newTo = new QLabel(localized("New to Tesk?"), inner);
    newTo->setFont(scaledFont(font(), 1.05, QFont::DemiBold));
    innerLayout->addWidget(newTo);
    innerLayout->addSpacing(-14);
    auto* tutorialText = wrappingText(localized("Work through a real song: slow down the tricky parts, break them into "
                                                "phrases, and practice until you can play them."),
                                      inner);
    innerLayout->addWidget(tutorialText);
    innerLayout->addSpacing(-14);
    auto* tutorial = linkButton(localized("Follow the tutorial"), inner);
    // The tint is fixed, so this button stays out of templatedButtons_ and needs no new icon when
    // the palette changes.
    tutorial->setIcon(Tavrin::templateImage(kBundle, "link", QSize(14, 14), tutorialTint(), devicePixelRatioF()));
    tutorial->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 2px 4px; }").arg(tutorialTint().name()));
    connect(tutorial, &QPushButton::clicked, this, [this] { viewModel_.onFollowTutorial(); });
    innerLayout->addWidget(tutorial, 0, Qt::AlignLeft);
    layout->addWidget(inner);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 16, 10);
    struct Link {
        const char* title;
        const char* image;
        std::function<void()> IntroViewModel::*action;
    };
    for (const Link& link : {Link{"User Guide", "book", &IntroViewModel::onUserGuide},
                             Link{"Videos", "play.circle", &IntroViewModel::onVideos},
                             Link{"Support", "questionmark.circle", &IntroViewModel::onSupport}}) {
        auto* button = linkButton(localized(link.title), this);
        button->setProperty("templateImage", link.image);
        templatedButtons_.push_back(button);
        // The loop's link refers into a list that lasts as long as the loop, so the callback takes
        // its own copy of the member pointer. The member is read on each click, and so follows
        // later changes to the view model.
        auto action = link.action;
        connect(button, &QPushButton::clicked, this, [this, action] { (viewModel_.*action)(); });
        footer->addWidget(button);
    }
    footer->addStretch(1);
    footer->addSpacing(24);
    showOnLaunch_ = new QCheckBox(localized("Show on launch"), this);
    // The key's presence is checked first, so the box is ticked when nothing was ever stored,
    // while a stored false leaves it clear.
    showOnLaunch_->setChecked(defaults_->objectForKey("TeskShowIntroWindow") ? defaults_->boolForKey("TeskShowIntroWindow")
                                                                              : true);
    // Connected after setChecked, so the initial state is not written back as if the user had
    // chosen it.
    connect(showOnLaunch_, &QCheckBox::toggled, this,
            [this](bool on) { (void)defaults_->setBool(on, "TeskShowIntroWindow"); });
    footer->addWidget(showOnLaunch_);
    layout->addLayout(footer);
    // The list has to be complete before the refresh, which gives these buttons their first icons.
    templatedButtons_.push_back(dropView_->helpButton());
    refreshTemplateImages();
}

void TeskIntroWindowController::refreshTemplateImages() {
    for (QPushButton* button : templatedButtons_) {
        QString name = button->property("templateImage").toString();
        QSize size = button->iconSize();
        button->setIcon(Tavrin::templateImage(kBundle, name.toStdString(), size, Tavrin::labelColor(this),
                                              devicePixelRatioF()));
    }
}

void TeskIntroWindowController::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refreshTemplateImages();
    QWidget::changeEvent(event);
}

TeskIntroWindowController::~TeskIntroWindowController() = default;

void TeskIntroWindowController::showWindow() {
    // Sized and placed before it is shown, so it does not jump. On a free area of 1920 x 1040 at
    // (0, 0), a window of 440 x 600 goes to (740, 220). With no screen it is not moved.
    adjustSize();
    resize(std::max(440, sizeHint().width()), sizeHint().height());
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

bool TeskIntroWindowController::handleDrop(const QMimeData& mime) {
    // The mime data belongs to the drag and may be gone once the event returns, so the verdict is
    // reached now and captured by value. Acting on it from the event loop lets the drop finish
    // before a window or message opens.
    SongDragValidationResult result = introDropResult(mime);
    QTimer::singleShot(0, this, [this, result] {
        if (result.isAccepted() && result.url()) {
            viewModel_.onDrag(*result.url());
            return;
        }
        auto error = result.error();
        // A verdict that is neither accepted nor explained borrows the error of an empty
        // pasteboard.
        if (!error) error = SongDragValidator::validateWithPasteboard(DragPasteboard{}, 0).error();
        if (error) viewModel_.onDragError(*error);
    });
    // True even for a refused song: the drop was taken, and the reason is shown afterwards.
    return true;
}
