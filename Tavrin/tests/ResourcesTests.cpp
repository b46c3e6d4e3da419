#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFontInfo>
#include <QRawFont>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Bundle.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Events.h"
#include "Tavrin/Shortcuts.h"

using namespace Tavrin;

namespace {
// The process id keeps test runs that go on at the same time from writing to one file. The stream
// is a temporary, so the file is flushed and closed before the path is returned. The caller
// removes the file.
std::filesystem::path writeTemp(const std::string& name, const std::string& text) {
    auto path = std::filesystem::temp_directory_path() / ("tavrin-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path) << text;
    return path;
}
}  // namespace

// Every colour table shipped by any library reads, and every colour has both appearances.
TEST(Resources, EveryShippedColourTableReads) {
    // Counted so that a search that finds nothing fails at the end instead of passing with no
    // table read.
    int tables = 0;
    QDirIterator it(QString(TESK_SOURCE_DIR), {"Colors.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        // Takes only tables in a Resources folder, and passes over the copies a build puts under a
        // directory whose name starts with "build".
        if (path.find("/Resources/") == std::string::npos || path.find("/build") != std::string::npos) continue;
        ++tables;
        auto catalog = ColorCatalog::load(path);
        ASSERT_TRUE(catalog) << path << ": " << catalog.error().localizedDescription;
        EXPECT_FALSE(catalog->names().empty()) << path;
    }
    EXPECT_GE(tables, 1);
}

TEST(Resources, ColourTablesWithFaultsAreRefusedNamingTheColour) {
    // The faults differ in kind: "red" is no hex value, "#12345" is one digit short, and "#GG0000"
    // has the right length but digits that are not hexadecimal. In the first case "a" is well
    // formed, so the error must name "b".
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"a": {"light": "#FF0000"}, "b": {"light": "red"}})", "colour \"b\" has a light value that is not"},
        {R"({"a": {"dark": "#FF0000"}})", "colour \"a\" has no light value"},
        {R"({"a": {"light": "#FF0000", "dark": "#12345"}})", "colour \"a\" has a dark value that is not"},
        {R"({"a": {"light": "#GG0000"}})", "colour \"a\" has a light value that is not"},
        {R"(["#FF0000"])", "is not an object"},
    };
    for (const auto& c : cases) {
        auto path = writeTemp("Colors.json", c.text);
        auto catalog = ColorCatalog::load(path);
        ASSERT_FALSE(catalog) << c.text;
        EXPECT_NE(catalog.error().localizedDescription.find(c.message), std::string::npos)
            << catalog.error().localizedDescription;
        // The temporary file's name ends in "Colors.json", so this holds only if the error names
        // the file as well as the colour.
        EXPECT_NE(catalog.error().localizedDescription.find("Colors.json"), std::string::npos);
        std::filesystem::remove(path);
    }
}

TEST(Resources, NamedColoursFollowTheAppearanceOfThePalette) {
    EXPECT_EQ(appearance(palette(Appearance::light)), Appearance::light);
    EXPECT_EQ(appearance(palette(Appearance::dark)), Appearance::dark);
    // Each widget carries its own palette, so both appearances are resolved side by side without
    // touching the application's palette.
    QWidget light, dark;
    light.setPalette(palette(Appearance::light));
    dark.setPalette(palette(Appearance::dark));
    EXPECT_EQ(colorNamed(kBundle, "systemOrange", &light), QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(colorNamed(kBundle, "systemOrange", &dark), QColor(0xFF, 0x9F, 0x0A));
    EXPECT_EQ(colorNamed(kBundle, "labelColor", &light), QColor(0, 0, 0, 0xD9));
    ColorRef faded = systemColorRef("systemOrange").withAlpha(0.35);
    // The tolerance leaves room for an alpha rounded to 8 bits, where 0.35 becomes 89/255, about
    // 0.349.
    EXPECT_NEAR(faded.resolve(&light).alphaF(), 0.35, 0.01);
    EXPECT_EQ(colorFromHexString("0076FF"), QColor(0x00, 0x76, 0xFF));
    // Five digits give no colour at all, rather than one made from the digits that are there.
    EXPECT_FALSE(colorFromHexString("0076F"));
    EXPECT_EQ(darkened(QColor(200, 100, 50), 0.5), QColor(100, 50, 25));
}

TEST(Resources, NamesTheResourcesLackAreReportedAndStandInsDrawn) {
    // Names missed by earlier tests would otherwise be in the list, which is compared as a whole
    // below.
    clearMissingResources();
    EXPECT_EQ(colorNamed(kBundle, "noSuchColour"), QColor(Qt::magenta));
    EXPECT_TRUE(imageNamed(kBundle, "noSuchImage", QSize(10, 10)).isNull());
    EXPECT_EQ(localizedString(kBundle, "No such text"), "No such text");
    EXPECT_TRUE(shortcut("noSuchAction").isEmpty());
    // The font returned is of no interest here; the call is made for the entry it leaves in the
    // list.
    fontNamed("NoSuchFont-Bold", 12);
    // A copy, so that clearing the list on the next line does not empty what is compared.
    const auto missing = missingResources();
    clearMissingResources();  // reported here on purpose
    // The entries stand in the order of the lookups above, each with its kind, the bundle and the
    // name. A text also carries its table, Localizable.
    EXPECT_EQ(missing, (std::vector<std::string>{"colour Tavrin/noSuchColour", "image Tavrin/noSuchImage",
                                                 "string Tavrin/Localizable/No such text", "shortcut Tavrin/noSuchAction",
                                                 "font Tavrin/NoSuchFont-Bold"}));
    EXPECT_EQ(localizedString(kBundle, "Cancel"), "Cancel");
}

TEST(Resources, EveryShippedImageDraws) {
    const auto folder = Platform::Bundle(kBundle).resourceDirectory() / "Images";
    int images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().stem().string();
        ++images;
        // Drawn again in another tint and size, and once more as the first: each
        // as asked, whatever was drawn (and kept) before it.
        struct Case {
            int size;
            QColor tint;
        };
        // The third drawing is the telling one. A cache that forgot the tint would return the
        // first picture, black at 16, and one that forgot the size would return the second, red at
        // 24.
        for (const Case& c : {Case{16, Qt::black}, Case{24, Qt::red}, Case{16, Qt::red}, Case{16, Qt::black}}) {
            const QPixmap pixmap = templateImage(kBundle, name, QSize(c.size, c.size), c.tint);
            ASSERT_FALSE(pixmap.isNull()) << name;
            const QImage image = pixmap.toImage();
            ASSERT_EQ(image.size(), QSize(c.size, c.size)) << name;
            int opaque = 0, tinted = 0;
            for (int y = 0; y < c.size; ++y)
                for (int x = 0; x < c.size; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Only pixels more than half opaque are judged; the faint ones along smoothed
                    // edges are left out.
                    if (pixel.alpha() <= 128) continue;
                    ++opaque;
                    // rgb() leaves the alpha out, so a partly transparent pixel still matches if
                    // its colour is the tint.
                    tinted += pixel.rgb() == c.tint.rgb();
                }
            // Without this a blank picture would pass the next check, as 0 tinted pixels equal 0
            // opaque ones.
            EXPECT_GT(opaque, 8) << name;
            EXPECT_EQ(tinted, opaque) << name << " in " << c.tint.name().toStdString() << " at " << c.size;
        }
    }
    EXPECT_GE(images, 4);
}

TEST(Fonts, EveryNamedFontIsAnInstalledFamily) {
    for (const auto& name : fontNames()) {
        EXPECT_TRUE(hasFontNamed(name)) << name;
        const QFont font = fontNamed(name, 14);
        // Qt quietly substitutes another font for a family that is not installed. QFontInfo
        // describes the font really used, so a substitute shows up as a different family.
        EXPECT_TRUE(QFontInfo(font).exactMatch() || QFontInfo(font).family() == font.families().front()) << name;
    }
    struct Case {
        const char* name;
        const char* family;
        int weight;
        bool italic;
    } cases[] = {{"CharisSIL", "Charis SIL", QFont::Normal, false},
                 {"CharisSIL-Bold", "Charis SIL", QFont::Bold, false},
                 {"CharisSIL-Italic", "Charis SIL", QFont::Normal, true}};
    for (const auto& c : cases) {
        const QFontInfo info(fontNamed(c.name, 14));
        EXPECT_EQ(info.family(), c.family) << c.name;
        EXPECT_EQ(info.weight(), c.weight) << c.name;
        EXPECT_EQ(info.italic(), c.italic) << c.name;
    }
}

TEST(Fonts, MusicTextTakesItsAccidentalsFromTheMusicFontAndItsDigitsFromCharisBold) {
    // Each accidental gets a run of its own, while spaces stay with the text beside them, as in
    // "m7 E". The double flat and double sharp each take two QChars, so a split must not fall
    // between the two halves.
    const auto runs = fontRuns("BravuraText", QString::fromUtf8("C♯m7 E𝄫 F𝄪 4"), 20);
    std::vector<std::pair<QString, QString>> got;
    for (const auto& run : runs) got.emplace_back(run.text, QFontInfo(run.font).family());
    const std::vector<std::pair<QString, QString>> expected{
        {"C", "Charis SIL"},          {QString::fromUtf8("♯"), "Noto Music"}, {"m7 E", "Charis SIL"},
        {QString::fromUtf8("𝄫"), "Noto Music"}, {" F", "Charis SIL"}, {QString::fromUtf8("𝄪"), "Noto Music"},
        {" 4", "Charis SIL"},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(QFontInfo(runs.front().font).weight(), QFont::Bold);
    // The music font has every accidental's glyph.
    const QRawFont raw = QRawFont::fromFont(runs[1].font);
    for (char32_t c : {U'♭', U'♮', U'♯', U'𝄫', U'𝄪'}) EXPECT_TRUE(raw.supportsCharacter(c)) << int(c);
}

TEST(Shortcuts, CommandIsControlAndControlWithADigitIsAlt) {
    // Command takes Ctrl, so control has to go elsewhere: to Meta with a letter, and to Alt with a
    // digit, because the desktop uses Super with digits. Command+1 and control+3 thus become
    // Ctrl+1 and Alt+3.
    struct Case {
        KeyEquivalent equivalent;
        const char* sequence;
    } cases[] = {
        {{"s", ModifierFlags::command}, "Ctrl+S"},
        {{"s", ModifierFlags::command | ModifierFlags::shift}, "Ctrl+Shift+S"},
        {{"w", ModifierFlags::command | ModifierFlags::option}, "Ctrl+Alt+W"},
        {{"1", ModifierFlags::command}, "Ctrl+1"},
        {{"3", ModifierFlags::control}, "Alt+3"},
        {{"k", ModifierFlags::control}, "Meta+K"},
        {{",", ModifierFlags::command}, "Ctrl+,"},
        {{"escape", 0}, "Esc"},
        {{"left", ModifierFlags::command}, "Ctrl+Left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keySequence(c.equivalent).toString(QKeySequence::PortableText), c.sequence) << c.equivalent.key;
    EXPECT_TRUE(keySequence({"no such key", 0}).isEmpty());
    // Shown as Linux names the keys: Meta is Super.
    EXPECT_EQ(shortcutText(keySequence({"k", ModifierFlags::control})), "Super+K");
    EXPECT_EQ(shortcutText(keySequence({"s", ModifierFlags::command | ModifierFlags::shift})), "Ctrl+Shift+S");
}

// Two actions on one key would leave one of them unreachable; keys the desktops
// keep for themselves never reach the application.
TEST(Shortcuts, TheTableHasOneActionPerKeyAndNoneADesktopTakes) {
    const auto& table = shortcutTable();
    ASSERT_GE(table.size(), 20u);
    // Compared as portable text, so an entry must be spelled as Qt writes it, with the modifiers
    // in Qt's order.
    const std::set<QString> reserved{"Alt+Tab", "Alt+F4", "Alt+F2", "Ctrl+Alt+T", "Ctrl+Alt+Del", "Ctrl+Alt+Left",
                                     "Ctrl+Alt+Right", "Ctrl+Alt+Up", "Ctrl+Alt+Down", "Meta+L", "Meta+D",
                                     "Meta+Tab", "Alt+Space", "Ctrl+Alt+L"};
    std::map<QString, std::string> seen;
    for (const auto& s : table) {
        const QString text = s.sequence.toString(QKeySequence::PortableText);
        // An empty text is reported but does not end the loop. The last check calls back() only
        // after "Meta+" has matched, so it does not read from an empty string.
        EXPECT_FALSE(text.isEmpty()) << s.action;
        EXPECT_FALSE(seen.count(text)) << s.action << " and " << seen[text] << " share " << text.toStdString();
        seen[text] = s.action;
        EXPECT_FALSE(reserved.count(text)) << s.action << " " << text.toStdString();
        // Super with a digit starts the desktop's launchers.
        EXPECT_FALSE(text.startsWith("Meta+") && text.back().isDigit()) << s.action;
    }
    // The same digit serves two actions: one is on command and the other on control, and the
    // mapping to Ctrl and Alt keeps them apart.
    EXPECT_EQ(shortcut("songView2").toString(QKeySequence::PortableText), "Ctrl+2");
    EXPECT_EQ(shortcut("controlStrip2").toString(QKeySequence::PortableText), "Alt+2");
    EXPECT_EQ(shortcut("toggleFullScreen").toString(QKeySequence::PortableText), "F11");
}

TEST(Shortcuts, ATableWithAFaultIsRefusedNamingTheEntry) {
    // The third case has a key, but one that no sequence can be made from, which is a different
    // error from having no key. It also gives no modifiers, and the error is not about that.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"save": {"modifiers": ["command"]}})", "shortcut \"save\" names no key"},
        {R"({"save": {"key": "s", "modifiers": ["hyper"]}})", "unknown modifier \"hyper\""},
        {R"({"save": {"key": "nothing"}})", "shortcut \"save\" gives no key sequence"},
        {R"([1, 2])", "is not an object"},
    };
    for (const auto& c : cases) {
        auto table = readShortcutTable(c.text, "Shortcuts.json");
        ASSERT_FALSE(table) << c.text;
        EXPECT_NE(table.error().localizedDescription.find(c.message), std::string::npos)
            << table.error().localizedDescription;
    }
}
