/*
 * Builds the chooser page's widgets and carries calls between them and the presenter. User actions
 * arrive through the search button and the delegate methods and go straight on to the presenter,
 * whose answers come back through the output methods and fill the result row, the shape area and
 * the replace row. Those output methods use widgets that loadView() creates, so the view has to be
 * loaded first. The variant set by configureChooserDisplay() decides what later calls about shapes
 * do.
 */
#include "TeskUIKit/ChordChooser/TeskChordChooserViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "Platform/Assert.h"
#include "Tavrin/Resources.h"
#include "ZOLTChordDrawing/ChordEntryTitleView.h"
#include "ZOLTChordDrawing/Core/ChordStrings.h"
#include "ZOLTChordDrawing/QtDrawing.h"

// ---- the result row's data ----

ZChord TeskChordChooserViewController::SegmentedControlDataSource::chord(int index) const {
    // With an added chord, segment 0 is that chord and segment 3 is scoredResults[2]; without one,
    // segment 3 is scoredResults[3]. An index past the end makes at() throw.
    if (addedChord) {
        if (index == 0) return *addedChord;
        --index;
    }
    return scoredResults.at(std::size_t(index)).chord;
}

int TeskChordChooserViewController::SegmentedControlDataSource::numberOfSegments(RoundedSegmentedControl&) {
    // Has to agree with the index shift in chord(): four results and an added chord make five
    // segments, 0 to 4.
    return int(scoredResults.size()) + (addedChord ? 1 : 0);
}

QString TeskChordChooserViewController::SegmentedControlDataSource::titleForSegment(int index,
                                                                                    RoundedSegmentedControl&) {
    return QString::fromStdString(chord(index).stringValue());
}

Tavrin::AttributedString TeskChordChooserViewController::SegmentedControlDataSource::attributedTitleForSegment(
    int index, RoundedSegmentedControl&) {
    // The size is read from the regular title metrics, so the segments follow a change made there.
    // Text and music symbols use two fonts at this one size.
    const double size = ZOLTChordDrawing::ChordEntryTitleView::Metrics::regular().fontSize;
    return ZOLTChordDrawing::toTavrin(ZOLTChordDrawing::stringForChord(
        chord(index).description(), "", {"CharisSIL", size}, {"BravuraText", size}, std::nullopt));
}

std::int64_t TeskChordChooserViewController::SegmentedControlDataSource::scoreForSegment(int index,
                                                                                         ChordResultSegmentedControl&) {
    // The same shift as in chord(), so that a score stays with its own chord.
    if (addedChord) {
        if (index == 0) return 0;
        --index;
    }
    const double dots = double(scoredResults.at(std::size_t(index)).score) * 5;
    // A score the recogniser could not give a number shows no dots.
    if (!std::isfinite(dots) || std::abs(dots) > double(std::numeric_limits<std::int32_t>::max())) return 0;
    // Truncation is toward zero: a score of 0.75 gives 3.75 and returns 3. The check above must
    // stay before this cast, because converting NaN or an out-of-range double to an integer is
    // undefined.
    return std::int64_t(std::trunc(dots));
}

// ---- the page ----

QWidget* TeskChordChooserViewController::loadView() {
    // Only creates the widgets; viewDidLoad() arranges them. All of them descend from root, which
    // owns them, so the members are plain pointers that last as long as root does.
    auto* root = new QWidget();
    root->resize(300, 300);
    chordResultSelector_ = new ChordResultSegmentedControl(root);
    chordResultSelector_->setObjectName("chordChooserCandidates");
    searchContainerView_ = new QWidget(root);
    searchButton_ = new QToolButton(searchContainerView_);
    searchButton_->setAutoRaise(true);
    searchButton_->setIconSize({16, 16});
    searchButton_->setIcon(QIcon(Tavrin::templateImage(Tavrin::kBundle, "magnifyingglass", {16, 16},
                                                       Tavrin::systemColor("controlAccentColor", root), 2.0)));
    searchButton_->setAccessibleName(localizedKitString("search"));
    searchButton_->setToolTip(localizedKitString("search"));
    // With root as the context object, the connection ends when the page's widgets are destroyed.
    QObject::connect(searchButton_, &QToolButton::clicked, root, [this] { performSearch(); });
    shapePlaceholderView_ = new QWidget(root);
    replaceChordsView_ = new ReplaceAllChordsView(root);
    return root;
}

