/*
 * Finds which character a key types under a keyboard layout, asking libxkbcommon. A macOS key code
 * goes through a lookup table to an evdev code, a fixed offset turns that into an xkb key code,
 * and the compiled keymap then gives a key symbol and its text. A translator holds one keymap and
 * builds a short-lived state for each lookup. Key symbols that come from events skip the keymap
 * and need no translator. One cached translator serves the layout named in the environment and is
 * replaced when that name changes.
 */
#include "TeskRemoteControl/KeyCodeTranslator.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "Platform/Log.h"
#include "TeskRemoteControl/Core/UnicodeTables.h"

namespace TeskRemoteControl {

namespace {

// macOS virtual key code -> evdev key code (0 where there is no key).
constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 116> virtualToEvdev{{
    {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},    {7, 45},    {8, 46},
    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},   {14, 18},   {15, 19},   {16, 21},   {17, 20},
    {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},    {23, 6},    {24, 13},   {25, 10},   {26, 8},
    {27, 12},   {28, 9},    {29, 11},   {30, 27},   {31, 24},   {32, 22},   {33, 26},   {34, 23},   {35, 25},
    {36, 28},   {37, 38},   {38, 36},   {39, 40},   {40, 37},   {41, 39},   {42, 43},   {43, 51},   {44, 53},
    {45, 49},   {46, 50},   {47, 52},   {48, 15},   {49, 57},   {50, 41},   {51, 14},   {53, 1},    {54, 126},
    {55, 125},  {56, 42},   {57, 58},   {58, 56},   {59, 29},   {60, 54},   {61, 100},  {62, 97},   {64, 187},
    {65, 83},   {67, 55},   {69, 78},   {71, 69},   {72, 115},  {73, 114},  {74, 113},  {75, 98},   {76, 96},
    {78, 74},   {79, 188},  {80, 189},  {81, 117},  {82, 82},   {83, 79},   {84, 80},   {85, 81},   {86, 75},
    {87, 76},   {88, 77},   {89, 71},   {90, 190},  {91, 72},   {92, 73},   {93, 124},  {94, 89},   {95, 121},
    {96, 63},   {97, 64},   {98, 65},   {99, 61},   {100, 66},  {101, 67},  {103, 87},  {105, 183}, {106, 186},
    {107, 184}, {109, 68},  {111, 88},  {113, 185}, {114, 110}, {115, 102}, {116, 104}, {117, 111}, {118, 62},
    {119, 107}, {120, 60},  {121, 109}, {122, 59},  {123, 105}, {124, 106}, {125, 108}, {126, 103},
}};

constexpr std::uint32_t evdevOffset = 8;  // xkb key codes are evdev codes plus 8

std::string utf8(char32_t c) { return Unicode::encodeUTF8(std::u32string(1, c)); }

// Keys that bindings name by the characters of macOS key events.
std::optional<std::string> keyEventCharacter(xkb_keysym_t sym) {
    // F1 gives U+F704 and F12, eleven further on, U+F70F; this relies on the key symbols F1 to F12
    // being consecutive.
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) return utf8(char32_t(0xF704 + (sym - XKB_KEY_F1)));
    switch (sym) {
    case XKB_KEY_Up: return utf8(0xF700);
    case XKB_KEY_Down: return utf8(0xF701);
    case XKB_KEY_Left: return utf8(0xF702);
    case XKB_KEY_Right: return utf8(0xF703);
    default: return std::nullopt;
    }
}

// An unset variable reads as an empty string, so callers can't tell unset from empty. The null
// check matters because a std::string must not be built from a null pointer.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::optional<std::uint32_t> evdevKeyCode(std::uint16_t virtualKeyCode) {
    // Codes missing from the table, such as 52, give none. Code 0 is a real key here (it maps to
    // 30), so 0 can't serve as a "no key" value for callers.
    for (auto [mac, evdev] : virtualToEvdev)
        if (mac == virtualKeyCode) return evdev;
    return std::nullopt;
}

