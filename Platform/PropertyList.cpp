/*
 * Converts property lists between PropertyList values and their binary or XML bytes. Reading looks
 * at the leading bytes: binary data is decoded here by following object references from the top
 * object, while XML is parsed by libplist and its node tree is then copied into values. Both paths
 * count values and nesting against the caller's limits. Writing binary first flattens the tree
 * into a numbered object list, then lays out objects, offset table and trailer; writing XML builds
 * a libplist tree first. The file functions wrap these conversions and put the file name into the
 * error.
 */
#include "Platform/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include <plist/plist.h>

#include "Platform/FileSystem.h"
#include "Platform/UTF8.h"

namespace Platform {

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double ReferenceDateOffset = 978307200.0;

// The outer error carries a general text for the user, and the specific reason travels in the
// nested error. propertyListWithContentsOfFile() replaces only the outer text, so the reason
// survives.
Error readError(std::string message) {
    return Error(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::ReadCorrupt),
                 "The data couldn't be read because it isn't in the correct format.", {},
                 std::make_shared<Error>(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::ReadCorrupt),
                                         std::move(message)));
}

// Has its own code so that a caller can tell data refused for its size or depth from data that is
// damaged.
Error limitError(std::string message) {
    return Error(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::LimitExceeded),
                 "The data couldn't be read because it is too large or too deeply nested.", {},
                 std::make_shared<Error>(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::LimitExceeded),
                                         std::move(message)));
}

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string toUTF16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Starts as a replacement of length one, so a failed check below emits U+FFFD and resumes
        // at the very next byte. A cut-off E2 82 at the end therefore gives two replacements.
        std::uint32_t c = 0xFFFD;
        std::size_t length = 1;
        if (byte < 0x80) {
            c = byte;
        } else {
            // Number of continuation bytes the lead byte asks for. Stray continuation bytes, C0
            // and C1 (only overlong forms) and F5 upwards (beyond U+10FFFF) get 0 and stay
            // replacements.
            int extra = byte >= 0xC2 && byte < 0xE0 ? 1 : byte >= 0xE0 && byte < 0xF0 ? 2 : byte >= 0xF0 && byte < 0xF5 ? 3 : 0;
            if (extra > 0 && i + std::size_t(extra) < text.size()) {
                // The mask keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or
                // 3 extra bytes. E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
                std::uint32_t value = byte & (0x3F >> extra);
                bool ok = true;
                for (int k = 1; ok && k <= extra; ++k) {
                    auto next = static_cast<unsigned char>(text[i + k]);
                    ok = (next & 0xC0) == 0x80;
                    value = (value << 6) | (next & 0x3F);
                }
                // Smallest value that needs this many bytes. It refuses overlong forms: E0 80 80
                // decodes to 0, below 0x800. Encoded surrogates are refused by the next test.
                std::uint32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
                if (ok && value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                    c = value;
                    length = std::size_t(extra) + 1;
                }
            }
        }
        if (c >= 0x10000) {
            // Splits the value into a surrogate pair. U+1F600 leaves 0xF600, whose upper ten bits
            // give D83D and lower ten bits DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += length;
    }
    return out;
}

// Malformed UTF-8 becomes U+FFFD, so that every string read is valid text.
std::string validUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Going through UTF-16 and back leaves the decision of what is malformed to one decoder.
    std::u16string wide = toUTF16(text);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t c = wide[i];
        // toUTF16() emits a high surrogate only as the first half of a pair, so the unit after it
        // can be taken as the low half unchecked.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        appendUTF8(out, c);
    }
    return out;
}

// Decides between the one-byte and the two-byte string form when writing. An empty string counts
// as ASCII.
bool isASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// ---- binary reading ----

class BinaryReader {
public:
    // Objects shared by reference are copied for every reference, so a small
    // file could expand without bound; a real file stays near its own size.
    BinaryReader(std::span<const std::uint8_t> data, const PropertyListReadLimits& limits)
        : data_(data),
          limits_(limits),
          maxNodes_(std::min<std::uint64_t>(limits.maxObjects, 4 * std::uint64_t(data.size()) + 1024)),
          maxPayload_(std::min<std::uint64_t>(limits.maxDataSize, 256 * std::uint64_t(data.size()) + (16u << 20))) {}