void TeskChordChooserViewController::viewDidLoad() {
    PLATFORM_ASSERT(presenter_);
    // weakAs() goes through shared_from_this(), so the controller must already be held by a
    // shared_ptr, as make() arranges.
    chordResultSelector_->setDelegate(weakAs<RoundedSegmentedControlDelegate>());
    replaceChordsView_->setDelegate(weakAs<ReplaceAllChordsViewDelegate>());
    presenter_->viewDidLoad();

    auto* column = new QVBoxLayout(view());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(8, 0, 8, 0);
    top->setSpacing(12);
    // The stretch factor gives spare width to the segments, while the search column keeps its own
    // width.
    top->addWidget(chordResultSelector_, 1);
    auto* searchBox = new QVBoxLayout(searchContainerView_);
    searchBox->setContentsMargins(0, 0, 0, 0);
    searchBox->addWidget(searchButton_, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Centred on the segments, below the score band.
    auto* searchColumn = new QVBoxLayout();
    searchColumn->setContentsMargins(0, int(SegmentedControlLayout::scoreMargin), 0, 0);
    searchColumn->addWidget(searchContainerView_);
    top->addLayout(searchColumn);
    column->addLayout(top);
    column->addWidget(shapePlaceholderView_);
    column->addSpacing(8);
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(8, 0, 8, 0);
    bottom->addWidget(replaceChordsView_);
    column->addLayout(bottom);

    // Comes last, so the first results arrive when the delegates are set and the layouts are in
    // place.
    presenter_->loadInitialResults();
}

void TeskChordChooserViewController::viewWillAppear() {
    const QSize fitting = view()->sizeHint();
    // A width hint of 280 becomes 320, and one of 410 stays 410. The height is taken as it is.
    setPreferredContentSize(Tavrin::Size{std::max(minimumWidth, double(fitting.width())), double(fitting.height())});
}

void TeskChordChooserViewController::viewDidLayoutSubviews() {
    const QSize fitting = view()->sizeHint();
    // After a layout pass the hint is passed on unchanged, without the minimum width that
    // viewWillAppear() applies.
    setPreferredContentSize(Tavrin::Size{double(fitting.width()), double(fitting.height())});
}

void TeskChordChooserViewController::performSearch() {
    PLATFORM_ASSERT(presenter_);
    presenter_->performChordSearch();
}

void TeskChordChooserViewController::configureChooserDisplay(ChordShapeChooserDisplay display) {
    // The chord box and piano cases install a layout on the placeholder. A QWidget accepts only
    // one layout, so they expect a placeholder that has none yet.
    auto* placeholder = shapePlaceholderView_;
    switch (display) {
        case ChordShapeChooserDisplay::name:
            placeholder->setFixedHeight(10);
            chooser_ = LabelChooser{};
            return;
        case ChordShapeChooserDisplay::chordBox: {
            // The grid is a controller, not a widget, so the placeholder does not own it; the
            // shared pointer stored in chooser_ keeps it alive.
            auto grid = std::make_shared<ChordShapeChooserViewController>();
            auto* box = new QVBoxLayout(placeholder);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(grid->view());
            grid->setDelegate(weakAs<ChordShapeChooserViewControllerDelegate>());
            chooser_ = GridChooser{grid};
            return;
        }
        case ChordShapeChooserDisplay::simplePiano: {
            // The placeholder is the keyboard's parent and deletes it, so PianoChooser needs only
            // a plain pointer.
            auto* piano = new ZOLTChordDrawing::PianoChordView(QRect(), placeholder);
            auto style = piano->style();
            style.drawsBackground = true;
            piano->setStyle(style);
            auto* box = new QVBoxLayout(placeholder);
            box->setContentsMargins(0, 10, 0, 10);
            box->addWidget(piano, 0, Qt::AlignHCenter);
            chooser_ = PianoChooser{piano};
            return;
        }
    }
}

void TeskChordChooserViewController::showExistingChord(const ZChord& chord, std::int64_t count) {
    replaceChordsView_->configure(chord, count);
}

void TeskChordChooserViewController::showChordResults(const std::vector<ScoredChordResult>& results,
                                                      const std::optional<ZChord>& addedChord) {
    // The same data source object is used for every row, so both fields are replaced before
    // reloadData() has the control read them again.
    dataSource_->scoredResults = results;
    dataSource_->addedChord = addedChord;
    chordResultSelector_->setDataSource(dataSource_);
    chordResultSelector_->reloadData();
    // Segment 0 is the added chord when there is one. The flag is sent for each new row, false
    // included, so it follows the current results.
    chordResultSelector_->hideScore(addedChord.has_value(), 0);
}

void TeskChordChooserViewController::reflectSelectedResultAtIndex(std::int64_t index) {
    chordResultSelector_->setSelectionIndex(int(index), true);
}

void TeskChordChooserViewController::showChordShapes(const std::vector<ChordShapeChooserShape>& shapes) {
    // What happens to the shapes depends on the current chooser; with LabelChooser they are
    // ignored.
    if (auto* grid = std::get_if<GridChooser>(&chooser_)) {
        // One right-handed box among left-handed ones draws them all right-handed.
        const bool left = std::all_of(shapes.begin(), shapes.end(), [](const ChordShapeChooserShape& s) {
            return s.asChordBox() && s.asChordBox()->handedness == Handedness::left;
        });
        // all_of is true for an empty list, so showing no shapes also sets the left-handed flag. A
        // shape that is not a chord box counts as not left-handed.
        grid->grid->setLeftHandedShapes(left);
        std::vector<ZOLTChordShape> boxes;
        for (const auto& shape : shapes) {
            // Skipping a shape moves the later boxes down by one. Grid indexes therefore match the
            // presenter's only while each shape is a chord box.
            if (const auto* box = shape.asChordBox()) boxes.push_back(box->shape);
        }
        grid->grid->showShapes(boxes);
    } else if (auto* piano = std::get_if<PianoChooser>(&chooser_)) {
        // The keyboard shows only the first shape. The empty test must come first, since front()
        // on an empty vector is undefined.
        if (shapes.empty() || !shapes.front().asSimplePiano()) PLATFORM_FATAL("Passing non-piano shape!");
        piano->piano->setKeyMask(shapes.front().asSimplePiano()->keyMask);
    }
}

void TeskChordChooserViewController::reflectSelectedShapeAtIndex(std::int64_t index) {
    // Only the grid has a selection to show; the other choosers ignore the call.
    if (auto* grid = std::get_if<GridChooser>(&chooser_)) grid->grid->selectShape(int(index));
}

void TeskChordChooserViewController::playFeedbackForChord(const ZChord& chord, const ChordShapeChooserShape& shape) {
    // The feedback manager is optional, and without one no sound is asked for.
    if (chordFeedbackManager_) chordFeedbackManager_->playChord(chord, shape);
}

void TeskChordChooserViewController::didSelectSegmentAtIndex(int index, RoundedSegmentedControl&) {
    // This is the segment index, unshifted: when there is an added chord, 0 means that chord and 1
    // the first result.
    presenter_->selectResultAtIndex(index);
}

void TeskChordChooserViewController::didSelectShapeAtIndex(int index, ChordShapeChooserViewController&) {
    presenter_->selectShapeAtIndex(index);
}

void TeskChordChooserViewController::didToggleReplaceAllChords(bool on, ReplaceAllChordsView&) {
    presenter_->setShouldReplaceAllChords(on);
}
