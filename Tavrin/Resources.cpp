#include "Tavrin/Resources.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QThread>
#include <QSvgRenderer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "Platform/Bundle.h"
#include "Platform/JSON.h"
#include "Platform/Log.h"

namespace Tavrin {

namespace {

const Platform::Logger& log() {
    static Platform::Logger logger("com.quorvane.Tavrin", "Resources");
    return logger;
}

// The shared list behind missingResources(). As a local static it is built on first use, so a
// lookup during static initialisation still finds it constructed.
std::vector<std::string>& missing() {
    static std::vector<std::string> list;
    return list;
}

// Builds one line such as "colour Tavrin/labelColor", logs it and stores it. Repeats are not
// filtered: a view that asks for an absent colour at each repaint adds a line each time.
void reportMissing(std::string_view kind, std::string_view bundle, std::string_view name) {
    std::string line = std::string(kind) + " " + std::string(bundle) + "/" + std::string(name);
    log().error("missing resource: {}", line);
    missing().push_back(std::move(line));
}

// Weighted sum of the stored red, green and blue, with weights that add up to 1: black gives 0 and
// white gives 1. The components are not linearised, which is enough for comparing two colours.
double lightness(const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); }

std::optional<QColor> parseColor(const std::string& text) {
    // "#RRGGBB" or "#RRGGBBAA".
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    // The length test above must come first: it makes this index, and those used by the lambda
    // below, valid even for an empty text.
    if (text[0] != '#') return std::nullopt;
    // Reads two hexadecimal digits starting at an index, or gives -1 if either is not one. For
    // "7F": 0 * 16 + 7 = 7, then 7 * 16 + 15 = 127.
    auto byte = [&](std::size_t at) -> int {
        int v = 0;
        for (std::size_t i = at; i < at + 2; ++i) {
            const char c = text[i];
            v *= 16;
            if (c >= '0' && c <= '9') v += c - '0';
            else if (c >= 'a' && c <= 'f') v += c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v += c - 'A' + 10;
            else return -1;
        }
        return v;
    };
    // Indices 1, 3, 5 and 7 step over the '#'. A seven-character text has no alpha digits, so it
    // counts as opaque: "#0076FF" becomes 0, 118, 255 with alpha 255.
    const int r = byte(1), g = byte(3), b = byte(5), a = text.size() == 9 ? byte(7) : 255;
    if (r < 0 || g < 0 || b < 0 || a < 0) return std::nullopt;
    return QColor(r, g, b, a);
}

}  // namespace

Appearance appearance(const QPalette& palette) {
    // The comparison is strict, so a palette whose window and text are equally light counts as
    // light.
    return lightness(palette.color(QPalette::Window)) < lightness(palette.color(QPalette::WindowText))
               ? Appearance::dark
               : Appearance::light;
}

Appearance appearance(const QWidget* widget) {
    return appearance(widget ? widget->palette() : QApplication::palette());
}

QPalette palette(Appearance a) {
    auto color = [&](std::string_view name) {
        return ColorCatalog::forBundle(kBundle).color(name, a).value_or(QColor(Qt::magenta));
    };
    QPalette p;
    // Qt keeps a separate colour for each group, so each role is set three times. Active and
    // Inactive get the same colours; Disabled differs just in the three text roles that switch to
    // the tertiary label colour.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, color("windowBackgroundColor"));
        p.setColor(group, QPalette::WindowText, color(disabled ? "tertiaryLabelColor" : "labelColor"));
        p.setColor(group, QPalette::Base, color("textBackgroundColor"));
        p.setColor(group, QPalette::AlternateBase, color("alternateBackgroundColor"));
        p.setColor(group, QPalette::Text, color(disabled ? "tertiaryLabelColor" : "labelColor"));
        p.setColor(group, QPalette::PlaceholderText, color("placeholderTextColor"));
        p.setColor(group, QPalette::Button, color("controlColor"));
        p.setColor(group, QPalette::ButtonText, color(disabled ? "tertiaryLabelColor" : "labelColor"));
        p.setColor(group, QPalette::Highlight, color("selectedContentBackgroundColor"));
        p.setColor(group, QPalette::HighlightedText, color("alternateSelectedControlTextColor"));
        p.setColor(group, QPalette::ToolTipBase, color("controlColor"));
        p.setColor(group, QPalette::ToolTipText, color("labelColor"));
        p.setColor(group, QPalette::Mid, color("separatorColor"));
        p.setColor(group, QPalette::Light, color("controlColor"));
        p.setColor(group, QPalette::Dark, color("separatorColor"));
        p.setColor(group, QPalette::Link, color("linkColor"));
    }
    return p;
}