    // Validates the trailer, loads the whole offset table, then decodes recursively from the top
    // object. The order matters: readObject() indexes the data through offsets_ and relies on each
    // entry having been checked here.
    Result<PropertyList> read() {
        // Eight header bytes plus the 32-byte trailer are the least that makes the trailer pointer
        // valid. Seven characters are compared, which leaves the last version digit open.
        if (data_.size() < 8 + 32 || std::memcmp(data_.data(), "bplist0", 7) != 0)
            return readError("not a binary property list");
        const std::uint8_t* trailer = data_.data() + data_.size() - 32;
        // Bytes 6 and 7 of the trailer give the widths of a table entry and of an object
        // reference. Three 8-byte numbers follow: object count, top object and table position.
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        std::uint64_t objectCount = bigEndian(trailer + 8, 8);
        std::uint64_t top = bigEndian(trailer + 16, 8);
        std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
        // Widths of 1 to 8 fit a 64-bit result in bigEndian() and keep the divisions by them away
        // from zero.
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
            return readError("bad integer sizes in the trailer");
        if (objectCount == 0 || top >= objectCount) return readError("bad object count or top object");
        // Checked before offsets_ is sized, so that a count claimed by the file cannot ask for
        // more entries than the limit.
        if (objectCount > limits_.maxObjects) return limitError("too many objects");
        std::uint64_t tableEnd = data_.size() - 32;
        // The division replaces count times width, which could overflow. The test against tableEnd
        // has to come first, or the subtraction would wrap.
        if (tableOffset < 8 || tableOffset > tableEnd || (tableEnd - tableOffset) / offsetSize_ < objectCount)
            return readError("offset table outside the data");
        offsets_.resize(objectCount);
        for (std::uint64_t i = 0; i < objectCount; ++i) {
            std::uint64_t offset = bigEndian(data_.data() + tableOffset + i * offsetSize_, offsetSize_);
            // Objects must start after the header and before the table, so the marker byte read by
            // readObject() lies inside the data.
            if (offset < 8 || offset >= tableOffset) return readError("object offset outside the data");
            offsets_[i] = offset;
            // Payloads have to end where the offset table starts, not merely within the file;
            // available() measures against this position.
            objectsEnd_ = tableOffset;
        }
        inProgress_.assign(objectCount, false);
        PropertyList result;
        if (auto status = readObject(top, 0, result); !status) return status.error();
        return result;
    }

private:
    static std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }

    bool available(std::uint64_t position, std::uint64_t count) const {
        // Compares by subtraction, because position + count could overflow with a count taken from
        // the file.
        return position <= objectsEnd_ && objectsEnd_ - position >= count;
    }

    // The count that follows a marker whose low nibble is 0xF.
    Status readCount(std::uint8_t marker, std::uint64_t& position, std::uint64_t& count) {
        // Counts up to 14 sit in the marker itself. A nibble of 15 means an integer object
        // follows: 5F 10 14 is a string of 20 characters. The position is then moved past that
        // integer to the payload.
        count = marker & 0x0F;
        if (count != 0x0F) return {};
        if (!available(position, 1)) return readError("truncated count");
        std::uint8_t intMarker = data_[position];
        // Only integer markers 0x10 to 0x13 are accepted, for counts of 1, 2, 4 or 8 bytes.
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return readError("bad count");
        std::size_t bytes = std::size_t(1) << (intMarker & 0x0F);
        if (!available(position + 1, bytes)) return readError("truncated count");
        count = bigEndian(&data_[position + 1], bytes);
        position += 1 + bytes;
        return {};
    }

    // Runs for every decoded occurrence, so an object referenced ten times is charged ten times.
    // Callers charge before they copy the payload, which stops an expanding file before the memory
    // is taken.
    Status charge(std::uint64_t bytes) {
        ++nodes_;
        payloadBytes_ += bytes;
        if (nodes_ > maxNodes_) return limitError("too many values");
        if (payloadBytes_ > maxPayload_) return limitError("too much data");
        return {};
    }

    // Decodes one object and, for containers, everything below it. Each case checks the payload's
    // bounds, charges for it and only then builds the value. On failure the returned status holds
    // the error and out is left as it was.
    Status readObject(std::uint64_t index, std::size_t depth, PropertyList& out) {
        if (index >= offsets_.size()) return readError("object reference out of range");
        // The top object has depth 0 and each container adds one, which also bounds this
        // function's recursion.
        if (depth > limits_.maxDepth) return limitError("nested too deeply");
        // The flag is set only for containers being decoded on the current path. Two siblings may
        // refer to the same array, but an array that reaches itself is refused instead of
        // recursing endlessly.
        if (inProgress_[index]) return readError("an object contains itself");
        std::uint64_t position = offsets_[index];
        std::uint8_t marker = data_[position++];
        std::uint8_t low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                if (auto s = charge(0); !s) return s;
                out = PropertyList(marker == 0x09);
                return {};
            }
            return readError("unsupported null or fill object");
        case 0x1: {
            if (low > 4) return readError("bad integer size");
            std::size_t bytes = std::size_t(1) << low;
            if (!available(position, bytes)) return readError("truncated integer");
            if (auto s = charge(0); !s) return s;
            if (bytes == 16) {
                std::uint64_t high = bigEndian(&data_[position], 8);
                std::uint64_t lowPart = bigEndian(&data_[position + 8], 8);
                // A 16-byte integer is accepted if it fits 64 bits. A zero upper half gives an
                // unsigned value; an upper half of all ones with the top bit of the lower half set
                // is a sign-extended negative, such as -1.
                if (high == 0) out = PropertyList(lowPart);
                else if (high == ~std::uint64_t(0) && (lowPart >> 63)) out = PropertyList(std::int64_t(lowPart));
                else return readError("integer beyond 64 bits");
            } else {
                // Shorter forms are taken as unsigned: a single byte FF reads as 255, while eight
                // bytes FF read as -1.
                std::uint64_t value = bigEndian(&data_[position], bytes);
                // Only the 8-byte form is signed.
                out = PropertyList(bytes == 8 ? PropertyList(std::int64_t(value)) : PropertyList(value));
            }
            return {};
        }
        case 0x2: {
            if (low != 2 && low != 3) return readError("bad real size");
            std::size_t bytes = std::size_t(1) << low;
            if (!available(position, bytes)) return readError("truncated real");
            if (auto s = charge(0); !s) return s;
            // Assembling the bytes into an integer first yields the host's byte order; the copy
            // below then reinterprets the bits as a floating-point number.
            std::uint64_t bits = bigEndian(&data_[position], bytes);
            if (bytes == 4) {
                float f;
                auto b32 = static_cast<std::uint32_t>(bits);
                std::memcpy(&f, &b32, 4);
                out = PropertyList(double(f));
            } else {
                double d;
                std::memcpy(&d, &bits, 8);
                out = PropertyList(d);
            }
            return {};
        }
        case 0x3: {
            if (marker != 0x33 || !available(position, 8)) return readError("bad date");
            if (auto s = charge(0); !s) return s;
            std::uint64_t bits = bigEndian(&data_[position], 8);
            double seconds;
            std::memcpy(&seconds, &bits, 8);
            // Refused here because dateWithTimeIntervalSinceReferenceDate() would quietly turn NaN
            // into 0 and clamp larger values, giving a damaged file a plausible date.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return readError("date out of range");
            out = PropertyList(PropertyList::dateWithTimeIntervalSinceReferenceDate(seconds));
            return {};
        }
        case 0x4: {
            std::uint64_t count;
            if (auto s = readCount(marker, position, count); !s) return s;
            // Once this passes, the count is no larger than the file itself, so the copy below
            // stays in bounds.
            if (!available(position, count)) return readError("truncated data");
            if (auto s = charge(count); !s) return s;
            out = PropertyList(PropertyList::Data(data_.begin() + position, data_.begin() + position + count));
            return {};
        }
        case 0x5: {
            std::uint64_t count;
            if (auto s = readCount(marker, position, count); !s) return s;
            if (!available(position, count)) return readError("truncated string");
            if (auto s = charge(count); !s) return s;
            std::string text;
            text.reserve(count);
            // Single-byte strings are ASCII; anything above is taken as Latin-1.
            for (std::uint64_t i = 0; i < count; ++i) appendUTF8(text, data_[position + i]);
            out = PropertyList(std::move(text));
            return {};
        }
        case 0x6: {
            std::uint64_t count;
            if (auto s = readCount(marker, position, count); !s) return s;
            // The first test keeps count * 2 from overflowing. The count is in UTF-16 units of two
            // bytes, not in characters.
            if (count > objectsEnd_ / 2 || !available(position, count * 2)) return readError("truncated string");
            if (auto s = charge(count * 2); !s) return s;
            std::string text;
            text.reserve(count * 2);
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint32_t c = std::uint32_t(bigEndian(&data_[position + 2 * i], 2));
                // Joins a high surrogate with the low one that follows and skips the second unit.
                // A half without its partner falls through and becomes U+FFFD, so the resulting
                // text is valid UTF-8.
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
                    std::uint32_t next = std::uint32_t(bigEndian(&data_[position + 2 * i + 2], 2));
                    if (next >= 0xDC00 && next < 0xE000) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                        ++i;
                    }
                }
                if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
                appendUTF8(text, c);
            }
            out = PropertyList(std::move(text));
            return {};
        }
        case 0x8: {
            // The low nibble holds the length minus one: marker 0x81 is followed by two bytes.
            std::size_t bytes = std::size_t(low) + 1;
            if (bytes > 8 || !available(position, bytes)) return readError("bad UID");
            if (auto s = charge(0); !s) return s;
            out = PropertyList(PropertyList::UID{bigEndian(&data_[position], bytes)});
            return {};
        }
        case 0xA:
        case 0xD: {
            bool isDictionary = (marker >> 4) == 0xD;
            std::uint64_t count;
            if (auto s = readCount(marker, position, count); !s) return s;
            // A dictionary stores all key references first, then all value references in the same
            // order. With three entries, the value of key 0 is reference 3.
            std::uint64_t references = isDictionary ? 2 : 1;
            // Dividing the available space first makes sure the product in the next test cannot
            // overflow.
            if (count > objectsEnd_ / referenceSize_ / references ||
                !available(position, count * references * referenceSize_))
                return readError("truncated container");
            if (auto s = charge(0); !s) return s;
            // Must be set before any child is read, since a child may refer back to this object.
            inProgress_[index] = true;
            auto reference = [&](std::uint64_t i) { return bigEndian(&data_[position + i * referenceSize_], referenceSize_); };
            Status status;
            if (isDictionary) {
                PropertyList::Dictionary dictionary;
                for (std::uint64_t i = 0; i < count && status; ++i) {
                    PropertyList key;
                    status = readObject(reference(i), depth + 1, key);
                    if (!status) break;
                    if (!key.isString()) {
                        status = readError("dictionary key is not a string");
                        break;
                    }
                    PropertyList value;
                    status = readObject(reference(count + i), depth + 1, value);
                    // When a key occurs twice, the later value replaces the earlier one.
                    if (status) dictionary.insert_or_assign(*key.stringValue(), std::move(value));
                }
                if (status) out = PropertyList(std::move(dictionary));
            } else {
                PropertyList::Array array;
                // The count is still only a claim of the file, so the reservation is capped; a
                // longer array grows as its elements are really decoded.
                array.reserve(std::min<std::uint64_t>(count, 1024));
                for (std::uint64_t i = 0; i < count && status; ++i) {
                    PropertyList value;
                    status = readObject(reference(i), depth + 1, value);
                    if (status) array.push_back(std::move(value));
                }
                if (status) out = PropertyList(std::move(array));
            }
            // Cleared on failure too, which is why the loops leave by break and not by return.
            // Without this, a second reference to the same container would look like a cycle.
            inProgress_[index] = false;
            return status;
        }
        default:
            return readError("unsupported object type");
        }
    }

    std::span<const std::uint8_t> data_;
    // Held by reference, so the limits must outlive the reader.
    const PropertyListReadLimits& limits_;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    // End of the area that holds objects, which is the start of the offset table. It stays 0 until
    // read() has found the table.
    std::uint64_t objectsEnd_ = 0;
    std::vector<std::uint64_t> offsets_;
    // One flag per object, set while that container's children are being read.
    std::vector<bool> inProgress_;
    std::uint64_t maxNodes_;
    std::uint64_t maxPayload_;
    std::uint64_t nodes_ = 0;
    std::uint64_t payloadBytes_ = 0;
};

