/*
 * Provides what the song structure's views share: colours and fonts, observed rendering, a
 * stepper, placeholders for empty songs, scrolling to registered widgets, and popover handling.
 * Its core is renderObserving, which runs a closure, notes the model values it reads and runs it
 * again after one of them changes. The stepper and AdaptivePresentation rely on it: input is
 * written to the model, and the widgets catch up through the next render. Popovers closed by code
 * go through dismissQuietly, so a didClose handler hears only of the other closes.
 */
#include <QApplication>
#include <QThread>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
#include "Tavrin/SharedViews.h"
#include "TeskSongStructure/Core/Strings.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace TeskSongStructure {

ColorScheme colorScheme(const QWidget* widget) {
    return Tavrin::appearance(widget) == Tavrin::Appearance::dark ? ColorScheme::dark : ColorScheme::light;
}

QColor paletteFill(SectionPalette palette, int fill, const QWidget* widget) {
    return Tavrin::colorNamed(kBundle, palette.fillName(fill), widget);
}

QColor resolve(const PaletteColor& color, const QWidget* widget) {
    // The clear case has to leave first, because the next line dereferences the optional fill
    // without a check.
    if (color.isClear()) return QColor(Qt::transparent);
    return paletteFill(color.palette, *color.fill, widget);
}

// The order matters: the signals are disconnected before the close, or the didClose handlers would
// take it for the user's and clear the model's value. Deletion is deferred, so this may be called
// while the popover is still handling an event. Null is accepted.
void dismissQuietly(Tavrin::Popover* popover) {
    if (!popover) return;
    popover->disconnect();
    popover->close();
    popover->deleteLater();
}

namespace {
// Each run starts a new tracking, so the values watched are those read by the latest run; one in a
// branch not taken is not watched until a run reads it. The closure sits in a shared pointer, so
// the pending calls share it and its state instead of copying it.
void renderAgain(QPointer<QObject> owner, std::shared_ptr<std::function<void()>> render) {
    withObservationTracking([&] { (*render)(); },
                            [owner, render] {
                                // After the change is stored: on the next turn of the event loop.
                                // Posted to the application, not to the owner: a sheet of
                                // thousands of views each holding a posted call made each
                                // view's deletion search the whole queue for its own.
                                if (!owner) return;
                                // The owner is checked again inside the posted call. As the call
                                // belongs to the application, Qt does not drop it when the owner
                                // is deleted in between.
                                QMetaObject::invokeMethod(
                                    qApp, [owner, render] { if (owner) renderAgain(owner, render); },
                                    Qt::QueuedConnection);
                            });
}
}  // namespace

// The first render runs before this returns, so a constructor should call it only after building
// the widgets the closure touches. Rendering ends with the owner, which is held by a guarded
// pointer.
void renderObserving(QObject* owner, std::function<void()> render) {
    renderAgain(QPointer<QObject>(owner), std::make_shared<std::function<void()>>(std::move(render)));
}

// ---- IncrementingView ----------------------------------------------------------------------

IncrementingView::IncrementingView(std::shared_ptr<StepperModel<std::int64_t>> model, const QString& label,
                                   QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    // A raw pointer is enough, since the closures live in this view beside the shared pointer that
    // keeps the model.
    auto* m = model_.get();
    read_ = [m] { return m->stepperValue(); };
    // Typed numbers and arrow steps both pass through here, so neither can leave the range. With a
    // range of 1 to 32, typing 500 stores 32, and the next refresh replaces the text.
    write_ = [m](std::int64_t value) { m->setStepperValue(m->valueRange().clamp(value)); };
    build(label);
}

// Here model_ stays null, so the view knows no range: values are passed on unclamped and refresh()
// leaves both arrows enabled.
IncrementingView::IncrementingView(std::function<std::int64_t()> read, std::function<void(std::int64_t)> write,
                                   const QString& label, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), write_(std::move(write)) {
    build(label);
}

void IncrementingView::build(const QString& label) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    if (!label.isEmpty()) row->addWidget(new QLabel(label, this));
    field_ = new QLineEdit(this);
    // The validator still lets unfinished text through, such as an empty field or a lone minus
    // sign; the ok flag in the textEdited handler catches those.
    field_->setValidator(new QIntValidator(field_));
    field_->setAlignment(Qt::AlignRight);
    field_->setMinimumWidth(32);
    field_->setMaximumWidth(48);
    row->addWidget(field_, 0, Qt::AlignBottom);
    auto* arrows = new QVBoxLayout();
    arrows->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (auto* b : {up_, down_}) {
        // Holding an arrow down sends clicked repeatedly, and each one is a step.
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
        arrows->addWidget(b);
    }
    row->addLayout(arrows);
    field_->setObjectName("stepperField");
    up_->setObjectName("stepperUp");
    down_->setObjectName("stepperDown");
    setMinimumWidth(64);
    QObject::connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    QObject::connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        // Text that is not a whole number changes nothing.
        if (ok) write_(std::int64_t(value));
    });
    QObject::connect(field_, &QLineEdit::editingFinished, this, [this] { refresh(); });
    renderObserving(this, [this] { refresh(); });
}