// ---------------------------------------------------------------------------
// Colours

Platform::Result<ColorCatalog> ColorCatalog::load(const std::filesystem::path& file) {
    auto json = Platform::JSONObjectWithContentsOfFile(file);
    if (!json) return json.error();
    const auto fail = [&](const std::string& what) {
        return Platform::Error("com.quorvane.Tavrin", 1, file.filename().string() + ": " + what);
    };
    if (!json->is_object()) return fail("the colour table is not an object");
    ColorCatalog catalog;
    for (const auto& [name, entry] : json->items()) {
        if (!entry.is_object() || !entry.contains("light") || !entry["light"].is_string())
            return fail("colour \"" + name + "\" has no light value");
        auto light = parseColor(entry["light"].get<std::string>());
        if (!light) return fail("colour \"" + name + "\" has a light value that is not #RRGGBB or #RRGGBBAA");
        // An entry without a dark value uses its light one in both appearances. A dark value that
        // is present but malformed is an error, not a reason to fall back.
        std::optional<QColor> dark = light;
        if (entry.contains("dark")) {
            if (!entry["dark"].is_string()) return fail("colour \"" + name + "\" has a dark value that is not text");
            dark = parseColor(entry["dark"].get<std::string>());
            if (!dark) return fail("colour \"" + name + "\" has a dark value that is not #RRGGBB or #RRGGBBAA");
        }
        catalog.colors_.emplace(name, std::make_pair(*light, *dark));
    }
    return catalog;
}

// Loads a bundle's colours once. The reference stays valid while other bundles are added, because
// std::map does not move its nodes; a container that relocates its elements would break callers
// that hold on to it.
const ColorCatalog& ColorCatalog::forBundle(const std::string& bundle) {
    static std::map<std::string, ColorCatalog, std::less<>> catalogs;
    if (auto it = catalogs.find(bundle); it != catalogs.end()) return it->second;
    ColorCatalog catalog;
    if (auto path = Platform::Bundle(bundle).pathForResource("Colors", "json")) {
        auto loaded = load(*path);
        if (loaded)
            catalog = std::move(*loaded);
        else
            log().error("the colours of {} could not be read: {}", bundle, loaded.error().localizedDescription);
    } else {
        log().error("{} has no Colors.json", bundle);
    }
    // Stored even when loading failed. The empty catalogue keeps the file from being read, and the
    // error from being logged, again at each lookup.
    return catalogs.emplace(bundle, std::move(catalog)).first->second;
}

std::optional<QColor> ColorCatalog::color(std::string_view name, Appearance a) const {
    // The map's std::less<> comparator lets a string_view be looked up without building a
    // std::string.
    auto it = colors_.find(name);
    if (it == colors_.end()) return std::nullopt;
    return a == Appearance::dark ? it->second.second : it->second.first;
}

std::vector<std::string> ColorCatalog::names() const {
    std::vector<std::string> result;
    for (const auto& [name, values] : colors_) result.push_back(name);
    return result;
}

QColor colorNamed(const std::string& bundle, std::string_view name, const QWidget* widget) {
    return colorNamed(bundle, name, appearance(widget));
}

// The other overload ends here once it has worked out the widget's appearance, so both record a
// miss in the same way.
QColor colorNamed(const std::string& bundle, std::string_view name, Appearance appearance) {
    if (auto c = ColorCatalog::forBundle(bundle).color(name, appearance)) return *c;
    reportMissing("colour", bundle, name);
    return QColor(Qt::magenta);
}

bool hasColorNamed(const std::string& bundle, std::string_view name) {
    // Asking for the light value is enough, since load() stores both values for each name. Unlike
    // colorNamed, this test records nothing when the name is absent.
    return ColorCatalog::forBundle(bundle).color(name, Appearance::light).has_value();
}