// ---- binary writing ----

class BinaryWriter {
public:
    // The tree is flattened before any byte is written, because the width of a reference depends
    // on the final number of objects. A writer serves one call: the object list is kept and not
    // reset.
    std::vector<std::uint8_t> write(const PropertyList& root) {
        add(root);
        std::size_t referenceSize = bytesFor(objects_.size());
        std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const auto& object : objects_) {
            // The offset is noted before the object's bytes are appended, so it points at the
            // marker.
            offsets.push_back(out.size());
            out.insert(out.end(), object.bytes.begin(), object.bytes.end());
            for (std::uint64_t child : object.references) putBigEndian(out, child, referenceSize);
        }
        std::uint64_t tableOffset = out.size();
        // The table lies behind all objects, so a width that holds its position also holds every
        // object offset.
        std::size_t offsetSize = bytesFor(tableOffset);
        for (std::uint64_t offset : offsets) putBigEndian(out, offset, offsetSize);
        // Six zero bytes, the two widths and three 8-byte numbers make up the 32-byte trailer that
        // read() expects.
        out.insert(out.end(), 6, 0);
        out.push_back(std::uint8_t(offsetSize));
        out.push_back(std::uint8_t(referenceSize));
        putBigEndian(out, objects_.size(), 8);
        // The top object is number 0, because add() gives the root its number before any of its
        // children.
        putBigEndian(out, 0, 8);
        putBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // One entry of the flattened list. References stay as numbers until write() knows how wide to
    // store them.
    struct Object {
        std::string bytes;  // marker and payload; references follow
        std::vector<std::uint64_t> references;
    };