// Steps from the stored value, not from the text in the field, so half-typed text has no
// influence. The read is kept out of tracking so that it cannot become a dependency of a render
// that happens to be running.
void IncrementingView::stepBy(int steps) {
    std::int64_t value = 0;
    withoutObservationTracking([&] { value = read_(); });
    write_(value + steps);
}

void IncrementingView::refresh() {
    const auto value = read_();
    const QString text = QString::number(value);
    // A field in use is disturbed as little as possible. With a value of 7, a typed 07 stays
    // because it parses to the same number, and a field just emptied stays empty so that a new
    // number can be typed. Without focus, any differing text is replaced.
    if (!field_->hasFocus() || field_->text().toLongLong() != value) {
        if (field_->text() != text && !(field_->hasFocus() && field_->text().isEmpty())) field_->setText(text);
    }
    // Over a binding the owner keeps the range: the arrows always report.
    up_->setEnabled(!model_ || value < model_->valueRange().upper);
    // With a range of 1 to 32, a value of 32 disables the up arrow and a value of 1 the down
    // arrow.
    down_->setEnabled(!model_ || value > model_->valueRange().lower);
}

void IncrementingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
    // With the old number selected, the first digit typed replaces it.
    field_->selectAll();
}

// ---- empty song views -----------------------------------------------------------------------

