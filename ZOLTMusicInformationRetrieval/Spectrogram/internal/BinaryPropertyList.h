#pragma once

// Just enough of the binary property-list format ("bplist00") to write a keyed
// archive whose one large value is streamed from memory the caller owns, and to
// read such an archive back with the large value read straight into memory the
// caller allocates. A spectrogram of an hour holds half a gigabyte; the general
// archiver would hold three or four copies of it at once.
//
// The reader checks every offset, size and reference against the file before it
// follows it; it walks only the objects it is asked for, so it has no recursion of
// its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Error.h"

namespace ZOLTMIR::bplist {

// ---- writing ----

class Writer {
public:
    using Ref = std::size_t;

    Ref integer(std::int64_t value);
    Ref unsignedInteger(std::uint64_t value);
    // ASCII text; the same text is written once.
    Ref string(std::string_view text);
    Ref uid(std::uint64_t value);
    // Bytes written from the caller's memory when the file is written; they must
    // stay valid until then.
    Ref data(std::span<const std::uint8_t> bytes);
    Ref array(std::vector<Ref> elements);
    Ref dictionary(std::vector<std::pair<Ref, Ref>> entries);

    // Writes the objects with `top` as the root object through `write`, which takes
    // each piece in order and answers false to stop.
    Platform::Status writeTo(Ref top, const std::function<bool(std::span<const std::uint8_t>)>& write) const;

private:
    struct Object {
        enum class Kind { integer, unsignedInteger, string, uid, data, array, dictionary } kind = Kind::integer;
        std::int64_t integer = 0;
        std::uint64_t number = 0;
        std::string text;
        std::span<const std::uint8_t> bytes;
        std::vector<Ref> references;  // array elements; dictionary keys then values
    };
    Ref add(Object object);
    std::vector<Object> _objects;
};

// ---- reading ----

// Where the bytes come from: a file or memory. Reads outside it answer false.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

class Reader {
public:
    // The object whose kind and place is known, as the reader hands it out.
    struct Object {
        enum class Kind { integer, string, uid, data, array, dictionary, other } kind = Kind::other;
        std::int64_t integer = 0;  // an integer that fits 64 signed bits, or a uid
        std::string text;
        std::uint64_t count = 0;   // bytes of data, elements, entries
        std::uint64_t payload = 0; // where the bytes, element or entry references start
    };

    // Checks the header, the trailer and the offset table (at most maxObjects).
    static Platform::Result<Reader> open(const Source& source, std::uint64_t maxObjects = 4096);

    std::uint64_t topObject() const { return _top; }
    // The object; none for a reference out of range or an object that runs past its
    // area. Strings longer than 4096 bytes and integers of 16 bytes are `other`.
    std::optional<Object> object(std::uint64_t reference) const;
    // Element i of an array.
    std::optional<std::uint64_t> element(const Object& array, std::uint64_t index) const;
    // The value of a dictionary's string key; none when it is not there.
    std::optional<std::uint64_t> value(const Object& dictionary, std::string_view key) const;
    // Data's bytes into `into`, which is exactly as long.
    bool readData(const Object& data, std::span<std::uint8_t> into) const;

private:
    explicit Reader(const Source& source) : _source(&source) {}
    std::optional<std::uint64_t> readBigEndian(std::uint64_t offset, unsigned size) const;
    std::optional<std::uint64_t> reference(std::uint64_t offset) const;

    const Source* _source;
    unsigned _offsetSize = 0;
    unsigned _referenceSize = 0;
    std::uint64_t _objectCount = 0;
    std::uint64_t _top = 0;
    std::uint64_t _tableOffset = 0;
    std::vector<std::uint64_t> _offsets;
};

}  // namespace ZOLTMIR::bplist