    // Picks the narrowest of the widths 1, 2, 4 and 8, since integer markers can express only
    // powers of two. 300 takes 2 bytes and 70000 takes 4.
    static std::size_t bytesFor(std::uint64_t value) {
        if (value <= 0xFF) return 1;
        if (value <= 0xFFFF) return 2;
        if (value <= 0xFFFFFFFFu) return 4;
        return 8;
    }

    static void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes) {
        // Counts down from the most significant byte. The test happens before the decrement, so
        // the unsigned index ends properly at zero.
        for (std::size_t i = bytes; i-- > 0;) out.push_back(std::uint8_t(value >> (8 * i)));
    }
    static void putBigEndian(std::string& out, std::uint64_t value, std::size_t bytes) {
        for (std::size_t i = bytes; i-- > 0;) out.push_back(char(std::uint8_t(value >> (8 * i))));
    }

    static void putMarker(std::string& out, std::uint8_t type, std::uint64_t count) {
        // The nibble value 15 is reserved to announce a separate count, so 15 itself already needs
        // the long form. A string of 20 ASCII characters starts with 5F 10 14, the form
        // readCount() takes apart.
        if (count < 15) {
            out.push_back(char(type << 4 | count));
            return;
        }
        out.push_back(char(type << 4 | 0x0F));
        std::size_t bytes = bytesFor(count);
        out.push_back(char(0x10 | (bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3)));
        putBigEndian(out, count, bytes);
    }

    static std::string scalarBytes(const PropertyList& value) {
        std::string out;
        switch (value.type()) {
        case PropertyList::Type::Boolean:
            out.push_back(char(*value.boolValue() ? 0x09 : 0x08));
            break;
        case PropertyList::Type::Integer:
            if (auto i = value.int64Value()) {
                // Negative numbers take the full 8 bytes, because shorter forms are read back as
                // unsigned.
                if (*i < 0) {
                    out.push_back(char(0x13));
                    putBigEndian(out, std::uint64_t(*i), 8);
                } else {
                    // Non-negative values use the narrowest width: 200 becomes 10 C8 and 300
                    // becomes 11 01 2C.
                    std::size_t bytes = bytesFor(std::uint64_t(*i));
                    out.push_back(char(0x10 | (bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3)));
                    putBigEndian(out, std::uint64_t(*i), bytes);
                }
            } else {
                // Beyond the signed range the 8-byte form would read back as negative. The 16-byte
                // form with a zero upper half keeps the value positive.
                out.push_back(char(0x14));
                putBigEndian(out, 0, 8);
                putBigEndian(out, *value.uint64Value(), 8);
            }
            break;
        case PropertyList::Type::Real: {
            double d = *value.realValue();
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            out.push_back(char(0x23));
            putBigEndian(out, bits, 8);
            break;
        }
        case PropertyList::Type::Date: {
            double d = PropertyList::timeIntervalSinceReferenceDate(*value.dateValue());
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            out.push_back(char(0x33));
            putBigEndian(out, bits, 8);
            break;
        }
        case PropertyList::Type::Data: {
            const auto& data = *value.dataValue();
            putMarker(out, 0x4, data.size());
            out.append(reinterpret_cast<const char*>(data.data()), data.size());
            break;
        }
        case PropertyList::Type::String: {
            const std::string& text = *value.stringValue();
            // Pure ASCII takes one byte per character. Other text is written as UTF-16, where the
            // count is in code units, so a character above U+FFFF counts as two.
            if (isASCII(text)) {
                putMarker(out, 0x5, text.size());
                out += text;
            } else {
                std::u16string wide = toUTF16(text);
                putMarker(out, 0x6, wide.size());
                for (char16_t c : wide) putBigEndian(out, c, 2);
            }
            break;
        }
        case PropertyList::Type::UID: {
            std::uint64_t uid = value.uidValue()->value;
            std::size_t bytes = bytesFor(uid);
            // Stores the length minus one in the low nibble, the inverse of what readObject() does
            // for this type.
            out.push_back(char(0x80 | (bytes - 1)));
            putBigEndian(out, uid, bytes);
            break;
        }
        // Arrays and dictionaries do not get here, since add() handles them before it asks for
        // scalar bytes.
        default:
            break;
        }
        return out;
    }

    std::uint64_t addScalar(std::string bytes) {
        // Equal scalars share one object. The encoded bytes serve as the key, and as they include
        // the marker, the integer 1 and the boolean true stay distinct. The map receives a copy of
        // the bytes, which leaves the original free to be moved into the list.
        auto [it, inserted] = scalars_.try_emplace(bytes, objects_.size());
        if (inserted) objects_.push_back(Object{std::move(bytes), {}});
        return it->second;
    }

    std::uint64_t add(const PropertyList& value) {
        if (const auto* array = value.arrayValue()) {
            std::uint64_t index = objects_.size();
            // Reserves the container's place before its children are added, so that a parent is
            // numbered ahead of them and the root gets number 0.
            objects_.emplace_back();
            std::string marker;
            putMarker(marker, 0xA, array->size());
            std::vector<std::uint64_t> references;
            references.reserve(array->size());
            for (const auto& element : *array) references.push_back(add(element));
            // The slot is looked up again by index. Adding children grows objects_ and may move
            // its storage, so a reference taken before the loop could dangle.
            objects_[index].bytes = std::move(marker);
            objects_[index].references = std::move(references);
            return index;
        }
        if (const auto* dictionary = value.dictionaryValue()) {
            std::uint64_t index = objects_.size();
            objects_.emplace_back();
            std::string marker;
            putMarker(marker, 0xD, dictionary->size());
            std::vector<std::uint64_t> keys;
            std::vector<std::uint64_t> values;
            for (const auto& [key, element] : *dictionary) {
                // Keys go through the same sharing as other strings: a key used by many
                // dictionaries is stored once.
                keys.push_back(addScalar(scalarBytes(PropertyList(key))));
                values.push_back(add(element));
            }
            // Puts the references in the order readObject() expects, all keys and then all values,
            // with matching positions.
            keys.insert(keys.end(), values.begin(), values.end());
            objects_[index].bytes = std::move(marker);
            objects_[index].references = std::move(keys);
            return index;
        }
        return addScalar(scalarBytes(value));
    }

    std::vector<Object> objects_;
    // Maps the encoded bytes of a scalar to its number in objects_.
    std::unordered_map<std::string, std::uint64_t> scalars_;
};

