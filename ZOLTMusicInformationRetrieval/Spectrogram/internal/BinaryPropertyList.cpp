/*
 * Turns a list of objects into binary property-list bytes and looks up objects in such bytes one
 * at a time. On the writing side each call adds an object and returns its index, which containers
 * store as a reference; writeTo then makes one forward pass, noting where each object starts, and
 * ends with the offset table and trailer. Reading runs the other way: open takes the trailer
 * first, then loads the whole offset table, and object, element and value follow references
 * through it. Arrays, dictionaries and data come back as a position and a count, so their contents
 * are fetched by a further call.
 */
#include "ZOLTMusicInformationRetrieval/Spectrogram/internal/BinaryPropertyList.h"

#include <algorithm>
#include <cstring>

namespace ZOLTMIR::bplist {

namespace {

constexpr std::uint64_t kTrailerSize = 32;
constexpr std::uint64_t kLongestString = 4096;

Platform::Error damaged(const char* what) {
    return Platform::Error(Platform::CocoaErrorDomain, static_cast<std::int64_t>(Platform::CocoaErrorCode::FileReadCorruptFile),
                           std::string("The archive is damaged: ") + what + ".");
}

// Most significant byte first: 300 in two bytes gives 01 2C. Bytes of the value above `size` are
// dropped, so callers pick the size with bytesFor or pass 8.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned size) {
    for (unsigned i = size; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Gives only the widths 1, 2, 4 and 8, which are the ones Reader::open accepts for offsets and
// references; a value that needs three bytes takes four.
unsigned bytesFor(std::uint64_t value) {
    if (value < (1u << 8)) return 1;
    if (value < (1u << 16)) return 2;
    if (value <= 0xFFFFFFFFu) return 4;
    return 8;
}

// The marker's low nibble is the power of two of the byte count, so 300 becomes 11 01 2C.
// Eight-byte integers are read back as signed, which is why writeTo sends values above INT64_MAX
// another way.
void appendInteger(std::vector<std::uint8_t>& out, std::uint64_t value) {
    const unsigned size = bytesFor(value);
    const unsigned power = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
    out.push_back(static_cast<std::uint8_t>(0x10 | power));
    appendBigEndian(out, value, size);
}

// A marker with a count: in its low nibble, or 0xF and an integer after it.
void appendMarker(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint64_t count) {
    // 15 in the low nibble means that an integer follows, so 14 is the largest count held inline.
    // A string of 14 bytes starts with 5E, one of 15 bytes with 5F 10 0F.
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>(type | count));
    } else {
        out.push_back(static_cast<std::uint8_t>(type | 0x0F));
        appendInteger(out, count);
    }
}

}  // namespace

// The index is also the object's number in the file, because writeTo emits the objects and their
// offsets in this order. Nothing is removed or reordered, so a Ref stays valid as more objects are
// added.
Writer::Ref Writer::add(Object object) {
    _objects.push_back(std::move(object));
    return _objects.size() - 1;
}

Writer::Ref Writer::integer(std::int64_t value) { Object object;
    object.kind = Object::Kind::integer;
    object.integer = value;
    return add(std::move(object)); }

Writer::Ref Writer::unsignedInteger(std::uint64_t value) {
    Object object;
    object.kind = Object::Kind::unsignedInteger;
    object.number = value;
    return add(std::move(object));
}

Writer::Ref Writer::string(std::string_view text) {
    // A linear search over everything added so far, which suits archives of few objects.
    for (Ref r = 0; r < _objects.size(); ++r) {
        if (_objects[r].kind == Object::Kind::string && _objects[r].text == text) return r;
    }
    Object object;
    object.kind = Object::Kind::string;
    object.text = std::string(text);
    return add(std::move(object));
}

Writer::Ref Writer::uid(std::uint64_t value) {
    Object object;
    object.kind = Object::Kind::uid;
    object.number = value;
    return add(std::move(object));
}

Writer::Ref Writer::data(std::span<const std::uint8_t> bytes) {
    Object object;
    object.kind = Object::Kind::data;
    object.bytes = bytes;
    return add(std::move(object));
}

