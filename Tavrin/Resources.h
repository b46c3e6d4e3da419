#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Error.h"

class QWidget;

namespace Tavrin {

// Each library keeps its named colours, images, strings and fonts in its own
// Resources/ folder (found through Platform::Bundle):
//   Colors.json                 {"name": {"light": "#RRGGBB[AA]", "dark": "#RRGGBB[AA]"}, ...}
//   Images/<name>.svg           drawn at any size; "template" images take a tint
//   <table>.strings.json        {"key": "text", ...}
// Fonts are named by the names the drawing code uses ("CharisSIL-Bold") and
// mapped to installed families in Tavrin's Fonts.json.
//
// A name that the resources lack is a fault of the code that asked: it logs an
// error, answers a visible stand-in (magenta, an empty image, the key, the
// application font), and is recorded so that the tests fail on it
// (missingResources()).
//
// Main thread only (the catalogues are read once and cached).

inline constexpr const char* kBundle = "Tavrin";

enum class Appearance { light, dark };

// Dark when the palette's window is darker than its text (Qt 6.4 has no
// colour-scheme query of its own).
Appearance appearance(const QPalette& palette);
// The appearance of the widget's palette; the application's for none.
Appearance appearance(const QWidget* widget);

// A palette for the appearance, with the window, text, base and highlight roles
// taken from the system colours of that appearance.
QPalette palette(Appearance appearance);

// One library's named colours.
class ColorCatalog {
public:
    static Platform::Result<ColorCatalog> load(const std::filesystem::path& file);
    // The catalogue of a library's bundle; an empty one (with an error logged)
    // when its file is missing or damaged.
    static const ColorCatalog& forBundle(const std::string& bundle);

    std::optional<QColor> color(std::string_view name, Appearance appearance) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, std::pair<QColor, QColor>, std::less<>> colors_;
};

// The named colour of a library, for the appearance of a widget (the
// application's when none).
QColor colorNamed(const std::string& bundle, std::string_view name, const QWidget* widget = nullptr);
QColor colorNamed(const std::string& bundle, std::string_view name, Appearance appearance);
bool hasColorNamed(const std::string& bundle, std::string_view name);

// A colour a view keeps: fixed, or named and resolved for the view's appearance
// each time it draws.
class ColorRef {
public:
    ColorRef() : value_(QColor(Qt::transparent)) {}
    ColorRef(QColor color) : value_(color) {}
    ColorRef(Qt::GlobalColor color) : value_(QColor(color)) {}
    static ColorRef named(std::string bundle, std::string name) {
        return ColorRef(Named{std::move(bundle), std::move(name), 1.0, std::nullopt});
    }
    // Named, always in one appearance (for a view that looks the same in both).
    static ColorRef named(std::string bundle, std::string name, Appearance appearance) {
        return ColorRef(Named{std::move(bundle), std::move(name), 1.0, appearance});
    }
    // The same colour at another opacity.
    ColorRef withAlpha(double alpha) const;
    QColor resolve(const QWidget* widget) const;

private:
    struct Named {
        std::string bundle, name;
        double alpha;
        std::optional<Appearance> appearance;
    };
    explicit ColorRef(Named n) : value_(std::move(n)) {}
    std::variant<QColor, Named> value_;
};

// The platform's semantic colours (Tavrin's catalogue): labelColor,
// secondaryLabelColor, tertiaryLabelColor, quaternaryLabelColor, systemOrange,
// selectedControlColor, controlColor, controlAccentColor, windowBackgroundColor,
// separatorColor, ...
QColor systemColor(std::string_view name, const QWidget* widget = nullptr);
inline ColorRef systemColorRef(std::string name) { return ColorRef::named(kBundle, std::move(name)); }
inline QColor labelColor(const QWidget* widget = nullptr) { return systemColor("labelColor", widget); }

// An sRGB colour from six hexadecimal digits ("0076FF"); none when the text is not that.
std::optional<QColor> colorFromHexString(std::string_view hex, double alpha = 1.0);
// Mixed toward black by the amount (0 keeps it, 1 is black).
QColor darkened(const QColor& color, double amount);

// An SVG image of a library ("Images/<name>.svg"). A template image is drawn in
// the given colour, keeping only its shape.
QIcon imageNamed(const std::string& bundle, std::string_view name);
QPixmap imageNamed(const std::string& bundle, std::string_view name, QSize size, double devicePixelRatio = 1.0);
QPixmap templateImage(const std::string& bundle, std::string_view name, QSize size, const QColor& tint,
                      double devicePixelRatio = 1.0);
// A template image as an icon, drawn in the application palette's colour of
// the role each time it is painted (the disabled colour for a disabled icon):
// it follows a change of appearance without being made again.
QIcon templateIcon(const std::string& bundle, std::string_view name, QPalette::ColorRole role = QPalette::ButtonText);
bool hasImageNamed(const std::string& bundle, std::string_view name);

// A text of a library's string table, which must hold the key.
std::string localizedString(const std::string& bundle, std::string_view key, std::string_view table = "Localizable");
inline QString localizedQString(const std::string& bundle, std::string_view key, std::string_view table = "Localizable") {
    return QString::fromStdString(localizedString(bundle, key, table));
}

// The font a drawing names, at a size in points: "CharisSIL", "CharisSIL-Bold",
// "CharisSIL-Italic", "CharisSIL-BoldItalic", and "BravuraText", the music font
// of accidentals and time-signature digits, which Linux has no package of: its
// accidentals come from Noto Music and its digits from Charis SIL Bold.
QFont fontNamed(std::string_view name, double pointSize);
bool hasFontNamed(std::string_view name);
// The font names the map knows.
std::vector<std::string> fontNames();

// The system font of the interface, and its form with digits of equal width.
QFont systemFont(double pointSize, QFont::Weight weight = QFont::Normal);
QFont monospacedDigitSystemFont(double pointSize, QFont::Weight weight = QFont::Normal);
inline constexpr QFont::Weight regularWeight = QFont::Normal;

// Text set in a named music font split into runs: what each character is drawn
// with. For "BravuraText", ♭ ♮ ♯ 𝄫 𝄪 (and the other musical symbols) take Noto
// Music and everything else Charis SIL Bold; for any other name, one run.
struct FontRun {
    QString text;
    QFont font;
};
std::vector<FontRun> fontRuns(std::string_view fontName, const QString& text, double pointSize);

// Records a name the resources lack (and logs it), for lookups of other kinds.
void reportMissingResource(std::string_view kind, std::string_view bundle, std::string_view name);

// Names asked for that the resources lack, as "kind bundle/name" lines, since
// the start or the last clear.
std::vector<std::string> missingResources();
void clearMissingResources();

}  // namespace Tavrin
