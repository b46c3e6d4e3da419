#pragma once

// The row of chord boxes under the chooser's results in guitar mode: one box
// per fingering of the chosen chord, scrolling sideways, 105 points high. A
// click selects a box (a selection cannot be cleared by clicking) and tells the
// delegate; selectShape(at:) selects without telling it.
//
// Main thread.

#include <QScrollArea>

#include <memory>
#include <vector>

#include "Tavrin/ViewController.h"
#include "ZOLTChordDrawing/GuitarChordView.h"
#include "ZOLTGuitar/ZOLTChordShape.h"

class ChordShapeChooserViewController;

class ChordShapeChooserViewControllerDelegate {
public:
    virtual ~ChordShapeChooserViewControllerDelegate() = default;
    virtual void didSelectShapeAtIndex(int index, ChordShapeChooserViewController& grid) = 0;
};

// The accent frame behind a selected box.
class ChordShapeSelectionView final : public QWidget {
public:
    explicit ChordShapeSelectionView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ChordShapeChooserCell final : public QWidget {
public:
    explicit ChordShapeChooserCell(QWidget* parent = nullptr);
    // Regular metrics for the shape, then the shape drawn for either hand.
    void setShape(const ZOLTChordShape& shape, bool leftHanded);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    ZOLTChordDrawing::GuitarChordView* chordView() const { return chordView_; }
    ChordShapeSelectionView* selectedBackgroundView() const { return selectedBackgroundView_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ZOLTChordDrawing::GuitarChordView* chordView_;
    ChordShapeSelectionView* selectedBackgroundView_;
    bool selected_ = false;
};

class ChordShapeChooserViewController final : public Tavrin::ViewController {
public:
    static constexpr int rowHeight = 105;

    void setDelegate(std::weak_ptr<ChordShapeChooserViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    bool leftHandedShapes() const { return leftHandedShapes_; }
    void setLeftHandedShapes(bool left) { leftHandedShapes_ = left; }

    // Replaces the row; equal shapes are shown once each time they appear.
    void showShapes(const std::vector<ZOLTChordShape>& shapes);
    // Selects the box and scrolls it to the left edge; nothing before the view has loaded.
    void selectShape(int index);
    int selectedIndex() const;
    const std::vector<ChordShapeChooserCell*>& cells() const { return cells_; }
    QScrollArea* scrollView() const { return scroll_; }
    // A click on a box, as the pointer would make it.
    void clickShape(int index);

protected:
    QWidget* loadView() override;

private:
    std::weak_ptr<ChordShapeChooserViewControllerDelegate> delegate_;
    bool leftHandedShapes_ = false;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    std::vector<ChordShapeChooserCell*> cells_;
};
