#pragma once

// The chord strip: the song's chord entries on a horizontally scrolling
// collection view, each at its place in time through the music view's mapping,
// drawn as chord boxes, small pianos or names by one of three layout managers.
// It keeps its items in step with the storage through its data source, and
// turns the user's gestures into edits or requests to its delegate (the music
// view): selecting a chord seeks to it and plays it; rewind and fast-forward
// step the selection while a chord is selected; the delete keys remove the
// selected chord; a double click asks for the chord editor; dragging a chord
// along the strip moves it to the frame under the drop point (no snapping).
//
// Made with make(); the host sets the delegate, places view(), sets the data
// source and then makes the controller the data source's delegate.
//
// Main thread.

#include <QPointer>

#include <memory>

#include "Tavrin/CollectionView.h"
#include "Tavrin/ViewController.h"
#include "TeskFoundation/TeskDisplaySettings.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryItemView.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryLayoutManagers.h"

class TeskChordEntryContainerViewController;

class TeskChordEntryContainerViewControllerDelegate {
public:
    virtual ~TeskChordEntryContainerViewControllerDelegate() = default;
    // The user moved the selection to the entry; always followed by playFeedback.
    virtual void seekToChordEntry(TeskChordEntryContainerViewController& controller,
                                  const std::shared_ptr<TeskChordEntry>& entry) = 0;
    virtual void playFeedbackForChordEntry(TeskChordEntryContainerViewController& controller,
                                           const std::shared_ptr<TeskChordEntry>& entry) = 0;
    // Open the chord editor for the entry, anchored to its item's view.
    virtual void editChordEntry(TeskChordEntryContainerViewController& controller,
                                const std::shared_ptr<TeskChordEntry>& entry, QWidget* relativeToView) = 0;
};

