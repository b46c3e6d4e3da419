/*
 * Shows the search field and its outcome as one of two stacked panes, wrapped pills or a text.
 * Typing goes to the presenter, which answers through the show methods; those load the view first,
 * so they may be called at any time. A click on a pill travels from the flow area to the results
 * controller as a cell index, then through its delegate to the presenter. The presenter must be
 * set before the view loads.
 */
#include "TeskUIKit/ChordChooser/TeskChordChooserSearchViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Platform/Assert.h"
#include "Tavrin/Resources.h"
#include "TeskUIKit/ChordChooser/ActionViewController.h"

namespace {
// The pills' area: lays its pills out for its width, and reports clicks on them.
class FlowWidget final : public QWidget {
public:
    // The layout callback serves two purposes: with false it only measures the height for a width,
    // with true it also moves the pills. Sharing one routine keeps the measured height and the
    // real placement in step.
    FlowWidget(std::function<int(int, bool)> layout, std::function<void(QWidget*)> clicked)
        : layout_(std::move(layout)), clicked_(std::move(clicked)) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout_(width, false); }
    // The height depends on the width, so the hint has to assume one; 200 is only a starting
    // point, and heightForWidth answers for the real width.
    QSize sizeHint() const override { return {200, layout_(200, false)}; }

protected:
    // Uses the new width from the event to wrap the pills again whenever the area changes size.
    void resizeEvent(QResizeEvent* event) override { layout_(event->size().width(), true); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A click in empty space selects nothing.
        if (auto* child = childAt(event->position().toPoint())) {
            while (child->parentWidget() != this) child = child->parentWidget();
            clicked_(child);
        }
    }

private:
    std::function<int(int, bool)> layout_;
    std::function<void(QWidget*)> clicked_;
};
}  // namespace

ChordChooserSearchCell::ChordChooserSearchCell(QWidget* parent)
    : QWidget(parent),
      titleView_(
          new ZOLTChordDrawing::ChordEntryTitleView(ZOLTChordDrawing::ChordEntryTitleView::Metrics::regular(), this)) {
    titleView_->setSelected(true);
    // The title lets the mouse through, so the click is handled by the flow area and not by the
    // drawing.
    titleView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(titleView_);
}

QWidget* TeskChordChooserSearchResultsViewController::loadView() {
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is what triggers wrapping; with no sideways
    // overflow to reach, only vertical scrolling remains.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content_ = new FlowWidget([this](int width, bool place) { return layoutCells(width, place); },
                              [this](QWidget* cell) {
                                  // Turns the clicked widget into its position in cells_, which
                                  // matches the order of the chords given to showResults.
                                  const auto it = std::find(cells_.begin(), cells_.end(), cell);
                                  if (it != cells_.end()) clickResult(int(it - cells_.begin()));
                              });
    scroll->setWidget(content_);
    content_->setAutoFillBackground(false);  // setWidget turns it on; the popover's background shows through
    return scroll;
}

