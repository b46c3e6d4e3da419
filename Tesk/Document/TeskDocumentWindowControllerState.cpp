/*
 * Converts a document window's state to keyed-archive fields and back. Encoding stores the frame
 * as text and the two other values as numbers. Decoding starts from a default state, parses the
 * frame text with a small front-consuming scanner and copies in each value that passes its check,
 * so a rejected value leaves the zero already there. The extent limit applies on decoding alone:
 * encoding writes whatever the state holds.
 */
#include "Tesk/Document/TeskDocumentWindowControllerState.h"

#include <charconv>
#include <cmath>

using Platform::ArchiveClass;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;

namespace {

std::string number(double value) {
    // The shortest round-trip text of a double takes at most 24 characters, so 64 always suffice
    // and the error code needs no check.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Consumes a view from the front without copying, so the scanned text must outlive the scanner.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    void skipSpaces() {
        while (!text_.empty() && (text_.front() == ' ' || text_.front() == '\t' || text_.front() == '\n')) text_.remove_prefix(1);
    }
    bool literal(char c) {
        skipSpaces();
        if (text_.empty() || text_.front() != c) return false;
        text_.remove_prefix(1);
        return true;
    }
    std::optional<double> number() {
        skipSpaces();
        double value = 0;
        auto result = std::from_chars(text_.data(), text_.data() + text_.size(), value);
        // from_chars also accepts "inf" and "nan", which is why success alone is not enough.
        // Nothing but leading spaces has been consumed when this fails.
        if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        text_.remove_prefix(std::size_t(result.ptr - text_.data()));
        return value;
    }
    bool atEnd() {
        skipSpaces();
        return text_.empty();
    }

private:
    std::string_view text_;
};

// A failure can leave the scanner part-way through the pair. Callers give up at once, so nothing
// is rewound.
std::optional<std::pair<double, double>> pair(Scanner& scanner) {
    if (!scanner.literal('{')) return std::nullopt;
    auto first = scanner.number();
    if (!first || !scanner.literal(',')) return std::nullopt;
    auto second = scanner.number();
    if (!second || !scanner.literal('}')) return std::nullopt;
    return std::pair{*first, *second};
}

bool withinLimits(const TeskRect& rect) {
    constexpr double limit = TeskDocumentWindowControllerState::kMaximumWindowExtent;
    // The origin may be negative, a size may not: x = -1.0e6 passes, width = -1 fails. Both limits
    // are inclusive.
    return std::abs(rect.x) <= limit && std::abs(rect.y) <= limit && rect.width >= 0 && rect.width <= limit &&
           rect.height >= 0 && rect.height <= limit;
}

}  // namespace

std::string TeskStringFromRect(const TeskRect& rect) {
    return "{{" + number(rect.x) + ", " + number(rect.y) + "}, {" + number(rect.width) + ", " + number(rect.height) + "}}";
}

std::optional<TeskRect> TeskRectFromString(std::string_view text) {
    Scanner scanner(text);
    if (!scanner.literal('{')) return std::nullopt;
    auto origin = pair(scanner);
    if (!origin || !scanner.literal(',')) return std::nullopt;
    auto size = pair(scanner);
    // Text after the last brace rejects the whole rectangle: "{{1, 2}, {3, 4}} 5" gives none.
    if (!size || !scanner.literal('}') || !scanner.atEnd()) return std::nullopt;
    return TeskRect{origin->first, origin->second, size->first, size->second};
}

const ArchiveClass& TeskDocumentWindowControllerState::archiveClass() {
    static const auto& cls =
        ArchiveClass::registerClass<TeskDocumentWindowControllerState>("TeskDocumentWindowControllerState");
    return cls;
}

void TeskDocumentWindowControllerState::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeString(TeskStringFromRect(frame_), "documentWindowFrame");
    coder.encodeDouble(spectrogramVerticalPosition_, "spectrogramVerticalPosition");
    coder.encodeInt64(visibleStartFrame_, "visibleStartFrame");
}

std::shared_ptr<TeskDocumentWindowControllerState> TeskDocumentWindowControllerState::initWithCoder(
    KeyedUnarchiver& coder) {
    auto state = std::make_shared<TeskDocumentWindowControllerState>();
    if (auto text = coder.decodeAllowingFailure([&] { return coder.decodeStringForKey("documentWindowFrame"); })) {
        // The frame is taken whole or not at all: "{{10, 10}, {-5, 20}}" parses but leaves all
        // four numbers at 0.
        if (auto rect = TeskRectFromString(*text); rect && withinLimits(*rect)) state->frame_ = *rect;
    }
    if (auto position =
            coder.decodeAllowingFailure([&] { return coder.decodeDoubleForKey("spectrogramVerticalPosition"); })) {
        if (std::isfinite(*position)) state->spectrogramVerticalPosition_ = *position;
    }
    if (auto frame = coder.decodeAllowingFailure([&] { return coder.decodeInt64ForKey("visibleStartFrame"); })) {
        if (*frame >= 0) state->visibleStartFrame_ = *frame;
    }
    // A value that fails its check costs just its own field, but an error the coder still reports
    // here discards the whole state.
    if (coder.error()) return nullptr;
    return state;
}