class TeskChordEntryContainerViewController final : public Tavrin::ViewController,
                                                    public Tavrin::CollectionViewDataSource,
                                                    public Tavrin::CollectionViewDelegate,
                                                    public TeskChordEntryContainerDataSourceDelegate,
                                                    public TeskChordEntryLayoutManagerDelegate,
                                                    public TeskChordEntryItemViewDelegate {
public:
    struct ReuseIdentifier {
        static constexpr const char* item = "TeskChordItem";
        static constexpr const char* midline = "midline";
        static constexpr const char* dragIndicator = "dragIndicator";
    };
    // The drag format beside the entries: which storage they came from.
    static constexpr const char* sourceStorageFormat = "application/x-tesk-chord-entry-source";

    static std::shared_ptr<TeskChordEntryContainerViewController> make(
        std::weak_ptr<MusicViewportManager> viewportManager);
    ~TeskChordEntryContainerViewController() override;

    std::weak_ptr<TeskChordEntryContainerViewControllerDelegate> delegate;

    const std::shared_ptr<TeskChordEntryContainerDataSource>& dataSource() const { return dataSource_; }
    // Only once the view has loaded.
    void setDataSource(std::shared_ptr<TeskChordEntryContainerDataSource> dataSource);

    Tavrin::CollectionView* collectionView() const { return collectionView_; }
    // The strip's scroll view (the collection view scrolls itself).
    QAbstractScrollArea* scrollView() const { return collectionView_; }
    const std::shared_ptr<TeskChordEntryLayoutManager>& activeLayoutManager() const { return activeLayoutManager_; }
    const std::shared_ptr<TeskGuitarChordEntryLayoutManager>& guitarChordsLayoutManager() const { return guitar_; }
    const std::shared_ptr<TeskSimplePianoChordEntryLayoutManager>& pianoChordsLayoutManager() const { return piano_; }
    const std::shared_ptr<TeskLabelOnlyChordEntryLayoutManager>& labelOnlyLayoutManager() const { return labels_; }
    const std::shared_ptr<TeskFastChordViewSizer>& sizer() const { return sizer_; }
    const std::shared_ptr<TeskFastChordViewSizer>& compactSizer() const { return compactSizer_; }

    // The lane's height for a display setting; 0 for off.
    double heightForChordDisplay(TeskChordsDisplay display);
    // Switches the layout manager (off keeps the current one) and lays out again,
    // keeping the horizontal scroll position.
    void didChangeChordDisplayModeTo(TeskChordsDisplay display);
    // After a zoom: the chords' x positions are asked again.
    void invalidateLayoutWithWidthChange(double widthChange, double originChange);

    // The transport's rewind and fast-forward belong to the strip only while a
    // chord is selected (and, for rewind, one before it can be chosen).
    bool respondsToRewind() const;
    bool respondsToFastForward() const;
    void rewind();
    void fastForward();
    // Deletes the selected chords.
    void deleteSelection();
    // Moves the item's chord to the frame under the point (content coordinates).
    void moveItem(const Tavrin::IndexPath& path, Tavrin::Point toPointInCollectionView);

    // Collection view data source.
    int numberOfItems(Tavrin::CollectionView&, int section) override;
    Tavrin::CollectionViewItem* item(Tavrin::CollectionView& view, const Tavrin::IndexPath& path) override;
    Tavrin::CollectionReusableView* supplementaryView(Tavrin::CollectionView& view, const std::string& kind,
                                                      const Tavrin::IndexPath& path) override;
    // Collection view delegate.
    void didSelectItems(Tavrin::CollectionView&, const Tavrin::IndexPathSet&) override;
    void didDeselectItems(Tavrin::CollectionView&, const Tavrin::IndexPathSet&) override;
    bool canDragItems(Tavrin::CollectionView&, const Tavrin::IndexPathSet&) override { return true; }
    bool writeItems(Tavrin::CollectionView&, const Tavrin::IndexPathSet& paths, QMimeData& data) override;
    QPixmap draggingImage(Tavrin::CollectionView& view, const Tavrin::IndexPathSet& paths, QPoint& hotSpot) override;
    void draggingSessionEnded(Tavrin::CollectionView&, Tavrin::Point, Qt::DropAction) override;
    Qt::DropAction validateDrop(Tavrin::CollectionView&, const QMimeData& data, Tavrin::Point,
                                Tavrin::IndexPath& proposed, Tavrin::DropOperation& operation) override;
    bool acceptDrop(Tavrin::CollectionView&, const QMimeData& data, Tavrin::Point at, const Tavrin::IndexPath&,
                    Tavrin::DropOperation) override;
    // Data source delegate.
    void didChangeChords(const TeskEntryChangeset<TeskChordEntry>& changeset,
                         TeskChordEntryContainerDataSource&) override;
    void needsReload(std::size_t item, TeskChordEntryContainerDataSource&) override;
    void needsReloadData(TeskChordEntryContainerDataSource&) override;
    void reflectSelection(std::size_t item, TeskChordEntryContainerDataSource&) override;
    void clearSelection(TeskChordEntryContainerDataSource&) override;
    // Layout manager delegate.
    double availableHeight(TeskChordEntryLayoutManager&) override;
    ZOLTChordDrawing::ChordSize chordSize(TeskChordEntryLayoutManager&) override;
    // Item delegate.
    void chordEntryItemViewDidRequestEditing(TeskChordEntryItemView& item) override;

    // Writes entries in the strip's drag format (and the storage they came from).
    static void writeEntries(const std::vector<std::shared_ptr<TeskChordEntry>>& entries,
                             const TeskNoteEntryStorage* storage, QMimeData& data);
    static std::vector<std::shared_ptr<TeskChordEntry>> readEntries(const QMimeData& data);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    explicit TeskChordEntryContainerViewController(std::weak_ptr<MusicViewportManager> viewportManager);
    std::shared_ptr<TeskChordEntryContainerViewController> self();
    std::shared_ptr<TeskChordEntryLayoutManager> managerFor(TeskChordsDisplay display) const;
    std::optional<int> selectedItem() const;
    void step(int by);
    bool handleKey(QKeyEvent* event);

    class KeyFilter;
    std::weak_ptr<MusicViewportManager> viewportManager_;
    std::shared_ptr<TeskChordEntryContainerDataSource> dataSource_;
    QPointer<Tavrin::CollectionView> collectionView_;
    std::shared_ptr<TeskChordEntryLayoutManager> activeLayoutManager_;
    std::shared_ptr<TeskGuitarChordEntryLayoutManager> guitar_;
    std::shared_ptr<TeskSimplePianoChordEntryLayoutManager> piano_;
    std::shared_ptr<TeskLabelOnlyChordEntryLayoutManager> labels_;
    std::shared_ptr<TeskFastChordViewSizer> compactSizer_;
    std::shared_ptr<TeskFastChordViewSizer> sizer_;
    Tavrin::IndexPathSet dragged_;
};

// A sizer whose titles are measured with the chord name's title view.
std::shared_ptr<TeskFastChordViewSizer> makeChordViewSizer(bool isCompact);
