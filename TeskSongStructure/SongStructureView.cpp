/*
 * Shows the song's sections as a scrolling column of rows, or a placeholder while there are none.
 * The constructor builds both pages once and hands render() to renderObserving, which runs it at
 * once and again after the section list changes. render() throws the old rows away and buildRows()
 * makes new ones at the current column count, with shownIDs_ carrying the identities over so that
 * newcomers can fade in. A resize goes through updateColumns(), which passes a changed count on to
 * the rows in place.
 */
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Tavrin/Resources.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace TeskSongStructure {

SongStructureView::SongStructureView(std::shared_ptr<SongStructureModel> model,
                                     std::shared_ptr<ScrollingRegistry> registry, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), registry_(std::move(registry)) {
    stack_ = new QStackedLayout(this);
    placeholder_ = new EmptyStructureSongView(this);
    stack_->addWidget(placeholder_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget();
    content_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setSpacing(kSectionSpacing);
    // The stretch takes the spare height, keeping the rows at the top. It stays the last item:
    // render() leaves it in place and buildRows() inserts before it.
    column_->addStretch(1);
    scroll_->setWidget(content_);
    // The page's background shows through (a scroll area fills its document).
    content_->setAutoFillBackground(false);
    stack_->addWidget(scroll_);
    // This comes last because the first render() runs at once and uses the stack, the scroll area
    // and the column.
    renderObserving(this, [this] { render(); });
}

bool SongStructureView::showsPlaceholder() const { return stack_->currentWidget() == placeholder_; }

void SongStructureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Tavrin::systemColor("textBackgroundColor", this));
}

void SongStructureView::render() {
    const auto& sections = model_->sections();
    // Every push brings new section models: the rows are made anew.
    for (QWidget* view : sectionViews_) view->deleteLater();
    sectionViews_.clear();
    // Three rows and the stretch make a count of 4, so three items are taken. Deleting a row's
    // layout does not delete its section view; the deleteLater() above sees to that.
    while (column_->count() > 1) {
        QLayoutItem* item = column_->takeAt(0);
        delete item;
    }
    if (sections.empty()) {
        // A new content view starts again at 4 columns.
        columns_ = 4;
        shownIDs_.clear();
        stack_->setCurrentWidget(placeholder_);
        return;
    }
    // Asked before the page is switched, since afterwards the answer would be false. resizeEvent()
    // skips the column count under the placeholder, so it has to catch up before the rows are
    // built.
    const bool wasEmpty = showsPlaceholder();
    stack_->setCurrentWidget(scroll_);
    if (wasEmpty) updateColumns();
    // The sections' own views follow their models; this one only the list.
    withoutObservationTracking([&] { buildRows(sections); });
}

void SongStructureView::buildRows(const SongStructureModel::Sections& sections) {
    // With A and B shown before and A, B and C now, only C fades in. After an empty song the old
    // list is empty and nothing fades.
    const std::vector<Section::ID> previous = std::exchange(shownIDs_, {});
    int row = 0;
    for (const auto& section : sections) {
        shownIDs_.push_back(section.id);
        QWidget* view = nullptr;
        if (auto assigned = section.assigned()) {
            view = new AssignedSectionView(assigned, columns_, registry_, content_);
        } else {
            view = new UnassignedSectionView(section.unassigned(), columns_, registry_, content_);
        }
        view->setMaximumWidth(kMaximumSectionWidth);
        auto* line = new QHBoxLayout();
        line->addStretch(1);
        // At 1000 to 1 the view gets nearly the whole line until it reaches its maximum width; the
        // side stretches then share the rest and centre it.
        line->addWidget(view, 1000);
        line->addStretch(1);
        column_->insertLayout(row++, line);
        sectionViews_.push_back(view);
        // A section that was not there before fades in.
        if (!previous.empty() && std::find(previous.begin(), previous.end(), section.id) == previous.end() &&
            !Tavrin::animationsDisabled()) {
            // The view owns the effect and the animation, so both go with it if the rows are
            // remade during a fade.
            auto* effect = new QGraphicsOpacityEffect(view);
            view->setGraphicsEffect(effect);
            auto* fade = new QPropertyAnimation(effect, "opacity", view);
            fade->setDuration(250);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            QObject::connect(fade, &QPropertyAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

void SongStructureView::updateColumns() {
    const std::int64_t columns = columnBreakpoints().value(width());
    if (columns == columns_) return;
    columns_ = columns;
    for (QWidget* view : sectionViews_) {
        if (auto* a = dynamic_cast<AssignedSectionView*>(view)) a->setColumns(columns);
        if (auto* u = dynamic_cast<UnassignedSectionView*>(view)) u->setColumns(columns);
    }
}

void SongStructureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!showsPlaceholder()) updateColumns();
}

}  // namespace TeskSongStructure
