#pragma once

// The toolbar items that are classes of their own: speed, pitch, transpose,
// position, remote-command buttons and the volume slider, isolation,
// metronome, mixer, song view and song view settings. Each is made with the
// document, sends its changes as remote commands to the document and follows
// the playback controller the document had when the item was made.

#include <QPointer>
#include <QSlider>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/ToolbarLayout.h"
#include "Core/ToolbarValues.h"
#include "Platform/UserDefaults.h"
#include "Tesk/HUD/IsolationPanel.h"
#include "TeskSongStructure/SharedViews.h"
#include "ToolbarItem.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

class QLabel;

namespace TeskToolbar {

// What the song view settings show that the toolbar does not own: the window
// hands over the instrument catalogue and the chord view settings of the
// editors. An unset member offers nothing.
struct SongViewSettingsSources {
    // The instruments the instrument panel offers, in order.
    std::function<std::vector<StringedInstrumentDescriptor>()> instruments;
    // The chord view settings of a document, laid out; none when the document
    // cannot show them.
    std::function<std::shared_ptr<Tavrin::ViewController>(const std::shared_ptr<TeskDocument>&)> chordViewSettings;
};

// What every item is made with.
struct ItemContext {
    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<Platform::UserDefaults> defaults;
    // False for the customisation dialog's copies: they follow nothing.
    bool willBeInserted = true;
    SongViewSettingsSources settings = {};
};

inline constexpr const char* kShowsTempoInToolbar = "TeskShowsTempoInToolbar";
inline constexpr const char* kShowsKeyInToolbar = "TeskShowsKeyInToolbar";

// A Boolean user default (true when absent) that its users follow.
class StoredFlag : public QObject {
    Q_OBJECT
public:
    StoredFlag(std::shared_ptr<Platform::UserDefaults> defaults, std::string key, QObject* parent);
    ~StoredFlag() override;
    bool value() const;
    void setValue(bool value);
Q_SIGNALS:
    void changed(bool value);

private:
    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::string key_;
    std::optional<Platform::UserDefaults::ObserverToken> token_;
};

// A button whose width is kept by a placeholder text while its value changes.
class ValueButton : public ItemButton {
    Q_OBJECT
public:
    explicit ValueButton(QString placeholder, QWidget* parent = nullptr);
    void setPlaceholder(QString placeholder);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QString placeholder_;
};

class ValueItem : public ToolbarItem {
    Q_OBJECT
public:
    ValueItem(std::string identifier, ItemContext context);
    ValueButton* button() const { return button_; }
    // The popover opened by the last plain click.
    const std::shared_ptr<Tavrin::Popover>& popover() const { return popover_; }
    // What a click does: Alt resets at once, otherwise the popover.
    void tapped(bool alt);

protected:
    virtual void reset() = 0;
    virtual QWidget* makePopoverContent() = 0;
    void send(const TeskRemoteControl::TeskRemoteCommand& command);

