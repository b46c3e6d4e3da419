#pragma once

// The chord sheet's views, on Tavrin: a scrolling, centred column of sections,
// each a heading in the section's colour over its bars cut into lines by the
// user's layout strategy; every bar a bar line, a flag with its label and a row
// of chord cells (the name in a selection pill over a chord box or a small
// piano). The views only draw the models of Core/ChordsModels.h and forward taps.
//
// Main thread only.

#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/UserDefaults.h"
#include "TeskSongStructure/Core/ChordsModels.h"
#include "TeskSongStructure/SharedViews.h"
#include "Tavrin/Views.h"

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace ZOLTChordDrawing {
class GuitarChordView;
class PianoChordView;
}  // namespace ZOLTChordDrawing

namespace TeskSongStructure {

// What the sheet hands every section and bar: the chord size, the playing flag
// (read when drawn, so observed), the three taps and the two registries.
struct ChordSheetEnvironment {
    std::function<ZOLTChordDrawing::ChordSize()> chordSize = [] { return ZOLTChordDrawing::ChordSize::regular; };
    std::function<bool()> playbackIsActive = [] { return false; };
    std::function<void(std::uint64_t)> selectBarId = [](std::uint64_t) {};
    std::function<void(std::uint64_t)> selectChordId = [](std::uint64_t) {};
    std::function<void(std::uint64_t)> presentChordEditor = [](std::uint64_t) {};
    std::shared_ptr<ScrollingRegistry> scrollingRegistry = std::make_shared<ScrollingRegistry>();
    std::shared_ptr<ScrollingRegistry> popoverRegistry = std::make_shared<ScrollingRegistry>();
};

// ---- chord cells ------------------------------------------------------------------------------

// A chord's name in the music fonts (20 or 30 points) on a capsule that shows in
// the accent colour when selected; the capsule is always laid out, so selecting
// never moves anything.
class ChordTitleView : public QWidget {
public:
    struct State {
        std::string title;
        ZOLTChordDrawing::ChordSize size = ZOLTChordDrawing::ChordSize::regular;
        bool isSelected = false;
        friend bool operator==(const State&, const State&) = default;
    };
    // The regular size.
    ChordTitleView(std::string title, bool isSelected, QWidget* parent = nullptr);
    const State& state() const { return state_; }
    void setState(State state);
    Tavrin::Label* label() const { return label_; }
    // The capsule, inside the 2-point bottom padding.
    QRectF pillRect() const;
    static double pointSize(ZOLTChordDrawing::ChordSize size);
    static double horizontalPadding(ZOLTChordDrawing::ChordSize size);
    static double minimumWidth(ZOLTChordDrawing::ChordSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relabel();
    State state_;
    Tavrin::Label* label_;
};

// One chord: the title over its diagram (none for a name).
class ChordView : public QWidget {
public:
    ChordView(std::shared_ptr<ChordModel> model, ZOLTChordDrawing::ChordSize size, QWidget* parent = nullptr);
    const std::shared_ptr<ChordModel>& model() const { return model_; }
    ChordTitleView* titleView() const { return title_; }
    ZOLTChordDrawing::GuitarChordView* chordBox() const { return box_; }
    ZOLTChordDrawing::PianoChordView* piano() const { return piano_; }
    ZOLTChordDrawing::ChordSize chordSize() const { return size_; }
    // Updates the hosted diagrams in place.
    void setChordSize(ZOLTChordDrawing::ChordSize size);
    std::function<void()> onTap;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void render();
    std::shared_ptr<ChordModel> model_;
    ZOLTChordDrawing::ChordSize size_;
    ChordTitleView* title_;
    ZOLTChordDrawing::GuitarChordView* box_ = nullptr;
    ZOLTChordDrawing::PianoChordView* piano_ = nullptr;
    QWidget* pianoHolder_ = nullptr;
};

// ---- bars -----------------------------------------------------------------------------------

// A tab over `rect`: square corners at the left, rounded at the right.
QPainterPath barFlagBackground(const QRectF& rect, double cornerRadius);

// A bar line, a flag with the bar's label and the bar's chords in a row. While
// the song plays, the parts of a bar that is not playing are drawn at
// `inactiveOpacity` (its selected chord excepted).
class ChordBarView : public QWidget {
public:
    static constexpr double kFlagTrailing = 44, kBottomPadding = 18, kColumnSpacing = 4;
    static constexpr double kRowLeading = 4, kRowTrailing = 8, kCellTrailing = 4, kSpacerWidth = 32;

