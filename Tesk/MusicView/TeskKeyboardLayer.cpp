/*
 * Paints the pitch strip and the note bars. At each paint the strip gathers its labels and colours
 * into one value and redraws its kept image when that value differs from the last. This comparison
 * stands in for change notices, so the header's plain setters need not drop the image, though a
 * repaint must still be asked for. A bar is put together from three images by a static function,
 * which its own paint event uses too.
 */
#include "Tesk/MusicView/TeskKeyboardLayer.h"

#include <QPainter>

#include "Tavrin/Views.h"

namespace TeskMusicView {

namespace {

constexpr const char* kBundle = "TeskMusicView";

QFont labelFont() { return Tavrin::systemFont(9, QFont::Bold); }

// The accidental in a symbol font, a little raised.
QFont accidentalFont() {
    QFont font("Noto Sans Symbols");
    font.setPointSizeF(11);
    font.setBold(true);
    return font;
}

}  // namespace

TeskKeyboardLayer::TeskKeyboardLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(preferredWidth, height());
}

// Worked out anew at each call, so the rows follow a scrolled viewport; without a viewport there
// are none.
std::vector<KeyboardLabel> TeskKeyboardLayer::labels() const {
    if (!viewport_) return {};
    return keyboardLabels(*viewport_, displayedPitch_, currentKey_);
}

void TeskKeyboardLayer::setKeepsDrawing(bool keeps) {
    keepsDrawing_ = keeps;
    // An empty look equals no look, so the next paint takes the redraw path whichever way the
    // switch goes.
    keptLook_.reset();
    kept_.clear();
    update();
}

TeskKeyboardLayer::Look TeskKeyboardLayer::look() const {
    Look look;
    look.labels = labels();
    // A veil under the labels keeps them readable over the spectrogram.
    look.veil = Tavrin::systemColor("controlBackgroundColor", this);
    look.veil.setAlphaF(0.72);
    look.octave = Tavrin::systemColor("secondaryLabelColor", this);
    look.pitch = Tavrin::labelColor(this);
    return look;
}

void TeskKeyboardLayer::draw(QPainter& painter, const Look& look) const {
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), look.veil);
    for (const KeyboardLabel& label : look.labels) {
        const QString text = QString::fromStdString(label.text);
        const QColor color = label.displayedPitch ? look.pitch : look.octave;
        Tavrin::AttributedString line;
        // The split goes by position: letter, accidental, rest. A text such as "F#3" becomes "F",
        // "#" and "3", with the middle one in the symbol font.
        if (label.hasAccidental) {
            line.append({text.left(1), labelFont(), color});
            line.append({text.mid(1, 1), accidentalFont(), color, 2});
            line.append({text.mid(2), labelFont(), color});
        } else {
            line.append({text, labelFont(), color});
        }
        // Flush with the right edge; label.y counts up from the bottom, hence the subtraction from
        // the height.
        const double x = double(width()) - line.metrics().width;
        line.draw(painter, QPointF(x, double(height()) - label.y), this, color);
    }
}

void TeskKeyboardLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Read once, so that the look compared, stored and drawn is the same.
    const Look now = look();
    // Not kept, it is drawn into the image afresh at every paint: the same
    // picture, to the rounding of the veil's blend.
    if (!keepsDrawing_ || keptLook_ != now) {
        kept_.markStale();
        keptLook_ = now;
    }
    // If the kept image cannot be painted, the same drawing goes straight to the widget.
    if (!kept_.paint(painter, *this, [&](QPainter& into) { draw(into, now); })) draw(painter, now);
}

const char* const TeskNoteBarLayer::normalImages[3] = {"NoteLeftN", "NoteFillN", "NoteRightN"};
const char* const TeskNoteBarLayer::selectedImages[3] = {"NoteSelectedLeftN", "NoteSelectedFillN",
                                                         "NoteSelectedRightN"};

TeskNoteBarLayer::TeskNoteBarLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TeskNoteBarLayer::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void TeskNoteBarLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBar(painter, rect(), selected_, devicePixelRatioF());
}

void TeskNoteBarLayer::paintBar(QPainter& painter, const QRect& rect, bool selected, double ratio) {
    const auto& names = selected ? selectedImages : normalImages;
    const int h = rect.height();
    // Narrow bars split their width between the caps: width 10 gives caps of 3 and a fill of 4,
    // width 5 gives 2 and 1, width 4 gives 2 and no fill.
    const int cap = std::min(capWidth, rect.width() / 2);
    const int x = rect.x(), y = rect.y();
    painter.drawPixmap(QRect(x, y, cap, h), Tavrin::imageNamed(kBundle, names[0], QSize(cap, h), ratio));
    const int fill = rect.width() - 2 * cap;
    if (fill > 0)
        painter.drawPixmap(QRect(x + cap, y, fill, h), Tavrin::imageNamed(kBundle, names[1], QSize(1, h), ratio));
    painter.drawPixmap(QRect(x + rect.width() - cap, y, cap, h),
                       Tavrin::imageNamed(kBundle, names[2], QSize(cap, h), ratio));
}

}  // namespace TeskMusicView