// ---- XML through libplist ----

struct PlistDeleter {
    // Freeing the root frees the whole tree, so a PlistPtr may hold only a node that has no
    // parent.
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The parser recurses once per level, so the nesting is checked on the text first.
bool xmlNestingWithin(std::span<const std::uint8_t> data, std::size_t maxDepth) {
    // Follows the depth by scanning tags, without recursion. With a maximum of 2, the third nested
    // opening tag makes the check fail.
    std::size_t depth = 0;
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        std::size_t end = text.find('>', i);
        if (end == std::string_view::npos) break;
        std::string_view tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        bool closing = !tag.empty() && tag.front() == '/';
        if (closing) tag.remove_prefix(1);
        bool selfClosing = !tag.empty() && tag.back() == '/';
        // Only containers add depth. Comparing by prefix lets a tag with attributes match as well,
        // and the slash of a closing tag has been removed by now.
        if (!(tag.starts_with("array") || tag.starts_with("dict"))) continue;
        // A tag such as <array/> opens and closes at once, so it leaves the depth alone.
        if (selfClosing) continue;
        if (closing) {
            // A closing tag without an opening one is ignored; the unsigned depth would otherwise
            // wrap to a huge value.
            if (depth > 0) --depth;
        } else if (++depth > maxDepth) {
            return false;
        }
    }
    return true;
}