// Fills rows from the left and returns the total height, 0 for no cells. With width 200 and pills
// 90, 80 and 60 wide, all 24 high, the first two sit at x 0 and 98. The third would start at 186
// and end at 246, so it moves to x 0, y 32, and the result is 56.
int TeskChordChooserSearchResultsViewController::layoutCells(int width, bool place) {
    int x = 0, y = 0, rowHeight = 0;
    for (auto* cell : cells_) {
        const QSize size = cell->sizeHint();
        // The x > 0 test keeps a pill wider than the whole area on the row it starts, instead of
        // leaving an empty row above it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        if (place) cell->setGeometry(x, y, size.width(), size.height());
        x += size.width() + spacing;
        // A row is as tall as its tallest pill, so the next row clears all of them.
        rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight;
}

void TeskChordChooserSearchResultsViewController::showResults(const std::vector<ZChord>& chords) {
    // Loads the view if needed, because content_, the parent of the new cells, is created in
    // loadView.
    view();
    for (auto* cell : cells_) delete cell;
    cells_.clear();
    for (const auto& chord : chords) {
        auto* cell = new ChordChooserSearchCell(content_);
        cell->titleView()->setChord(chord);
        // A child added to a parent that is already visible stays hidden until it is shown.
        cell->show();
        cells_.push_back(cell);
    }
    // New pills don't change the area's width, so no resize event can be relied on to place them.
    // updateGeometry then tells the scroll area that the height may have changed.
    layoutCells(content_->width(), true);
    content_->updateGeometry();
}

void TeskChordChooserSearchResultsViewController::clickResult(int index) {
    if (index < 0 || index >= int(cells_.size())) return;
    if (auto delegate = delegate_.lock()) delegate->didSelectResultAtIndex(index);
}

QWidget* TeskChordChooserSearchViewController::loadView() {
    auto* root = new QWidget();
    searchBar_ = new QLineEdit(root);
    searchBar_->setClearButtonEnabled(true);
    searchResultsViewController_ = std::make_shared<TeskChordChooserSearchResultsViewController>();
    // Needs this controller to be owned by a shared_ptr already, as make() ensures. The results
    // controller keeps only a weak reference back, so the two don't hold each other alive.
    searchResultsViewController_->setDelegate(
        std::static_pointer_cast<TeskChordChooserSearchResultsViewControllerDelegate>(
            std::static_pointer_cast<TeskChordChooserSearchViewController>(shared_from_this())));
    placeholderTextView_ = new QLabel(root);
    placeholderTextView_->setWordWrap(true);
    placeholderTextView_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeholderTextView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultsArea_ = new QStackedWidget(root);
    // The first widget added to a stack becomes the current one, so the empty results pane shows
    // until a text is set.
    resultsArea_->addWidget(searchResultsViewController_->view());
    resultsArea_->addWidget(placeholderTextView_);
    cancelButton_ = new QPushButton(localizedKitString("Cancel"), root);
    cancelButton_->setShortcut(QKeySequence(Qt::Key_Escape));
    // Using root as the context ends the connection when the view is destroyed.
    QObject::connect(cancelButton_, &QPushButton::clicked, root, [this] { cancelOperation(); });
    QObject::connect(searchBar_, &QLineEdit::textChanged, root, [this](const QString& text) {
        if (presenter_) presenter_->setSearchString(text.toStdString());
    });

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(margin);
    column->addWidget(searchBar_);
    column->addWidget(resultsArea_, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(cancelButton_);
    column->addLayout(row);
    return root;
}

void TeskChordChooserSearchViewController::viewDidLoad() {
    PLATFORM_ASSERT(presenter_);
    presenter_->viewDidLoad();
}

void TeskChordChooserSearchViewController::viewDidAppear() {
    if (searchBar_ && searchBar_->window()) searchBar_->setFocus(Qt::OtherFocusReason);
}

void TeskChordChooserSearchViewController::cancelOperation() {
    PLATFORM_ASSERT(presenter_);
    presenter_->abortSelection();
}

// False before the view is loaded; true also for an empty result list, since it tests which pane
// is in front and not how many pills there are.
bool TeskChordChooserSearchViewController::showsResults() const {
    return resultsArea_ && resultsArea_->currentWidget() != placeholderTextView_;
}

void TeskChordChooserSearchViewController::showPlaceholderText(const std::string& text) {
    view();
    resultsArea_->setCurrentWidget(placeholderTextView_);
    placeholderTextView_->setText(QString::fromStdString(text));
    QPalette palette = placeholderTextView_->palette();
    // The colour is read again each time a text is shown, so it follows the label's current
    // appearance.
    palette.setColor(QPalette::WindowText, Tavrin::labelColor(placeholderTextView_));
    placeholderTextView_->setPalette(palette);
}

// Shares the hint's pane, so showsResults() is false here too.
void TeskChordChooserSearchViewController::showNoResultsText(const std::string& text) {
    showPlaceholderText(text);
}

void TeskChordChooserSearchViewController::showSearchResults(const std::vector<ZChord>& chords) {
    view();
    resultsArea_->setCurrentWidget(searchResultsViewController_->view());
    searchResultsViewController_->showResults(chords);
}

// Passes the index on unchanged; it refers to the list last given to showSearchResults.
void TeskChordChooserSearchViewController::didSelectResultAtIndex(int index) {
    PLATFORM_ASSERT(presenter_);
    presenter_->selectResultAtIndex(index);
}