EmptySongView::EmptySongView(const QString& imageName, const QString& titleText, const QString& subtitleText,
                             QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred.
    outer->addStretch(1);
    auto* picture = new QLabel(this);
    // The device pixel ratio is passed along so that the picture can be fetched at the screen's
    // density and not scaled up.
    picture->setPixmap(Tavrin::imageNamed(kBundle, imageName.toStdString(), QSize(96, 72), devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    outer->addWidget(picture);
    outer->addSpacing(20);
    auto* title = new QLabel(titleText, this);
    title->setFont(Tavrin::systemFont(13, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    outer->addSpacing(8);
    auto* body = new QLabel(subtitleText, this);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    // Works on a copy of the label's palette so that only the text colour changes.
    QPalette secondary = body->palette();
    secondary.setColor(QPalette::WindowText, Tavrin::systemColor("secondaryLabelColor", this));
    body->setPalette(secondary);
    outer->addWidget(body);
    outer->addStretch(1);
}

// Only the picture and the texts are chosen here; the layout is that of EmptySongView.
EmptyStructureSongView::EmptyStructureSongView(QWidget* parent)
    : EmptySongView("placeholder.structure", QString::fromStdString(localizedString(StringsKey::empty_song_structure_title)),
                    QString::fromStdString(localizedString(StringsKey::empty_song_structure_body)), parent) {}

EmptyChordsSongView::EmptyChordsSongView(QWidget* parent)
    : EmptySongView("placeholder.chord", QString::fromStdString(localizedString(StringsKey::empty_chords_title)),
                    QString::fromStdString(localizedString(StringsKey::empty_chords_body)), parent) {}

// ---- registries --------------------------------------------------------------------------------

namespace {
// The search starts at the parent, so a widget that is itself a scroll area finds the one around
// it. The innermost area wins, and a null widget gives null.
QScrollArea* enclosingScrollArea(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}
}  // namespace

void WidgetRegistration::scrollIntoView(bool centered) {
    QScrollArea* area = enclosingScrollArea(widget_);
    if (!widget_ || !area || !area->widget()) return;
    // The position is taken relative to the scrolled content, not the viewport, so it does not
    // depend on the current scroll offset.
    scrollRectIntoView(area, QRect(widget_->mapTo(area->widget(), QPoint(0, 0)), widget_->size()), centered);
}

// Expects the rectangle in the content's coordinates. In a viewport 200 high at offset 0, a
// rectangle with top 250 and height 40 has its bottom at 289, so the bar goes to 289 + 1 - 200 =
// 90; the 1 is there because QRect's bottom is the last row inside. A rectangle already in full
// view leaves the bar alone unless centring is asked for.
void scrollRectIntoView(QScrollArea* area, const QRect& inDocument, bool centered) {
    QScrollBar* bar = area->verticalScrollBar();
    const int visible = area->viewport()->height();
    if (centered) {
        // Near either end of the content the result can lie outside the bar's range; the scroll
        // bar limits it, and the rectangle then sits off centre.
        bar->setValue(inDocument.center().y() - visible / 2);
    } else if (inDocument.bottom() + 1 > bar->value() + visible) {
        // Just enough to bring it whole into sight, from whichever side.
        bar->setValue(inDocument.bottom() + 1 - visible);
    } else if (inDocument.top() < bar->value()) {
        bar->setValue(inDocument.top());
    }
}

// Tells the caller whether there was a scroll area at all, not whether the position changed.
bool WidgetRegistration::scrollEnclosingToTop() {
    QScrollArea* area = enclosingScrollArea(widget_);
    if (!area) return false;
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
    return true;
}

void registerWidget(QWidget* widget, ScrollingRegistry& registry, const AnyHashable& identifier) {
    auto registration = std::make_shared<WidgetRegistration>(widget);
    registry.registerElement(registration, identifier);
    // Kept by the widget, so that the registry's weak box empties when it goes.
    auto* holder = new QObject(widget);
    holder->setObjectName("registration");
    // The lambda holds the registration's lasting strong reference. The holder is a child of the
    // widget, so it is destroyed along with it and the reference is released then. The lambda is
    // mutable because reset() changes its captured copy.
    QObject::connect(holder, &QObject::destroyed, [registration]() mutable { registration.reset(); });
}

// ---- small views -------------------------------------------------------------------------------

QFont scaledFont(std::string_view name, double size) {
    // A font that is not available falls back to the system font at the same size.
    if (Tavrin::hasFontNamed(name)) return Tavrin::fontNamed(name, size);
    return Tavrin::systemFont(size);
}

// For the serif design the weight only picks one of two faces, with DemiBold as the first to get
// the bold one. The rounded design has no face of its own and shares the system font with the
// standard one.
QFont scaledSystemFont(double size, QFont::Weight weight, FontDesign design) {
    switch (design) {
        case FontDesign::serif: {
            // The interface's serif: Charis SIL, bold for the heavier weights.
            QFont font = Tavrin::fontNamed(weight >= QFont::DemiBold ? "CharisSIL-Bold" : "CharisSIL", size);
            return font;
        }
        case FontDesign::monospaced:
            return Tavrin::monospacedDigitSystemFont(size, weight);
        case FontDesign::standard:
        case FontDesign::rounded:
            break;
    }
    return Tavrin::systemFont(size, weight);
}

VisualEffectBlur::VisualEffectBlur(Material material, QWidget* parent) : QWidget(parent), material_(material) {
    // Lets clicks pass to whatever lies beneath, as the view is only a backdrop.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName({});
}

void VisualEffectBlur::setMaterial(Material material) {
    if (material == material_) return;
    material_ = material;
    update();
}

// Fills the area with one flat system colour; nothing behind it is sampled or blurred. Materials
// other than popover and sheet share the last colour.
void VisualEffectBlur::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const char* name = material_ == Material::popover ? "popoverBackgroundColor"
                       : material_ == Material::sheet ? "windowBackgroundColor"
                                                      : "underPageBackgroundColor";
    painter.fillRect(rect(), Tavrin::systemColor(name, this));
}

FullWidthButton::FullWidthButton(StringsKey title, std::function<void()> action, QWidget* parent)
    : QPushButton(parent), title_(title), action_(std::move(action)) {
    setText(QString::fromStdString(localizedString(title_)));
    // Stretches to the width offered, keeps its own height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The action is looked up at the time of the click, and an empty one is skipped.
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (action_) action_();
    });
}

void FullWidthButton::setTitleKey(StringsKey title) {
    title_ = title;
    setText(QString::fromStdString(localizedString(title_)));
}

LearnedKeystrokeEventHidingView::LearnedKeystrokeEventHidingView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    Tavrin::setHidesEventsFromLearning(this, true);
}

// Reads the flag from the widget given, so it answers for widgets of other classes too.
bool LearnedKeystrokeEventHidingView::hidesEvents(const QWidget* widget) { return Tavrin::isExcludedFromEventFiltering(widget); }

// Adds a view of one point in the corner of the content, which owns it. Qt shows a child together
// with its parent, so this belongs before the content is first shown; the child's showEvent then
// takes the focus.
void hostKeystrokeHidingView(QWidget* content) {
    if (!content) return;
    auto* hiding = new LearnedKeystrokeEventHidingView(content);
    hiding->setObjectName("learnedKeystrokeEventHidingView");
    hiding->setGeometry(0, 0, 1, 1);
}

void LearnedKeystrokeEventHidingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

// Ties a popover to an optional value: a value appearing or changing presents new content at the
// anchor, and its disappearance dismisses it. The object is a child of the anchor, so it ends with
// it.
AdaptivePresentation::AdaptivePresentation(QWidget* anchor, std::function<std::optional<AnyHashable>()> value,
                                           std::function<std::shared_ptr<Tavrin::ViewController>()> makePresented,
                                           std::function<void()> clearValue)
    : QObject(anchor), anchor_(anchor), value_(std::move(value)), makePresented_(std::move(makePresented)),
      clearValue_(std::move(clearValue)) {
    renderObserving(this, [this] { render(); });
}

