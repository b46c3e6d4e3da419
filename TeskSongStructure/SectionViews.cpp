/*
 * Shows a section of a song as a collection of bars and, for an assigned section, adds a title,
 * delete keys and an editor popover. Clicks and keys change only the model; the observed render()
 * then brings title, shortcuts and popover into line with it. The popover follows the model's
 * destination in both directions: clearing the destination dismisses it, and closing it clears the
 * destination.
 */
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "Platform/Dispatch.h"
#include "Tavrin/Resources.h"
#include "TeskSongStructure/SongStructureViews.h"

namespace TeskSongStructure {

namespace {
// Wraps a plain widget, since the popover takes its content as a view controller.
class EditorController : public Tavrin::ViewController {
public:
    explicit EditorController(QWidget* view) { setView(view); }
};

// The title text style (22 points) in a bold serif face.
QFont titleFont() {
    QFont font = Tavrin::fontNamed("CharisSIL-Bold", 16);
    font.setPixelSize(22);
    return font;
}
// Applied at both ends of the pill: intrinsicContentSize adds it twice and renderContents insets
// the text by it, so the two must use the same value.
constexpr double kPillPadding = 10;
}  // namespace

// ---- title -------------------------------------------------------------------------------------

SectionTitleView::SectionTitleView(QWidget* parent) : CustomView(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SectionTitleView::setTitle(const QString& title, SectionPalette palette, bool editing) {
    title_ = title;
    palette_ = palette;
    editing_ = editing;
    // The size depends on both the text and the editing state, so the layout has to be told as
    // well as the painter.
    updateGeometry();
    markContentsDirty();
}

Tavrin::Size SectionTitleView::intrinsicContentSize() const {
    const QFontMetricsF metrics(titleFont());
    const double padding = editing_ ? 2 * kPillPadding : 0;
    // Rounded up so that the text is not cut: a title 80.4 wide asks for ceil(82.4) = 83, or
    // ceil(102.4) = 103 with the pill.
    return {std::ceil(metrics.horizontalAdvance(title_) + padding + 2), std::ceil(metrics.height() + 6)};
}

void SectionTitleView::renderContents(QPainter& painter, const QRectF&) {
    QRectF bounds = rect();
    if (editing_) {
        QPainterPath pill;
        // A radius of half the height makes the ends semicircles.
        pill.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(pill, paletteFill(palette_, 0, this));
        bounds.adjust(kPillPadding, 0, -kPillPadding, 0);
    }
    painter.setFont(titleFont());
    // On the pill, which is painted with fill 0, the text takes fill 4; without the pill the text
    // itself has fill 0.
    painter.setPen(paletteFill(palette_, editing_ ? 4 : 0, this));
    painter.drawText(bounds, Qt::AlignLeft | Qt::AlignVCenter, title_);
}

void SectionTitleView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick) onClick();
}

// ---- assigned section ----------------------------------------------------------------------------

AssignedSectionView::AssignedSectionView(std::shared_ptr<AssignedSectionModel> model, std::int64_t columns,
                                         std::shared_ptr<ScrollingRegistry> registry, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout();
    title_ = new SectionTitleView(this);
    titleRow->addWidget(title_);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    bars_ = new CollectionOfBarsView(model_->collectionOfBars(), columns, std::move(registry), this);
    column->addWidget(bars_);

    std::weak_ptr<AssignedSectionModel> weak = model_;
    title_->onClick = [weak] {
        auto model = weak.lock();
        if (!model) return;
        // The first click selects the section, and a click on a section already selected opens its
        // editor.
        if (model->isSelected()) model->editSection();
        else model->toggleSelection();
    };
    // The Delete key deletes the selected section (only the selected one listens).
    for (const auto& key : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        // Qt treats the same key enabled twice in one window as ambiguous and does not send
        // activated, so the shortcuts start disabled and render() enables them with the selection.
        shortcut->setEnabled(false);
        // The deletion is posted, so it runs after the shortcut's signal has returned. The posted
        // call holds the model strongly, which keeps it alive until then.
        QObject::connect(shortcut, &QShortcut::activated, this, [weak] {
            if (auto model = weak.lock()) Platform::mainQueue().async([model] { model->deleteSection(); });
        });
        deleteShortcuts_.push_back(shortcut);
    }
    // Must stay last: the first render touches the title and the shortcuts made above.
    renderObserving(this, [this] { render(); });
}

AssignedSectionView::~AssignedSectionView() {
    // The popover is created without a parent, so it would outlive this view. Dismissing it
    // quietly also keeps the close handler from running on a view being destroyed.
    dismissQuietly(popover_);
}

void AssignedSectionView::setColumns(std::int64_t columns) { bars_->setColumns(columns); }

// Whatever is read here is observed, including the destination read in syncPopover, so a change to
// any of it brings another full render.
void AssignedSectionView::render() {
    const bool selected = model_->isSelected();
    title_->setTitle(QString::fromStdString(model_->title()), model_->theme().palette(), selected);
    for (auto* shortcut : deleteShortcuts_) shortcut->setEnabled(selected);
    syncPopover();
}

void AssignedSectionView::syncPopover() {
    const auto editor = model_->destination();
    // Nothing to do when the editor is the one shown and its popover still exists, or when there
    // is neither editor nor popover.
    if (editor.get() == shownEditor_ && (popover_ || !editor)) return;
    dismissQuietly(std::exchange(popover_, nullptr));
    shownEditor_ = editor.get();
    if (!editor) return;
    std::weak_ptr<AssignedSectionModel> weak = model_;
    // Clearing the destination does not close the popover on the spot. The observed render does so
    // on a later turn of the event loop, when the line edit's returnPressed signal is over.
    auto* view = new SectionEditorView(editor, [weak] {
        // Return: the editor closes, which sends the edit once.
        if (auto model = weak.lock()) model->setDestination(nullptr);
    });
    auto* popover = new Tavrin::Popover();
    popover->setContentViewController(std::make_shared<EditorController>(view));
    popover_ = popover;
    QObject::connect(popover, &Tavrin::Popover::didClose, this, [this, weak, popover] {
        // Only the current popover may reset the state. Both members are cleared before the model
        // is told, so the render that follows finds no editor on either side and returns early.
        if (popover_ == popover) {
            popover_ = nullptr;
            shownEditor_ = nullptr;
            if (auto model = weak.lock(); model && model->destination()) model->setDestination(nullptr);
        }
        popover->deleteLater();
    });
    showPopover();
}

void AssignedSectionView::showPopover() {
    // The first render comes from the constructor, before the view is visible, so a popover wanted
    // then waits for showEvent. One that is already shown is left as it is.
    if (popover_ && !popover_->isShown() && isVisible())
        popover_->show(QRectF(title_->rect()), title_, Tavrin::Popover::Edge::maxY);
}

void AssignedSectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showPopover();
}

// ---- unassigned section ------------------------------------------------------------------------------

UnassignedSectionView::UnassignedSectionView(std::shared_ptr<UnassignedSectionModel> model, std::int64_t columns,
                                             std::shared_ptr<ScrollingRegistry> registry, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    bars_ = new CollectionOfBarsView(model_->collectionOfBars(), columns, std::move(registry), this);
    column->addWidget(bars_);
}

void UnassignedSectionView::setColumns(std::int64_t columns) { bars_->setColumns(columns); }

}  // namespace TeskSongStructure