    ItemContext context_;
    std::shared_ptr<TeskAudio::TeskPlaybackController> controller_;
    QPointer<ValueButton> button_;
    std::shared_ptr<Tavrin::Popover> popover_;
};

class PlaybackSpeedItem : public ValueItem {
    Q_OBJECT
public:
    explicit PlaybackSpeedItem(ItemContext context);
    double speed() const { return speed_; }
    double tempo() const { return tempo_; }
    // Moves the speed as the popover's slider does (0 ... 1) and sends it.
    void setSliderPosition(double position);
    bool showsTempo() const { return showsTempo_->value(); }

protected:
    void reset() override;
    QWidget* makePopoverContent() override;

private:
    void refresh();
    double speed_ = 0, tempo_ = 0;
    StoredFlag* showsTempo_;
};

class PitchAdjustmentItem : public ValueItem {
    Q_OBJECT
public:
    explicit PitchAdjustmentItem(ItemContext context);
    double pitch() const { return pitch_; }
    void setSliderValue(double value);

protected:
    void reset() override;
    QWidget* makePopoverContent() override;

private:
    void refresh();
    double pitch_ = 0;
};

class TransposeItem : public ValueItem {
    Q_OBJECT
public:
    explicit TransposeItem(ItemContext context);
    const QString& keyLabel() const { return keyLabel_; }
    std::int64_t transposeAmount() const { return amount_; }
    void setTransposeValue(double value);
    bool showsKey() const { return showsKey_->value(); }
    // "Change Key…" of the popover; the window asks for the key.
    std::function<void()> changeSongKey;

protected:
    void reset() override;
    QWidget* makePopoverContent() override;

private:
    void refresh();
    QString keyLabel_ = QStringLiteral("C");
    std::int64_t amount_ = 0;
    StoredFlag* showsKey_;
};

// One digit place: all ten glyphs share one width; only a change redraws it.
class DigitCell : public QWidget {
    Q_OBJECT
public:
    explicit DigitCell(const QFont& font, QWidget* parent = nullptr);
    int value() const { return value_; }
    void setValue(int value);
    int repaintRequests() const { return repaintRequests_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont font_;
    int value_ = 0;
    int repaintRequests_ = 0;
};

class PositionItem : public ToolbarItem {
    Q_OBJECT
public:
    explicit PositionItem(ItemContext context);
    // "01:23.456" or "012 03", as shown.
    QString timerText() const;
    QString barBeatText() const;
    // 0 time, 1 bars and beats.
    std::int64_t currentDisplay() const { return display_; }
    QWidget* timerView() const { return timer_; }
    QWidget* barBeatView() const { return barBeat_; }
    // The minutes' cells, then the seconds'.
    std::vector<DigitCell*> timerDigits() const;

private:
    void setTime(double milliseconds);
    void setBarBeat(const TeskBarBeatIndexPath& index);
    void setDisplay(std::int64_t display);
    // One field's cells and the group they stand in, first in its row.
    struct Field {
        QWidget* group = nullptr;
        std::vector<DigitCell*> cells;
    };
    // Shows the text in the field, with a cell more at its front for each digit
    // the field lacks; a field never narrows again, so the readout keeps its width.
    void showField(Field& field, const std::string& text);
    ItemContext context_;
    std::int64_t display_ = -1;
    QPointer<QWidget> timer_, barBeat_;
    QFont font_;
    Field minutes_, seconds_, bar_, beat_;
};

// A button that executes its commands; with a state it shows a playback flag.
struct RemoteToolbarItemDescriptor {
    std::string id;
    std::optional<TeskAudio::TeskPlaybackKey> stateKey;
    std::function<bool(const TeskAudio::TeskPlaybackController&)> state;
    QString title;
    QString toolTip;
    std::string image;
    std::vector<TeskRemoteControl::TeskRemoteCommand> commands;
};
const RemoteToolbarItemDescriptor& remoteToolbarItemDescriptor(const std::string& identifier);

class RemoteToolbarItem : public ToolbarItem {
    Q_OBJECT
public:
    RemoteToolbarItem(ItemContext context, const RemoteToolbarItemDescriptor& descriptor);
    ItemButton* button() const { return button_; }
    void performAction();

private:
    ItemContext context_;
    std::vector<TeskRemoteControl::TeskRemoteCommand> commands_;
    QPointer<ItemButton> button_;
};

class RemoteToolbarSliderItem : public ToolbarItem {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;
    RemoteToolbarSliderItem(ItemContext context, std::string identifier, QString label,
                            std::optional<TeskAudio::TeskPlaybackKey> stateKey,
                            TeskRemoteControl::TeskRemoteCommandDescriptor::SetVolume command);
    QSlider* slider() const { return slider_; }
    double value() const { return double(slider_->value()) / kSteps; }
    void performAction();

private:
    ItemContext context_;
    TeskRemoteControl::TeskRemoteCommandDescriptor::SetVolume command_;
    QPointer<QSlider> slider_;
    bool following_ = false;
};

// The isolation, metronome and mixer buttons and their panels.
class IsolationItem : public ToolbarItem, public MirethViewControllerDelegate {
    Q_OBJECT
public:
    explicit IsolationItem(ItemContext context);
    ~IsolationItem() override;
    ItemButton* button() const { return button_; }
    bool isDetached() const { return detached_; }
    const std::shared_ptr<Tavrin::Popover>& popover() const { return popover_; }
    void present();

    void isolationPopoverDidDetach(Tavrin::Popover&) override;
    void isolationPopoverDidClose() override;

private:
    ItemContext context_;
    QPointer<ItemButton> button_;
    std::shared_ptr<Tavrin::Popover> popover_;
    std::shared_ptr<IsolationItem> self_;
    bool detached_ = false;
    QPointer<QWidget> observedWindow_;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class MetronomeItem : public ToolbarItem {
    Q_OBJECT
public:
    explicit MetronomeItem(ItemContext context);
    ItemButton* button() const { return button_; }
    const std::shared_ptr<Tavrin::Popover>& popover() const { return popover_; }
    void tapped(bool alt);
    // Whether the badge image (a count-in is on) is shown.
    bool showsCountInImage() const { return countIn_; }

private:
    ItemContext context_;
    std::shared_ptr<TeskAudio::TeskPlaybackController> controller_;
    QPointer<ItemButton> button_;
    std::shared_ptr<Tavrin::Popover> popover_;
    bool countIn_ = false;
};

class MixerItem : public ToolbarItem {
    Q_OBJECT
public:
    explicit MixerItem(ItemContext context);
    ItemButton* button() const { return button_; }
    const std::shared_ptr<Tavrin::Popover>& popover() const { return popover_; }
    void present();

private:
    ItemContext context_;
    QPointer<ItemButton> button_;
    std::shared_ptr<Tavrin::Popover> popover_;
};

// The song view: a menu of the four views; its image follows the document.
class SongViewItem : public ToolbarItem {
    Q_OBJECT
public:
    explicit SongViewItem(ItemContext context);
    ItemButton* button() const { return button_; }
    QMenu* menu() const;
    std::int64_t shownMode() const { return shownMode_; }

private:
    void showMode(std::int64_t mode);
    ItemContext context_;
    QPointer<ItemButton> button_;
    std::int64_t shownMode_ = -1;
};

class SongViewSettingsItem : public ToolbarItem {
    Q_OBJECT
public:
    explicit SongViewSettingsItem(ItemContext context);
    ItemButton* button() const { return button_; }
    const std::shared_ptr<Tavrin::Popover>& popover() const { return popover_; }
    // The watchdog of the chord view settings popover while it is open.
    TeskSongStructure::PopoverViewControllerWatchdog* watchdog() const { return watchdog_; }
    void present();

private:
    void presentChordViewSettings();

    ItemContext context_;
    QPointer<ItemButton> button_;
    std::shared_ptr<Tavrin::Popover> popover_;
    QPointer<TeskSongStructure::PopoverViewControllerWatchdog> watchdog_;
};

// The image of a song view mode (0 ... 3).
const char* songViewImage(std::int64_t mode);

}  // namespace TeskToolbar
