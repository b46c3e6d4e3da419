/*
 * Converts tag bytes in UTF-8, Latin-1 or UTF-16 to UTF-8, putting U+FFFD where the input does not
 * decode. Each decoder walks its input once from the front and goes on after a bad sequence, so
 * damage in one place does not lose the text behind it. NULs pass through the decoders as
 * characters; trimming them is a separate step for the caller.
 */
#include "TeskAudio/SongTags/internal/TagText.h"

#include "Platform/UTF8.h"

namespace TeskAudio::internal {

namespace {

constexpr char32_t replacement = 0xFFFD;

}  // namespace

std::string textFromUTF8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            out += char(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t c = 0;
        // The smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        }
        // Length stays 0 for a stray continuation byte or a lead of F8 and above.
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                valid = false;
            } else {
                c = (c << 6) | (bytes[i + k] & 0x3F);
            }
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        if (!valid) {
            Platform::appendUTF8(out, replacement);
            // Only the lead is skipped, so the bytes after it are tried afresh: E2 82 41 gives two
            // U+FFFD and then “A”.
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
        i += length;
    }
    return out;
}

std::string textFromLatin1(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 values equal their code points, so E9 becomes C3 A9.
    for (const std::uint8_t b : bytes) Platform::appendUTF8(out, b);
    return out;
}

std::string textFromUTF16(std::span<const std::uint8_t> bytes, bool bigEndianWithoutMark) {
    bool bigEndian = bigEndianWithoutMark;
    std::size_t i = 0;
    if (bytes.size() >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            bigEndian = false, i = 2;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            bigEndian = true, i = 2;
        }
    }
    auto unitAt = [&](std::size_t at) -> char32_t {
        return bigEndian ? char32_t(bytes[at] << 8 | bytes[at + 1]) : char32_t(bytes[at + 1] << 8 | bytes[at]);
    };
    std::string out;
    out.reserve(bytes.size());
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step below passes
                // the low half.
                Platform::appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner is replaced alone; the unit after it is still read on
        // its own.
        Platform::appendUTF8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? replacement : unit);
    }
    // An odd byte at the end is half a character.
    if (i < bytes.size()) Platform::appendUTF8(out, replacement);
    return out;
}

std::string trimmingNULs(std::string text) {
    const auto first = text.find_first_not_of('\0');
    // Empty or all-NUL text ends here, since substr would throw on npos. NULs between other
    // characters stay.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of('\0');
    return text.substr(first, last - first + 1);
}

}  // namespace TeskAudio::internal