Status fromPlist(plist_t node, std::size_t depth, const PropertyListReadLimits& limits, std::size_t& nodes,
                 PropertyList& out) {
    // Copies the libplist node into a value and recurses for containers. The node stays owned by
    // its tree. The nodes counter is shared by the whole recursion, so it limits the total and not
    // just one branch.
    if (depth > limits.maxDepth) return limitError("nested too deeply");
    if (++nodes > limits.maxObjects) return limitError("too many values");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = PropertyList(b != 0);
        return {};
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The library keeps no sign: values are read back as signed 64-bit.
        out = PropertyList(std::int64_t(v));
        return {};
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = PropertyList(d);
        return {};
    }
    case PLIST_STRING: {
        // By pointer and length: the copying getter asserts on embedded NULs.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        out = PropertyList(validUTF8(std::string_view(text ? text : "", text ? length : 0)));
        return {};
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        out = PropertyList(bytes ? PropertyList::Data(bytes, bytes + length) : PropertyList::Data{});
        return {};
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Seconds and microseconds are relative to 2001, matching what toPlist() writes. They are
        // joined into one number: 10 and 250000 give 10.25.
        out = PropertyList(PropertyList::dateWithTimeIntervalSinceReferenceDate(double(sec) + double(usec) / 1e6));
        return {};
    }
    case PLIST_UID: {
        std::uint64_t v = 0;
        plist_get_uid_val(node, &v);
        out = PropertyList(PropertyList::UID{v});
        return {};
    }
    case PLIST_ARRAY: {
        PropertyList::Array array;
        std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i) {
            PropertyList element;
            // An early return leaks nothing here, as the item belongs to the tree that the caller
            // releases.
            if (auto s = fromPlist(plist_array_get_item(node, i), depth + 1, limits, nodes, element); !s) return s;
            array.push_back(std::move(element));
        }
        out = PropertyList(std::move(array));
        return {};
    }
    case PLIST_DICT: {
        PropertyList::Dictionary dictionary;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        Status status;
        // Ends when the iterator delivers no value or a child fails. A failure leaves through the
        // loop condition, so the iterator is still freed below.
        while (status) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            PropertyList element;
            status = fromPlist(value, depth + 1, limits, nodes, element);
            // Keys are repaired like other text. If two keys become equal that way, the later
            // entry wins.
            if (status) dictionary.insert_or_assign(validUTF8(key ? key : ""), std::move(element));
            // The library allocates a key string for each item, and the caller has to free it
            // whether or not the value was read.
            free(key);
        }
        free(it);
        if (status) out = PropertyList(std::move(dictionary));
        return status;
    }
    default:
        return readError("unsupported value");
    }
}

// libplist keeps integers without their sign and writes them to XML as signed.
bool hasUnsignedAboveSignedRange(const PropertyList& value) {
    // An integer without a signed value is one above the signed maximum, because the constructor
    // stores smaller ones as signed.
    if (value.isInteger()) return !value.int64Value();
    if (const auto* array = value.arrayValue()) {
        for (const auto& element : *array)
            if (hasUnsignedAboveSignedRange(element)) return true;
    }
    if (const auto* dictionary = value.dictionaryValue()) {
        for (const auto& [key, element] : *dictionary)
            if (hasUnsignedAboveSignedRange(element)) return true;
    }
    return false;
}