// Replaces the opacity set by an earlier call instead of multiplying with it. A named colour stays
// named and keeps its pinned appearance, so it still resolves at draw time.
ColorRef ColorRef::withAlpha(double alpha) const {
    if (auto* named = std::get_if<Named>(&value_)) return ColorRef(Named{named->bundle, named->name, alpha, named->appearance});
    QColor c = std::get<QColor>(value_);
    c.setAlphaF(float(alpha));
    return ColorRef(c);
}

QColor ColorRef::resolve(const QWidget* widget) const {
    // For a named colour, an appearance pinned in the reference wins over the widget's; without
    // one, the widget's palette decides at each call.
    if (auto* named = std::get_if<Named>(&value_)) {
        QColor c = named->appearance ? colorNamed(named->bundle, named->name, *named->appearance)
                                     : colorNamed(named->bundle, named->name, widget);
        // The factor scales the alpha that the catalogue gives: a catalogue alpha of 0.8 with a
        // factor of 0.5 draws at 0.4. A fixed colour already carries its final alpha.
        if (named->alpha != 1.0) c.setAlphaF(float(c.alphaF() * named->alpha));
        return c;
    }
    return std::get<QColor>(value_);
}

QColor systemColor(std::string_view name, const QWidget* widget) { return colorNamed(kBundle, name, widget); }

std::optional<QColor> colorFromHexString(std::string_view hex, double alpha) {
    // The length is checked before the '#' is added, so eight digits with an alpha, or a text that
    // already starts with '#', give no colour. Opacity comes from the parameter alone.
    if (hex.size() != 6) return std::nullopt;
    auto c = parseColor("#" + std::string(hex));
    if (!c) return std::nullopt;
    c->setAlphaF(float(alpha));
    return c;
}

QColor darkened(const QColor& color, double amount) {
    // Each component is scaled by what is left after the amount: red 0.8 darkened by 0.25 becomes
    // 0.8 * 0.75 = 0.6. Clamping turns an amount of 1.5 into plain black instead of negative
    // components. Alpha is kept.
    const double keep = 1.0 - std::clamp(amount, 0.0, 1.0);
    QColor c = QColor::fromRgbF(float(color.redF() * keep), float(color.greenF() * keep), float(color.blueF() * keep),
                                color.alphaF());
    return c;
}

// ---------------------------------------------------------------------------
// Images

namespace {
std::optional<std::filesystem::path> imagePath(const std::string& bundle, std::string_view name) {
    return Platform::Bundle(bundle).pathForResource("Images/" + std::string(name), "svg");
}
}  // namespace

bool hasImageNamed(const std::string& bundle, std::string_view name) { return imagePath(bundle, name).has_value(); }