    ChordBarView(std::shared_ptr<BarOfChordsModel> model, const ChordSheetEnvironment& environment,
                 double inactiveOpacity = 0.25, QWidget* parent = nullptr);
    const std::shared_ptr<BarOfChordsModel>& model() const { return model_; }
    const std::vector<ChordView*>& chordViews() const { return chordViews_; }
    QRectF flagRect() const;
    void setChordSize(ZOLTChordDrawing::ChordSize size);
    // 1 or inactiveOpacity, as drawn now.
    double barOpacity() const;
    double chordOpacity(const ChordView* view) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void render();
    void placeChords();
    QFont flagFont() const;
    double flagPadding() const;
    std::shared_ptr<BarOfChordsModel> model_;
    ChordSheetEnvironment environment_;
    double inactiveOpacity_;
    ZOLTChordDrawing::ChordSize size_;
    bool playing_ = false;
    std::vector<ChordView*> chordViews_;
};

// Places a section's bar views by a strategy over the lines-of-bars rules: lines
// as high as the tallest bar; a bar with chords keeps its own height.
class BarsOfChordsQLayout : public QLayout {
public:
    explicit BarsOfChordsQLayout(BarsOfChordsStrategy strategy, QWidget* parent = nullptr);
    ~BarsOfChordsQLayout() override;
    BarsOfChordsStrategy strategy() const { return strategy_; }
    void setStrategy(BarsOfChordsStrategy strategy);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<ZOLTChordDrawing::Size> idealSizes() const;
    std::vector<QLayoutItem*> items_;
    BarsOfChordsStrategy strategy_;
};

// ---- sections and the sheet -------------------------------------------------------------------

class ChordsSectionView : public QWidget {
public:
    static constexpr int kLeadingSpace = 24, kHeadingSpacing = 16, kBottomPadding = 24, kStripeWidth = 4;
    ChordsSectionView(std::shared_ptr<SectionOfBarsModel> model, BarsOfChordsStrategy strategy,
                      const ChordSheetEnvironment& environment, QWidget* parent = nullptr);
    const std::shared_ptr<SectionOfBarsModel>& model() const { return model_; }
    QLabel* heading() const { return heading_; }
    BarsOfChordsQLayout* barsLayout() const { return barsLayout_; }
    const std::vector<ChordBarView*>& barViews() const { return barViews_; }
    void setStrategy(BarsOfChordsStrategy strategy);
    void setChordSize(ZOLTChordDrawing::ChordSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    std::shared_ptr<SectionOfBarsModel> model_;
    QLabel* heading_;
    QWidget* barsHolder_;
    BarsOfChordsQLayout* barsLayout_;
    std::vector<ChordBarView*> barViews_;
};

// The empty-song placeholder while there are no sections, else the sections in
// a vertical scroll area, centred and at most 900 points wide.
class ChordsView : public QWidget {
public:
    static constexpr int kMaximumSectionWidth = 900;
    static constexpr int kPadding = 12;

    ChordsView(std::shared_ptr<ChordsModel> model, std::shared_ptr<ScrollingRegistry> scrollingRegistry,
               std::shared_ptr<ScrollingRegistry> popoverRegistry,
               std::shared_ptr<Platform::UserDefaults> defaults = Platform::UserDefaults::standardUserDefaults(),
               QWidget* parent = nullptr);
    ~ChordsView() override;
    bool showsPlaceholder() const;
    QScrollArea* scrollArea() const { return scroll_; }
    const std::vector<ChordsSectionView*>& sectionViews() const { return sectionViews_; }
    BarsOfChordsStrategy strategy() const { return strategy_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void followSizeAndPlayback();
    void readStrategy();
    std::shared_ptr<ChordsModel> model_;
    ChordSheetEnvironment environment_;
    std::shared_ptr<Platform::UserDefaults> defaults_;
    Platform::UserDefaults::ObserverToken defaultsObserver_{};
    BarsOfChordsStrategy strategy_;
    ZOLTChordDrawing::ChordSize shownSize_ = ZOLTChordDrawing::ChordSize::regular;
    QStackedLayout* stack_;
    EmptyChordsSongView* placeholder_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* column_;
    std::vector<ChordsSectionView*> sectionViews_;
    // The sections changed while the sheet was hidden in a shown window.
    bool renderPending_ = false;
};

}  // namespace TeskSongStructure