// Builds a new tree that the caller owns. Appending or setting an item hands the child to its
// container, so only the root has to be freed.
plist_t toPlist(const PropertyList& value) {
    switch (value.type()) {
    case PropertyList::Type::Boolean:
        return plist_new_bool(*value.boolValue());
    case PropertyList::Type::Integer:
        // The cast keeps the bit pattern of a negative number, and fromPlist() casts it back: -1
        // travels as all ones.
        if (auto i = value.int64Value()) return plist_new_uint(std::uint64_t(*i));
        return plist_new_uint(*value.uint64Value());
    case PropertyList::Type::Real:
        return plist_new_real(*value.realValue());
    case PropertyList::Type::String:
        return plist_new_string(value.stringValue()->c_str());
    case PropertyList::Type::Data: {
        const auto& data = *value.dataValue();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case PropertyList::Type::Date: {
        double seconds = PropertyList::timeIntervalSinceReferenceDate(*value.dateValue());
        // Rounding down keeps the microseconds from being negative for dates before 2001: -1.25
        // becomes -2 seconds and 750000 microseconds.
        double whole = std::floor(seconds);
        return plist_new_date(std::int32_t(whole), std::int32_t(std::lround((seconds - whole) * 1e6)));
    }
    case PropertyList::Type::UID:
        return plist_new_uid(value.uidValue()->value);
    case PropertyList::Type::Array: {
        plist_t array = plist_new_array();
        for (const auto& element : *value.arrayValue()) plist_array_append_item(array, toPlist(element));
        return array;
    }
    case PropertyList::Type::Dictionary: {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, element] : *value.dictionaryValue())
            plist_dict_set_item(dictionary, key.c_str(), toPlist(element));
        return dictionary;
    }
    }
    return plist_new_dict();
}

}  // namespace

PropertyList::PropertyList(std::uint64_t value) {
    // Values that fit are stored as signed, so the unsigned alternative holds only numbers above
    // the signed maximum. int64Value(), uint64Value() and the check before writing XML build on
    // this.
    if (value <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) value_ = std::int64_t(value);
    else value_ = value;
}

PropertyList::Type PropertyList::type() const {
    // The numbers are positions in the variant, so reordering its alternatives means changing this
    // switch. Signed and unsigned integers are two alternatives but one type to callers.
    switch (value_.index()) {
    case 0: return Type::Boolean;
    case 1:
    case 2: return Type::Integer;
    case 3: return Type::Real;
    case 4: return Type::String;
    case 5: return Type::Data;
    case 6: return Type::Date;
    case 7: return Type::Array;
    case 8: return Type::Dictionary;
    default: return Type::UID;
    }
}