namespace {
// Drawn images are kept by what they were drawn from: a view that paints an
// image at every move (the scrubber's playhead) would read and render its
// file each time. Pixmaps belong to the GUI thread, and so does the cache.
QString drawnImageKey(const std::string& bundle, std::string_view name, QSize size, double devicePixelRatio,
                      const QColor* tint) {
    // An empty key tells keptImage to bypass the cache. That happens without an application object
    // or on a thread other than the application's.
    if (!qApp || QThread::currentThread() != qApp->thread()) return {};
    // Whatever changes the pixels has to be part of the key. The ratio is included because 16x16
    // at ratio 1 and at ratio 2 are different pixmaps of the same logical size.
    QString key = QStringLiteral("Tavrin.image:%1/%2:%3x%4@%5")
                      .arg(QString::fromStdString(bundle), QString::fromUtf8(name.data(), qsizetype(name.size())))
                      .arg(size.width())
                      .arg(size.height())
                      .arg(devicePixelRatio);
    // The tint is written as eight zero-padded hexadecimal digits, alpha included. The suffix
    // keeps a tinted drawing apart from the plain one of the same name and size.
    if (tint) key += QStringLiteral("#%1").arg(tint->rgba(), 8, 16, QLatin1Char('0'));
    return key;
}

// Renders the SVG from its file, without looking in the cache. An absent file and one that the
// renderer cannot parse are both reported and give a null pixmap.
QPixmap drawImage(const std::string& bundle, std::string_view name, QSize size, double devicePixelRatio) {
    auto path = imagePath(bundle, name);
    if (!path) {
        reportMissing("image", bundle, name);
        return {};
    }
    QSvgRenderer renderer(QString::fromStdString(path->string()));
    if (!renderer.isValid()) {
        reportMissing("image", bundle, name);
        return {};
    }
    // The pixmap is allocated in device pixels, then told its ratio so that painting uses logical
    // units. A size of 16x16 at ratio 2 holds 32x32 pixels, while the render rectangle below stays
    // 16x16.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled. Starting fully transparent also gives
    // templateImage the alpha shape that it tints through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

// The image kept under `key`, or drawn and kept (none kept without a key).
template <class Draw>
QPixmap keptImage(const QString& key, Draw draw) {
    QPixmap pixmap;
    // Qt may evict entries when its cache is full, so a miss here is normal and just leads to a
    // new drawing.
    if (!key.isEmpty() && QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = draw();
    // Null pixmaps are not kept, so a missing image is looked up and reported again at the next
    // request.
    if (!key.isEmpty() && !pixmap.isNull()) QPixmapCache::insert(key, pixmap);
    return pixmap;
}
}  // namespace

QPixmap imageNamed(const std::string& bundle, std::string_view name, QSize size, double devicePixelRatio) {
    return keptImage(drawnImageKey(bundle, name, size, devicePixelRatio, nullptr),
                     [&] { return drawImage(bundle, name, size, devicePixelRatio); });
}

QIcon imageNamed(const std::string& bundle, std::string_view name) {
    auto path = imagePath(bundle, name);
    if (!path) {
        reportMissing("image", bundle, name);
        return {};
    }
    // Just the file's existence has been checked here; the icon is built from the path, and the
    // drawing is left to Qt.
    return QIcon(QString::fromStdString(path->string()));
}

QPixmap templateImage(const std::string& bundle, std::string_view name, QSize size, const QColor& tint,
                      double devicePixelRatio) {
    return keptImage(drawnImageKey(bundle, name, size, devicePixelRatio, &tint), [&] {
        // Drawn afresh: the tint is painted into it, never into a pixmap the cache keeps.
        QPixmap pixmap = drawImage(bundle, name, size, devicePixelRatio);
        // A painter cannot begin on a null pixmap. drawImage has already reported the failure, so
        // the null is passed on.
        if (pixmap.isNull()) return pixmap;
        QPainter painter(&pixmap);
        // SourceIn replaces the colour and multiplies the tint's alpha by the alpha already there.
        // A half-covered edge pixel under an opaque tint gets the tint at half opacity, so edges
        // stay smooth and the image's own colours vanish.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), tint);
        painter.end();
        return pixmap;
    });
}

namespace {
// Icon engine that keeps names and a palette role instead of pixels. The palette is read at each
// request, and the tint is part of the cache key, so a changed palette leads to a different pixmap
// and not to a stale one.
class TemplateIconEngine final : public QIconEngine {
public:
    TemplateIconEngine(std::string bundle, std::string name, QPalette::ColorRole role)
        : bundle_(std::move(bundle)), name_(std::move(name)), role_(role) {}
    // Qt calls this when it needs an independent copy of the icon's engine, and the caller owns
    // the result.
    QIconEngine* clone() const override { return new TemplateIconEngine(bundle_, name_, role_); }
    QString key() const override { return QStringLiteral("TavrinTemplateIcon"); }
    // Just the disabled mode picks another palette group; normal, active and selected icons share
    // the Active colour, and the on/off state is ignored. The size is taken as pixels at ratio 1.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        return templateImage(bundle_, name_, size, QApplication::palette().color(group, role_));
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Asks for device pixels and sets the ratio afterwards. A 20x20 rectangle on a ratio 2
        // screen draws a 40x40 pixmap, which then covers 20x20 logical units; without the next
        // line it would paint at double size.
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

private:
    std::string bundle_, name_;
    QPalette::ColorRole role_;
};
}  // namespace

QIcon templateIcon(const std::string& bundle, std::string_view name, QPalette::ColorRole role) {
    // Checked when the icon is made, so that a wrong name is reported at once and gives a null
    // icon, not one that fails at each paint.
    if (!imagePath(bundle, name)) {
        reportMissing("image", bundle, name);
        return {};
    }
    // QIcon takes ownership of the engine.
    return QIcon(new TemplateIconEngine(bundle, std::string(name), role));
}

// ---------------------------------------------------------------------------
// Strings

std::string localizedString(const std::string& bundle, std::string_view key, std::string_view table) {
    static std::map<std::string, nlohmann::json, std::less<>> tables;
    // Serves as the cache key and also as the place named in a report, as in "string
    // Tavrin/Localizable/" followed by the key.
    const std::string id = bundle + "/" + std::string(table);
    auto it = tables.find(id);
    if (it == tables.end()) {
        // Starts as an empty object, which is what gets cached if the file is absent or
        // unreadable. The file is then not tried again, and each lookup in that table reports its
        // key.
        nlohmann::json json = nlohmann::json::object();
        if (auto path = Platform::Bundle(bundle).pathForResource(std::string(table) + ".strings", "json")) {
            auto loaded = Platform::JSONObjectWithContentsOfFile(*path);
            if (loaded && loaded->is_object()) json = std::move(*loaded);
        }
        it = tables.emplace(id, std::move(json)).first;
    }
    const auto& json = it->second;
    auto entry = json.find(std::string(key));
    if (entry != json.end() && entry->is_string()) return entry->get<std::string>();
    reportMissing("string", id, key);
    return std::string(key);
}

// ---------------------------------------------------------------------------
// Fonts

namespace {
// One entry of Fonts.json. The families are in order of preference, and the first has a special
// role: the checks for an installed font look at it alone.
struct FontFace {
    std::vector<QString> families;
    int weight = 400;
    bool italic = false;
    // For a split font: the characters of this family (Unicode ranges) and the
    // name of the font for everything else.
    std::vector<std::pair<char32_t, char32_t>> symbolRanges;
    // Empty for an ordinary font. A name here is what marks the font as split for fontNamed and
    // fontRuns.
    std::string otherName;
};

struct FontMap {
    std::map<std::string, FontFace, std::less<>> faces;
};

const FontMap& fontMap() {
    // The lambda runs once, at the first call, which also registers shipped font files with Qt. An
    // unreadable Fonts.json leaves an empty map for the rest of the run, so each named font then
    // falls back.
    static FontMap map = [] {
        FontMap m;
        auto path = Platform::Bundle(kBundle).pathForResource("Fonts", "json");
        // An absent file is turned into an error result, so that one test below covers absent,
        // unreadable and wrongly shaped input.
        auto json = path ? Platform::JSONObjectWithContentsOfFile(*path) : Platform::Result<nlohmann::json>(Platform::Error());
        if (!json || !json->is_object()) {
            log().error("Tavrin has no readable Fonts.json");
            return m;
        }
        // Families that fontconfig does not know are loaded from the files shipped beside the application.
        const auto families = QFontDatabase::families();
        for (const auto& [name, entry] : json->items()) {
            FontFace face;
            for (const auto& family : entry.value("families", nlohmann::json::array()))
                face.families.push_back(QString::fromStdString(family.get<std::string>()));
            face.weight = entry.value("weight", 400);
            face.italic = entry.value("italic", false);
            face.otherName = entry.value("otherCharacters", std::string());
            // Each range is a pair of first and last code point, both included. Elements of
            // another shape are skipped.
            for (const auto& range : entry.value("ranges", nlohmann::json::array()))
                if (range.is_array() && range.size() == 2)
                    face.symbolRanges.emplace_back(char32_t(range[0].get<unsigned>()), char32_t(range[1].get<unsigned>()));
            for (const auto& file : entry.value("files", nlohmann::json::array())) {
                // If the preferred family is already known, the shipped files are not needed.
                // Later families do not count here.
                if (!face.families.empty() && families.contains(face.families.front())) break;
                if (auto shipped = Platform::Bundle(kBundle).pathForResource("Fonts/" + file.get<std::string>()))
                    QFontDatabase::addApplicationFont(QString::fromStdString(shipped->string()));
            }
            m.faces.emplace(name, std::move(face));
        }
        return m;
    }();
    return map;
}

// Builds the font from this face's own families; the fallback of a split font is left to the
// callers.
QFont makeFont(const FontFace& face, double pointSize) {
    QFont font;
    QStringList families;
    for (const auto& f : face.families) families << f;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(face.weight));
    font.setItalic(face.italic);
    // Never a synthetic face: a missing weight or style falls to the next family.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferMatch | QFont::NoFontMerging));
    return font;
}
}  // namespace

bool hasFontNamed(std::string_view name) {
    auto it = fontMap().faces.find(name);
    if (it == fontMap().faces.end() || it->second.families.empty()) return false;
    // Knowing the name is not enough: the preferred family must be present too. A name that can be
    // drawn just with a later family gives false.
    return QFontDatabase::families().contains(it->second.families.front());
}

std::vector<std::string> fontNames() {
    std::vector<std::string> names;
    for (const auto& [name, face] : fontMap().faces) names.push_back(name);
    return names;
}

QFont fontNamed(std::string_view name, double pointSize) {
    auto it = fontMap().faces.find(name);
    if (it == fontMap().faces.end() || it->second.families.empty()) {
        reportMissing("font", kBundle, name);
        QFont fallback = QApplication::font();
        fallback.setPointSizeF(pointSize);
        return fallback;
    }
    // Reported but not fatal: the font is still built, and Qt chooses among the remaining families
    // or a substitute.
    if (!QFontDatabase::families().contains(it->second.families.front())) reportMissing("font", kBundle, name);
    QFont font = makeFont(it->second, pointSize);
    // A split font used whole: its own family first, the other's as the fallback.
    if (!it->second.otherName.empty()) {
        // Just one step is followed: if the other font is itself split, its own otherName is not
        // looked at here.
        auto other = fontMap().faces.find(it->second.otherName);
        if (other != fontMap().faces.end()) {
            QStringList families = font.families();
            for (const auto& f : other->second.families) families << f;
            font.setFamilies(families);
            // Drops the NoFontMerging flag set by makeFont. With it, Qt would not take characters
            // that the first family lacks from the families just appended.
            font.setStyleStrategy(QFont::PreferMatch);
        }
    }
    return font;
}

std::vector<FontRun> fontRuns(std::string_view fontName, const QString& text, double pointSize) {
    auto it = fontMap().faces.find(fontName);
    // A font that is unknown or not split gives exactly one run, even for empty text; fontNamed
    // does the reporting. For a split font, empty text gives no runs.
    if (it == fontMap().faces.end() || it->second.otherName.empty()) return {{text, fontNamed(fontName, pointSize)}};
    const FontFace& face = it->second;
    const QFont symbols = makeFont(face, pointSize);
    const QFont others = fontNamed(face.otherName, pointSize);
    std::vector<FontRun> runs;
    auto isSymbol = [&](char32_t c) {
        for (auto [lo, hi] : face.symbolRanges)
            if (c >= lo && c <= hi) return true;
        return false;
    };
    // Goes by code points, not UTF-16 units, because musical symbols beyond U+FFFF take two units
    // and would match no range when halved.
    for (char32_t c : text.toUcs4()) {
        const bool symbol = isSymbol(c);
        const QString piece = QString::fromUcs4(&c, 1);
        const QFont& font = symbol ? symbols : others;
        // Neighbouring characters with an equal font are joined. If the ranges hold the flat sign
        // but not letters or digits, "B♭7" gives three runs: "B", "♭" and "7". Joined in order,
        // the runs give back the text.
        if (!runs.empty() && runs.back().font == font)
            runs.back().text += piece;
        else
            runs.push_back({piece, font});
    }
    return runs;
}

QFont systemFont(double pointSize, QFont::Weight weight) {
    // Works on a copy of the application's font, so the family and other settings follow the
    // application while size and weight are replaced.
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont monospacedDigitSystemFont(double pointSize, QFont::Weight weight) {
    // The interface fonts of Linux desktops (DejaVu Sans, Noto Sans, Cantarell)
    // draw their digits at one width already.
    return systemFont(pointSize, weight);
}

void reportMissingResource(std::string_view kind, std::string_view bundle, std::string_view name) {
    reportMissing(kind, bundle, name);
}

// Returns a copy, so a list already fetched is not changed by a later clear.
std::vector<std::string> missingResources() { return missing(); }
void clearMissingResources() { missing().clear(); }

}  // namespace Tavrin
