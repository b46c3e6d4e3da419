#pragma once

// View pieces the library's editors share: section colours resolved for a
// widget's appearance, re-rendering a widget when the models it read change,
// the number field with a stepper, and the placeholder of an empty song.
//
// Main thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "TeskSongStructure/Core/SectionTheming.h"
#include "TeskSongStructure/Core/SharedModels.h"

class QLineEdit;
namespace Tavrin {
class Popover;
}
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

// A whole-number field followed by a stepper over a StepperModel; the field takes
// the focus when shown, and a typed number is brought into the range.
class IncrementingView : public QWidget {
public:
    IncrementingView(std::shared_ptr<StepperModel<std::int64_t>> model, const QString& label, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    void stepBy(int steps);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    std::shared_ptr<StepperModel<std::int64_t>> model_;
    QLineEdit* field_;
    QToolButton* up_;
    QToolButton* down_;
};

// The placeholder while the song has no sections.
class EmptyStructureSongView : public QWidget {
public:
    explicit EmptyStructureSongView(QWidget* parent = nullptr);
};

}  // namespace TeskSongStructure
