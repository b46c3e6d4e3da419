#pragma once

// View pieces the library's editors share: section colours resolved for a
// widget's appearance, re-rendering a widget when the models it read change,
// the number field with a stepper, and the placeholder of an empty song.
//
// Main thread only.

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Tavrin/Popover.h"
#include "Tavrin/ViewController.h"
#include "TeskSongStructure/Core/SectionTheming.h"
#include "TeskSongStructure/Core/SharedModels.h"
#include "TeskSongStructure/Core/Strings.h"

class QLineEdit;
class QScrollArea;

class QToolButton;

namespace TeskSongStructure {

// ---- colours ---------------------------------------------------------------------------

ColorScheme colorScheme(const QWidget* widget);
// The colour of a palette fill for the widget's appearance (transparent for clear).
QColor resolve(const PaletteColor& color, const QWidget* widget);
QColor paletteFill(SectionPalette palette, int fill, const QWidget* widget);

// Closes a popover that the code, not the user, takes away: nobody hears of its
// closing, and it goes at the next turn.
void dismissQuietly(Tavrin::Popover* popover);

// Calls `render` now and again after every change of what it read, on a later
// turn of the event loop, while `owner` lives.
void renderObserving(QObject* owner, std::function<void()> render);

// A whole-number field followed by a stepper; the field takes the focus when
// shown. Over a StepperModel a typed number is brought into the range and the
// arrows stop at its ends. Over a binding every parsable keystroke and every
// arrow click reports the new value, and the field shows what the binding reads
// back (its owner may clamp).
class IncrementingView : public QWidget {
public:
    IncrementingView(std::shared_ptr<StepperModel<std::int64_t>> model, const QString& label, QWidget* parent = nullptr);
    // `read` is observed: the field follows changes made elsewhere.
    IncrementingView(std::function<std::int64_t()> read, std::function<void(std::int64_t)> write,
                     const QString& label, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    void stepBy(int steps);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(const QString& label);
    void refresh();
    std::shared_ptr<StepperModel<std::int64_t>> model_;
    std::function<std::int64_t()> read_;
    std::function<void(std::int64_t)> write_;
    QLineEdit* field_;
    QToolButton* up_;
    QToolButton* down_;
};

// A picture, a headline and an explanatory text, centred in all the space given.
class EmptySongView : public QWidget {
public:
    EmptySongView(const QString& imageName, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// The placeholders while the song gives an editor nothing to show.
class EmptyStructureSongView : public EmptySongView {
public:
    explicit EmptyStructureSongView(QWidget* parent = nullptr);
};
class EmptyChordsSongView : public EmptySongView {
public:
    explicit EmptyChordsSongView(QWidget* parent = nullptr);
};

// ---- registries ----------------------------------------------------------------------------

// A widget registered in a ScrollingRegistry: scrolls itself into its enclosing
// scroll area and serves as a popover's anchor. The widget owns it; the registry
// holds it weakly.
class WidgetRegistration : public ScrollingRegistry::Element {
public:
    explicit WidgetRegistration(QWidget* widget) : widget_(widget) {}
    QWidget* widget() const { return widget_; }
    // Centred: the widget's middle in the middle of the visible height (nothing
    // without a scroll area). Otherwise just enough to show it whole.
    void scrollIntoView(bool centered) override;
    bool scrollEnclosingToTop() override;

private:
    QPointer<QWidget> widget_;
};
// Scrolls a rectangle of the area's document into sight: centred, its middle in
// the middle of the visible height; otherwise just enough to show it whole.
void scrollRectIntoView(QScrollArea* area, const QRect& inDocument, bool centered);
// Registers the widget under the identifier; the registration lives with the widget.
void registerWidget(QWidget* widget, ScrollingRegistry& registry, const AnyHashable& identifier);

// ---- small views -----------------------------------------------------------------------------

// The font of that name (the font map's) or the system font, at a size in points.
QFont scaledFont(std::string_view name, double size);
enum class FontDesign { standard, serif, rounded, monospaced };
QFont scaledSystemFont(double size, QFont::Weight weight, FontDesign design = FontDesign::standard);

// The blurred background of sheets and popovers: the material's colour, drawn
// behind the parent's content.
class VisualEffectBlur : public QWidget {
public:
    enum class Material { popover, sheet, windowBackground };
    explicit VisualEffectBlur(Material material, QWidget* parent = nullptr);
    Material material() const { return material_; }
    void setMaterial(Material material);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Material material_;
};

// A push button that takes the width offered and keeps its own height; its title
// is a key of the library's strings.
class FullWidthButton : public QPushButton {
public:
    FullWidthButton(StringsKey title, std::function<void()> action, QWidget* parent = nullptr);
    StringsKey titleKey() const { return title_; }
    void setTitleKey(StringsKey title);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

private:
    StringsKey title_;
    std::function<void()> action_;
};

// Takes the keyboard focus when shown and marks itself with the property the
// application's keyboard monitor reads (Tavrin::hidesEventsFromLearningProperty),
// so that remote control leaves the key events alone while it holds the focus.
// The editors' sheets host one (hostKeystrokeHidingView).
class LearnedKeystrokeEventHidingView : public QWidget {
public:
    explicit LearnedKeystrokeEventHidingView(QWidget* parent = nullptr);
    // Whether a responder in the focus chain from `widget` up hides its events.
    static bool hidesEvents(const QWidget* widget);

protected:
    void showEvent(QShowEvent* event) override;
};

// Puts a LearnedKeystrokeEventHidingView into a sheet's content: keys typed in
// the sheet are not taken as remote-control shortcuts.
void hostKeystrokeHidingView(QWidget* content);

// A popover bound to an optional value: shown below the anchor while `value`
// gives one (made anew by `makePresented` for each new value), closed when it
// gives none; a close by the user clears the value. `value` is observed.
class AdaptivePresentation : public QObject {
public:
    AdaptivePresentation(QWidget* anchor, std::function<std::optional<AnyHashable>()> value,
                         std::function<std::shared_ptr<Tavrin::ViewController>()> makePresented,
                         std::function<void()> clearValue);
    Tavrin::Popover* popover() const { return popover_; }

private:
    void render();
    QPointer<QWidget> anchor_;
    std::function<std::optional<AnyHashable>()> value_;
    std::function<std::shared_ptr<Tavrin::ViewController>()> makePresented_;
    std::function<void()> clearValue_;
    std::optional<AnyHashable> shown_;
    QPointer<Tavrin::Popover> popover_;
};

// Keeps a popover sized to its content: once when made, then after every resize
// of the content's view while shown; reports when the popover closes.
class PopoverViewControllerWatchdog : public QObject {
public:
    // The popover must have its content view controller (a programming error otherwise).
    explicit PopoverViewControllerWatchdog(Tavrin::Popover* popover);
    std::function<void(Tavrin::Popover*)> onPopoverWillClose;
    Tavrin::Popover* popover() const { return popover_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(QSize size);
    QPointer<Tavrin::Popover> popover_;
    std::shared_ptr<Tavrin::ViewController> viewController_;
    bool guardReentry_ = false;
};

}  // namespace TeskSongStructure