Writer::Ref Writer::array(std::vector<Ref> elements) {
    Object object;
    object.kind = Object::Kind::array;
    object.references = std::move(elements);
    return add(std::move(object));
}

Writer::Ref Writer::dictionary(std::vector<std::pair<Ref, Ref>> entries) {
    Object object;
    object.kind = Object::Kind::dictionary;
    // All keys go before all values, the order the file needs: entries (1,2) and (3,4) are stored
    // as 1 3 2 4. Reader::value relies on this when it finds a value `count` references after its
    // key.
    for (const auto& entry : entries) object.references.push_back(entry.first);
    for (const auto& entry : entries) object.references.push_back(entry.second);
    return add(std::move(object));
}

Platform::Status Writer::writeTo(Ref top, const std::function<bool(std::span<const std::uint8_t>)>& write) const {
    // One width serves every reference in the file, and the trailer records it. It is taken from
    // the object count, which is above every index: 255 objects use one byte, 256 use two.
    const unsigned referenceSize = bytesFor(_objects.size());
    std::vector<std::uint64_t> offsets;
    std::uint64_t position = 0;
    // Every byte goes through here, so `position` is the file offset of the next piece and the
    // recorded offsets stay exact.
    auto put = [&](std::span<const std::uint8_t> bytes) {
        position += bytes.size();
        return write(bytes);
    };
    static const std::uint8_t magic[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    if (!put(magic)) return damaged("it could not be written");
    std::vector<std::uint8_t> piece;
    for (const Object& object : _objects) {
        offsets.push_back(position);
        piece.clear();
        switch (object.kind) {
        case Object::Kind::integer:
            if (object.integer >= 0) {
                appendInteger(piece, static_cast<std::uint64_t>(object.integer));
            } else {
                // A negative number takes the full eight bytes whatever its size, since shorter
                // integers are read as unsigned: -1 in one byte would come back as 255.
                piece.push_back(0x13);
                appendBigEndian(piece, static_cast<std::uint64_t>(object.integer), 8);
            }
            break;
        case Object::Kind::unsignedInteger:
            if (object.number <= std::uint64_t(INT64_MAX)) {
                appendInteger(piece, object.number);
            } else {
                // Sixteen bytes with a zero upper half keep the value positive; in eight bytes it
                // would read as negative. Reader::object reports this width as `other`.
                piece.push_back(0x14);
                appendBigEndian(piece, 0, 8);
                appendBigEndian(piece, object.number, 8);
            }
            break;
        case Object::Kind::string:
            appendMarker(piece, 0x50, object.text.size());
            piece.insert(piece.end(), object.text.begin(), object.text.end());
            break;
        case Object::Kind::uid: {
            const unsigned size = bytesFor(object.number);
            // The low nibble holds the byte count less one, unlike the power used for integers:
            // 300 becomes 81 01 2C.
            piece.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
            appendBigEndian(piece, object.number, size);
            break;
        }
        case Object::Kind::data:
            // Only the marker goes into `piece`. The bytes are passed on directly from the
            // caller's memory after it, so a large value is never copied here.
            appendMarker(piece, 0x40, object.bytes.size());
            break;
        case Object::Kind::array:
            appendMarker(piece, 0xA0, object.references.size());
            for (Ref r : object.references) appendBigEndian(piece, r, referenceSize);
            break;
        case Object::Kind::dictionary:
            // The references hold keys and values, so the entry count is half their number.
            appendMarker(piece, 0xD0, object.references.size() / 2);
            for (Ref r : object.references) appendBigEndian(piece, r, referenceSize);
            break;
        }
        if (!put(piece)) return damaged("it could not be written");
        if (object.kind == Object::Kind::data && !object.bytes.empty() && !put(object.bytes)) {
            return damaged("it could not be written");
        }
    }
    const std::uint64_t tableOffset = position;
    // Every object starts before the table, so a width that holds the table's own offset holds all
    // the others.
    const unsigned offsetSize = bytesFor(tableOffset);
    piece.clear();
    for (std::uint64_t offset : offsets) appendBigEndian(piece, offset, offsetSize);
    // The trailer is 32 bytes: six zeros, the two widths at 6 and 7, then the object count at 8,
    // the top object at 16 and the table offset at 24. Reader::open reads the same positions.
    piece.insert(piece.end(), 6, 0);
    piece.push_back(static_cast<std::uint8_t>(offsetSize));
    piece.push_back(static_cast<std::uint8_t>(referenceSize));
    appendBigEndian(piece, _objects.size(), 8);
    appendBigEndian(piece, top, 8);
    appendBigEndian(piece, tableOffset, 8);
    if (!put(piece)) return damaged("it could not be written");
    return {};
}

std::optional<std::uint64_t> Reader::readBigEndian(std::uint64_t offset, unsigned size) const {
    std::uint8_t bytes[8];
    // The size is tested before the read because `bytes` has room for eight; a wider request gives
    // none and leaves the source untouched.
    if (size == 0 || size > 8 || !_source->read(offset, std::span(bytes, size))) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Checking against the object count here means that a reference returned by element or value can
// index _offsets.
std::optional<std::uint64_t> Reader::reference(std::uint64_t offset) const {
    auto value = readBigEndian(offset, _referenceSize);
    if (!value || *value >= _objectCount) return std::nullopt;
    return value;
}

Platform::Result<Reader> Reader::open(const Source& source, std::uint64_t maxObjects) {
    const std::uint64_t size = source.size();
    std::uint8_t header[8];
    // The size test comes first so that the subtraction of the trailer size below cannot wrap.
    // Seven characters are compared, leaving the last version digit free.
    if (size < 8 + kTrailerSize || !source.read(0, header) || std::memcmp(header, "bplist0", 7) != 0) {
        return damaged("it is not a binary property list");
    }
    std::uint8_t trailer[kTrailerSize];
    if (!source.read(size - kTrailerSize, trailer)) return damaged("no trailer");
    Reader reader(source);
    reader._offsetSize = trailer[6];
    reader._referenceSize = trailer[7];
    auto field = [&](int at) {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = (value << 8) | trailer[at + i];
        return value;
    };
    reader._objectCount = field(8);
    reader._top = field(16);
    reader._tableOffset = field(24);
    auto valid = [](unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; };
    // The order matters: the count is held to maxObjects before it is multiplied, and the table
    // offset is known to be at most size - 32 before it is subtracted.
    if (!valid(reader._offsetSize) || !valid(reader._referenceSize) || reader._objectCount == 0 ||
        reader._objectCount > maxObjects || reader._top >= reader._objectCount || reader._tableOffset < 8 ||
        reader._tableOffset > size - kTrailerSize ||
        reader._objectCount * reader._offsetSize > size - kTrailerSize - reader._tableOffset) {
        return damaged("its trailer does not fit it");
    }
    reader._offsets.resize(reader._objectCount);
    for (std::uint64_t i = 0; i < reader._objectCount; ++i) {
        auto offset = reader.readBigEndian(reader._tableOffset + i * reader._offsetSize, reader._offsetSize);
        // Objects lie between the eight-byte header and the table, so an offset into either, or
        // beyond, rejects the whole file at once.
        if (!offset || *offset < 8 || *offset >= reader._tableOffset) return damaged("an object lies outside it");
        reader._offsets[i] = *offset;
    }
    return reader;
}

std::optional<Reader::Object> Reader::object(std::uint64_t reference) const {
    if (reference >= _objectCount) return std::nullopt;
    std::uint64_t at = _offsets[reference];
    auto marker = readBigEndian(at, 1);
    if (!marker) return std::nullopt;
    ++at;
    const unsigned type = unsigned(*marker) >> 4;
    const unsigned low = unsigned(*marker) & 0x0F;
    // Moves `at` past a length integer when there is one, so it must run before `at` is used as
    // the start of the contents. For 5F 10 0F it returns 15 and advances `at` by two.
    auto count = [&]() -> std::optional<std::uint64_t> {
        if (low != 0x0F) return low;
        auto intMarker = readBigEndian(at, 1);
        if (!intMarker || (*intMarker >> 4) != 0x1 || (*intMarker & 0x0F) > 3) return std::nullopt;
        const unsigned size = 1u << (*intMarker & 0x0F);
        auto value = readBigEndian(at + 1, size);
        at += 1 + size;
        return value;
    };
    // The bytes of the object must end before the offset table.
    auto fits = [&](std::uint64_t start, std::uint64_t count, std::uint64_t unit) {
        // Dividing the room left, rather than multiplying the count, keeps a huge count from
        // overflowing. A start beyond the table leaves no room, so only a count of zero fits.
        return unit == 0 || (count <= (_tableOffset - std::min(start, _tableOffset)) / unit);
    };
    Object object;
    switch (type) {
    case 0x1: {
        // A wider integer is a valid object that this reader does not decode, hence `other` rather
        // than none.
        if (low > 3) return Object{};
        const unsigned size = 1u << low;
        auto value = readBigEndian(at, size);
        if (!value) return std::nullopt;
        object.kind = Object::Kind::integer;
        // Eight bytes are signed; fewer are unsigned.
        object.integer = static_cast<std::int64_t>(*value);
        return object;
    }
    case 0x8: {
        auto value = readBigEndian(at, low + 1);
        if (!value || low + 1 > 8 || *value > std::uint64_t(INT64_MAX)) return std::nullopt;
        object.kind = Object::Kind::uid;
        object.integer = static_cast<std::int64_t>(*value);
        return object;
    }
    case 0x5: {
        auto length = count();
        if (!length || !fits(at, *length, 1)) return std::nullopt;
        // Tested after the fit, so a long string that runs past the area is none and one that fits
        // is `other`; neither is allocated.
        if (*length > kLongestString) return Object{};
        object.kind = Object::Kind::string;
        object.text.resize(static_cast<std::size_t>(*length));
        if (!_source->read(at, std::span(reinterpret_cast<std::uint8_t*>(object.text.data()), object.text.size()))) {
            return std::nullopt;
        }
        return object;
    }
    case 0x4:
    case 0xA:
    case 0xD: {
        auto elements = count();
        // The bytes one counted item takes: one for data, one reference for an array, a key and a
        // value reference for a dictionary.
        const std::uint64_t unit = type == 0x4 ? 1 : type == 0xA ? _referenceSize : 2 * std::uint64_t(_referenceSize);
        if (!elements || !fits(at, *elements, unit)) return std::nullopt;
        object.kind = type == 0x4 ? Object::Kind::data : type == 0xA ? Object::Kind::array : Object::Kind::dictionary;
        object.count = *elements;
        object.payload = at;
        return object;
    }
    default:
        return Object{};
    }
}

std::optional<std::uint64_t> Reader::element(const Object& array, std::uint64_t index) const {
    if (array.kind != Object::Kind::array || index >= array.count) return std::nullopt;
    return reference(array.payload + index * _referenceSize);
}

std::optional<std::uint64_t> Reader::value(const Object& dictionary, std::string_view key) const {
    if (dictionary.kind != Object::Kind::dictionary || dictionary.count > _objectCount) return std::nullopt;
    // Keys are tried in file order and the first match wins. Keys that are not strings, or cannot
    // be read, are skipped, but a key reference out of range ends the search with none.
    for (std::uint64_t i = 0; i < dictionary.count; ++i) {
        auto keyReference = reference(dictionary.payload + i * _referenceSize);
        if (!keyReference) return std::nullopt;
        auto keyObject = object(*keyReference);
        if (keyObject && keyObject->kind == Object::Kind::string && keyObject->text == key) {
            // With 3 entries and one-byte references, the value of key 1 is at payload + 4.
            return reference(dictionary.payload + (dictionary.count + i) * _referenceSize);
        }
    }
    return std::nullopt;
}

bool Reader::readData(const Object& data, std::span<std::uint8_t> into) const {
    if (data.kind != Object::Kind::data || into.size() != data.count) return false;
    // Empty data succeeds without asking the source.
    return into.empty() || _source->read(data.payload, into);
}

}  // namespace ZOLTMIR::bplist
