#include <QApplication>
#include <QThread>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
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
    if (color.isClear()) return QColor(Qt::transparent);
    return paletteFill(color.palette, *color.fill, widget);
}

void dismissQuietly(Tavrin::Popover* popover) {
    if (!popover) return;
    popover->disconnect();
    popover->close();
    popover->deleteLater();
}

namespace {
void renderAgain(QPointer<QObject> owner, std::shared_ptr<std::function<void()>> render) {
    withObservationTracking([&] { (*render)(); },
                            [owner, render] {
                                // After the change is stored: on the next turn of the event loop.
                                if (!owner) return;
                                QMetaObject::invokeMethod(
                                    owner.data(), [owner, render] { if (owner) renderAgain(owner, render); },
                                    Qt::QueuedConnection);
                            });
}
}  // namespace

void renderObserving(QObject* owner, std::function<void()> render) {
    renderAgain(QPointer<QObject>(owner), std::make_shared<std::function<void()>>(std::move(render)));
}

// ---- IncrementingView ----------------------------------------------------------------------

IncrementingView::IncrementingView(std::shared_ptr<StepperModel<std::int64_t>> model, const QString& label,
                                   QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    if (!label.isEmpty()) row->addWidget(new QLabel(label, this));
    field_ = new QLineEdit(this);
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
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
        arrows->addWidget(b);
    }
    row->addLayout(arrows);
    setMinimumWidth(64);
    QObject::connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    QObject::connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        // Text that is not a whole number changes nothing.
        if (ok) model_->setStepperValue(model_->valueRange().clamp(std::int64_t(value)));
    });
    QObject::connect(field_, &QLineEdit::editingFinished, this, [this] { refresh(); });
    renderObserving(this, [this] { refresh(); });
}

void IncrementingView::stepBy(int steps) {
    model_->setStepperValue(model_->valueRange().clamp(model_->stepperValue() + steps));
}

void IncrementingView::refresh() {
    const auto value = model_->stepperValue();
    const QString text = QString::number(value);
    if (!field_->hasFocus() || field_->text().toLongLong() != value) {
        if (field_->text() != text && !(field_->hasFocus() && field_->text().isEmpty())) field_->setText(text);
    }
    up_->setEnabled(value < model_->valueRange().upper);
    down_->setEnabled(value > model_->valueRange().lower);
}

void IncrementingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
}

// ---- EmptyStructureSongView ------------------------------------------------------------------

EmptyStructureSongView::EmptyStructureSongView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->addStretch(1);
    auto* picture = new QLabel(this);
    picture->setPixmap(Tavrin::imageNamed(kBundle, "placeholder.structure", QSize(96, 72), devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    outer->addWidget(picture);
    outer->addSpacing(20);
    auto* title = new QLabel(QString::fromStdString(localizedString(StringsKey::empty_song_structure_title)), this);
    QFont headline = Tavrin::systemFont(13, QFont::DemiBold);
    title->setFont(headline);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    outer->addSpacing(8);
    auto* body = new QLabel(QString::fromStdString(localizedString(StringsKey::empty_song_structure_body)), this);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    QPalette secondary = body->palette();
    secondary.setColor(QPalette::WindowText, Tavrin::systemColor("secondaryLabelColor", this));
    body->setPalette(secondary);
    outer->addWidget(body);
    outer->addStretch(1);
}

// ---- view controller ----------------------------------------------------------------------------

std::shared_ptr<Tavrin::ViewController> makeViewController(TeskSongStructureController& controller) {
    PLATFORM_ASSERT(Platform::mainQueue().isMainThread() || QThread::currentThread() == qApp->thread());
    auto viewController = std::make_shared<Tavrin::ViewController>();
    viewController->setView(new SongStructureView(controller.model(), controller.scrollRegistry()));
    return viewController;
}

}  // namespace TeskSongStructure