void AdaptivePresentation::render() {
    const auto value = value_();
    // The comparison is by value, so an equal value leaves an open popover untouched, while a
    // value whose popover is gone is presented again.
    if (value == shown_ && (popover_ || !value)) return;
    // Another value, or none: the popover shown goes without a word.
    if (popover_) dismissQuietly(popover_);
    popover_ = nullptr;
    shown_ = value;
    if (!value || !anchor_) return;
    // Only value_ should be observed. Reads made while the content is built would otherwise become
    // dependencies, and each change to them would run this render for nothing.
    withoutObservationTracking([&] {
        auto* popover = new Tavrin::Popover();
        popover->setBehavior(Tavrin::Popover::Behavior::transient);
        popover->setContentViewController(makePresented_());
        QObject::connect(popover, &Tavrin::Popover::didClose, this, [this, popover] {
            popover->deleteLater();
            // A popover that has since been replaced may delete itself but must not touch the
            // state of its successor. For the current one, shown_ is reset before the value is
            // cleared, so the render this causes sees nothing to do.
            if (popover_ != popover) return;
            popover_ = nullptr;
            shown_.reset();
            if (clearValue_) clearValue_();
        });
        // Stored before show(), so that a close during showing is recognised as that of the
        // current popover.
        popover_ = popover;
        popover->show(QRectF(anchor_->rect()), anchor_, Tavrin::Popover::Edge::maxY);
    });
}

// Keeps the popover's size equal to that of its content, first by measuring it here and later by
// following its resizes. The content view controller must be set beforehand, because it is read
// once and kept. As a child of the popover, the watchdog needs no other owner.
PopoverViewControllerWatchdog::PopoverViewControllerWatchdog(Tavrin::Popover* popover)
    : QObject(popover), popover_(popover) {
    PLATFORM_ASSERT(popover && popover->contentViewController() &&
                    "The watchdog requires a content view controller to be set on the popover");
    viewController_ = popover->contentViewController();
    QWidget* view = viewController_->view();
    // Activating the layout brings the size hints up to date before they are measured. A widget
    // without a hint reports -1 by -1, which the last expandedTo raises to 0 by 0.
    if (view->layout()) view->layout()->activate();
    // The fitting size: what the content asks for, and never below its minimum.
    apply(view->sizeHint().expandedTo(view->minimumSizeHint()).expandedTo(view->minimumSize()).expandedTo(QSize(0, 0)));
    // Installed after the first apply, so the filter does not see the resizes that one may cause.
    view->installEventFilter(this);
    QObject::connect(popover, &Tavrin::Popover::didClose, this, [this] {
        if (onPopoverWillClose && popover_) onPopoverWillClose(popover_);
    });
}

void PopoverViewControllerWatchdog::apply(QSize size) {
    const Tavrin::Size wanted{double(size.width()), double(size.height())};
    // Both sizes must already match to stop here; if just one differs, both are set again.
    if (popover_ && popover_->contentSize() == wanted && viewController_->preferredContentSize() == wanted) return;
    viewController_->setPreferredContentSize(wanted);
    if (popover_) popover_->setContentSize(wanted);
}

bool PopoverViewControllerWatchdog::eventFilter(QObject* watched, QEvent* event) {
    // Resizes made while the popover shows; the watchdog's own are ignored.
    if (event->type() == QEvent::Resize && popover_ && popover_->isShown() && !guardReentry_) {
        if (auto* view = qobject_cast<QWidget*>(watched)) {
            // Setting the popover's size can resize the view again before apply() returns, and
            // that resize would come straight back to this filter. The flag breaks the circle.
            guardReentry_ = true;
            apply(view->size());
            guardReentry_ = false;
        }
    }
    // The event is only watched, so it goes on to the view as usual.
    return QObject::eventFilter(watched, event);
}

// ---- view controller ----------------------------------------------------------------------------

std::shared_ptr<Tavrin::ViewController> makeViewController(TeskSongStructureController& controller) {
    // Widgets may be created only on the interface thread. Either test is enough: being on the
    // main queue's thread or on the one the application object lives in.
    PLATFORM_ASSERT(Platform::mainQueue().isMainThread() || QThread::currentThread() == qApp->thread());
    auto viewController = std::make_shared<Tavrin::ViewController>();
    // The view is made without a parent and handed to the view controller. It works on the
    // controller's own model and scroll registry, so it shares their state with the controller.
    viewController->setView(new SongStructureView(controller.model(), controller.scrollRegistry()));
    return viewController;
}

}  // namespace TeskSongStructure