// Owns one reference to each xkb object. Either pointer may be null on destruction, because
// forLayout drops a half-built Impl when a step fails.
struct KeyCodeTranslator::Impl {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    ~Impl() {
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

KeyCodeTranslator::KeyCodeTranslator(std::unique_ptr<Impl> impl, std::string layoutName)
    : impl_(std::move(impl)), layoutName_(std::move(layoutName)) {}
// Defaulted here rather than in the header because unique_ptr can delete an Impl only where that
// type is complete.
KeyCodeTranslator::~KeyCodeTranslator() = default;

std::shared_ptr<KeyCodeTranslator> KeyCodeTranslator::forLayout(const std::string& layout, const std::string& variant) {
    auto impl = std::make_unique<Impl>();
    impl->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!impl->context) return nullptr;
    xkb_rule_names names{};
    // A null name asks xkbcommon for its default. The fields left null by the initialiser (rules,
    // model, options) are filled in the same way.
    names.layout = layout.empty() ? nullptr : layout.c_str();
    names.variant = variant.empty() ? nullptr : variant.c_str();
    impl->keymap = xkb_keymap_new_from_names(impl->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!impl->keymap) return nullptr;
    // The constructor is private, so make_shared could not call it. The name always has
    // parentheses: "de" without a variant becomes "de()", the same form current() compares
    // against.
    return std::shared_ptr<KeyCodeTranslator>(new KeyCodeTranslator(std::move(impl), layout + "(" + variant + ")"));
}

std::shared_ptr<KeyCodeTranslator> KeyCodeTranslator::current() {
    static std::shared_ptr<KeyCodeTranslator> cached;
    const std::string layout = environment("XKB_DEFAULT_LAYOUT");
    const std::string variant = environment("XKB_DEFAULT_VARIANT");
    const std::string name = layout + "(" + variant + ")";
    // The environment is read again on each call, so a changed layout or variant is noticed here.
    // Callers still holding the previous translator keep it alive through their own shared_ptr.
    if (cached && cached->layoutName() == name) return cached;
    // Empty names let xkbcommon take the rest of XKB_DEFAULT_* and its defaults.
    auto translator = forLayout(layout, variant);
    if (translator) translator->layoutName_ = name;
    // A failure stores null, which the test above never accepts, so the next call tries to compile
    // again.
    cached = translator;
    return cached;
}

std::optional<std::string> KeyCodeTranslator::translateEvdev(std::uint32_t evdevCode, bool shift) const {
    // A fresh state per call means no modifier or pressed key carries over from an earlier lookup.
    // Once it exists, the paths below must run on to the unref at the end; an early return would
    // leak it.
    xkb_state* state = xkb_state_new(impl_->keymap);
    if (!state) return std::nullopt;
    const xkb_keycode_t key = evdevCode + evdevOffset;
    // Keypad keys type their digits and signs whatever the state of Num Lock, as
    // on the keypads stored shortcuts come from: Num Lock is taken as on.
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(impl_->keymap, XKB_MOD_NAME_SHIFT);
    // A keymap may lack a modifier and then reports XKB_MOD_INVALID. Shifting by that value would
    // be undefined, hence the tests before each mask is built.
    const xkb_mod_index_t numLockIndex = xkb_keymap_mod_get_index(impl_->keymap, XKB_MOD_NAME_NUM);
    xkb_mod_mask_t depressed = 0, locked = 0;
    if (shift && shiftIndex != XKB_MOD_INVALID) depressed = xkb_mod_mask_t(1) << shiftIndex;
    if (numLockIndex != XKB_MOD_INVALID) locked = xkb_mod_mask_t(1) << numLockIndex;
    // The masks are depressed, latched and locked modifiers, followed by the same three for the
    // layout. The zeros at the end select the first layout of the keymap.
    xkb_state_update_mask(state, depressed, 0, locked, 0, 0, 0);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key);
    std::optional<std::string> result = keyEventCharacter(sym);
    // Function and arrow keys have no text of their own in xkb, so they are settled by symbol
    // first and the text is read just for the rest.
    if (!result) {
        char buffer[64];
        const int length = xkb_state_key_get_utf8(state, key, buffer, sizeof buffer);
        // The returned length is what the full text needs, without the terminator. A length of 64
        // or more means the buffer holds a truncated text, which is ignored.
        if (length > 0 && std::size_t(length) < sizeof buffer) {
            // A key that types several characters gives its first; control
            // characters (return, tab, escape, delete) name no key.
            std::u32string scalars;
            if (Unicode::decodeUTF8(std::string_view(buffer, std::size_t(length)), scalars) && !scalars.empty() &&
                scalars[0] >= 0x20 && scalars[0] != 0x7F)
                result = utf8(scalars[0]);
        }
    }
    xkb_state_unref(state);
    return result;
}

std::optional<std::string> KeyCodeTranslator::keysymCharacters(std::uint32_t keysym, bool lowercase) {
    // With lowercase set, the symbol for "A" is read as the one for "a"; symbols without a
    // lower-case form stay as they are.
    const xkb_keysym_t sym = lowercase ? xkb_keysym_to_lower(keysym) : keysym;
    if (auto named = keyEventCharacter(sym)) return named;
    // Gives 0 for a symbol with no Unicode character, which the range test below turns into none.
    const char32_t c = xkb_keysym_to_utf32(sym);
    // Control characters (return, tab, escape, delete) and dead keys name no key.
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    return utf8(c);
}

std::optional<std::string> KeyCodeTranslator::translate(std::uint16_t keyCode) const {
    auto evdev = evdevKeyCode(keyCode);
    if (!evdev) return std::nullopt;
    // Shift stays off. On a US layout, code 0 becomes evdev 30, then xkb key 38, and gives "a".
    return translateEvdev(*evdev);
}

}  // namespace TeskRemoteControl