std::optional<bool> PropertyList::boolValue() const {
    if (auto* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}
// Empty for another type and also for an integer above the signed range, which uint64Value() still
// returns.
std::optional<std::int64_t> PropertyList::int64Value() const {
    if (auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    return std::nullopt;
}
std::optional<std::uint64_t> PropertyList::uint64Value() const {
    if (auto* i = std::get_if<std::int64_t>(&value_)) {
        // A non-negative number is usually stored as signed, so it is converted here: 5 gives 5,
        // while -1 gives no value.
        if (*i >= 0) return std::uint64_t(*i);
        return std::nullopt;
    }
    if (auto* u = std::get_if<std::uint64_t>(&value_)) return *u;
    return std::nullopt;
}
// Returns only a stored real; an integer is not converted.
std::optional<double> PropertyList::realValue() const {
    if (auto* d = std::get_if<double>(&value_)) return *d;
    return std::nullopt;
}
// The pointer getters return null for another type. Otherwise they point into this value, so the
// result must not be used after the value is reassigned or destroyed.
const std::string* PropertyList::stringValue() const { return std::get_if<std::string>(&value_); }
const PropertyList::Data* PropertyList::dataValue() const { return std::get_if<Data>(&value_); }
std::optional<PropertyList::Date> PropertyList::dateValue() const {
    if (auto* d = std::get_if<Date>(&value_)) return *d;
    return std::nullopt;
}
const PropertyList::Array* PropertyList::arrayValue() const { return std::get_if<Array>(&value_); }
PropertyList::Array* PropertyList::arrayValue() { return std::get_if<Array>(&value_); }
const PropertyList::Dictionary* PropertyList::dictionaryValue() const { return std::get_if<Dictionary>(&value_); }
PropertyList::Dictionary* PropertyList::dictionaryValue() { return std::get_if<Dictionary>(&value_); }
std::optional<PropertyList::UID> PropertyList::uidValue() const {
    if (auto* u = std::get_if<UID>(&value_)) return *u;
    return std::nullopt;
}

// Null means either that the key is absent or that this value is no dictionary, which lets callers
// look up without checking the type first.
const PropertyList* PropertyList::find(std::string_view key) const {
    const Dictionary* dictionary = dictionaryValue();
    if (!dictionary) return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

// Dates are kept in whole microseconds, offset as integers, so that a date
// survives any number of trips through its seconds.
PropertyList::Date PropertyList::dateWithTimeIntervalSinceReferenceDate(double seconds) {
    constexpr std::int64_t offset = std::int64_t(ReferenceDateOffset) * 1000000;
    // About 30,000 years either way; beyond that (or NaN) the value is clamped.
    seconds = std::isnan(seconds) ? 0.0 : std::clamp(seconds, -1e12, 1e12);
    // The clamp keeps the product within 1e18, inside the 64-bit range. An input of 0.5 gives
    // 500000 plus the offset of 978307200000000 microseconds.
    auto micro = std::chrono::microseconds(std::llround(seconds * 1e6) + offset);
    return Date(std::chrono::duration_cast<Date::duration>(micro));
}

double PropertyList::timeIntervalSinceReferenceDate(Date date) {
    constexpr std::int64_t offset = std::int64_t(ReferenceDateOffset) * 1000000;
    auto micro = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
    // Subtracts as integers before converting, so the double has to hold only the smaller
    // difference and keeps its microseconds.
    return double(micro - offset) / 1e6;
}

// Chooses the reader from the content and not from a file name. The size limit comes before
// everything else, and the XML path checks the nesting before the parser sees the text.
Result<PropertyList> PropertyList::propertyListWithData(std::span<const std::uint8_t> data,
                                                        const PropertyListReadLimits& limits) {
    if (data.size() > limits.maxDataSize) return limitError("the data is too large");
    if (data.size() >= 8 && std::memcmp(data.data(), "bplist", 6) == 0) return BinaryReader(data, limits).read();
    // The XML parser takes a 32-bit length, and a larger size would be cut off by the cast below.
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) return limitError("the data is too large");
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // Searched anywhere in the text, because an XML declaration and a document type may come
    // before the root element.
    if (text.find("<plist") == std::string_view::npos) return readError("neither an XML nor a binary property list");
    if (!xmlNestingWithin(data, limits.maxDepth)) return limitError("nested too deeply");
    plist_t root = nullptr;
    plist_from_xml(text.data(), std::uint32_t(text.size()), &root);
    if (!root) return readError("malformed XML property list");
    // Owns the tree from here on, so it is released on the error return as well as after the copy.
    PlistPtr owner(root);
    PropertyList result;
    std::size_t nodes = 0;
    if (auto s = fromPlist(root, 0, limits, nodes, result); !s) return s.error();
    return result;
}

Result<PropertyList> PropertyList::propertyListWithContentsOfFile(const std::filesystem::path& path,
                                                                  const PropertyListReadLimits& limits) {
    // The limit is handed to the file read too, ahead of the check in propertyListWithData().
    auto bytes = readWholeFile(path, limits.maxDataSize);
    if (!bytes) {
        return Error(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::FileReadFailed),
                     "The file \"" + path.filename().string() + "\" couldn't be opened.", {},
                     std::make_shared<Error>(bytes.error()));
    }
    auto result = propertyListWithData(*bytes, limits);
    if (!result) {
        // Only the text is replaced in a copy of the error. Its code and nested reason remain, so
        // a caller can still see that a limit was exceeded.
        Error error = result.error();
        error.localizedDescription = "The file \"" + path.filename().string() +
                                     "\" couldn't be opened because it isn't in the correct format.";
        return error;
    }
    return result;
}

Result<std::vector<std::uint8_t>> PropertyList::dataWithFormat(PropertyListFormat format) const {
    // The binary form covers the full unsigned range through 16-byte integers, so the check below
    // concerns XML alone.
    if (format == PropertyListFormat::Binary) return BinaryWriter().write(*this);
    if (hasUnsignedAboveSignedRange(*this)) {
        return Error(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::WriteFailed),
                     "The property list couldn't be written.", {},
                     std::make_shared<Error>(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::WriteFailed),
                                             "XML property lists hold integers up to 9223372036854775807"));
    }
    PlistPtr root(toPlist(*this));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) {
        return Error(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::WriteFailed),
                     "The property list couldn't be written.");
    }
    // The text is copied out because the buffer belongs to the library and has to go back through
    // its own free function.
    std::vector<std::uint8_t> bytes(xml, xml + length);
    plist_to_xml_free(xml);
    return bytes;
}

Status PropertyList::writeToFile(const std::filesystem::path& path, PropertyListFormat format) const {
    // The complete output is built in memory first, so a value that cannot be converted returns
    // its error before the file is touched.
    auto bytes = dataWithFormat(format);
    if (!bytes) return bytes.error();
    if (auto s = writeFileAtomically(path, *bytes); !s) {
        return Error(PropertyListErrorDomain, std::int64_t(PropertyListErrorCode::FileWriteFailed),
                     "The file \"" + path.filename().string() + "\" couldn't be saved.", {},
                     std::make_shared<Error>(s.error()));
    }
    return {};
}

}  // namespace Platform
