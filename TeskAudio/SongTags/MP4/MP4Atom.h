#pragma once

// The atoms (boxes) of an MPEG-4 file: a size that includes the header, a
// four-character type, then the atom's own fields and its children. Sizes are
// big-endian 32-bit; a size of 1 is followed by a 64-bit size (the header is
// then 16 bytes), a size of 0 at the top level reaches to the end of the file.
// A 'meta' atom has 4 bytes of version and flags before its children (unless it
// is the QuickTime kind that begins with its 'hdlr' child at once).
//
// Children are found by walking the sizes from the first child on, never by
// searching the bytes for a type. Every size is checked against the atom or
// file that encloses it: a size below the header's, or one that reaches past
// its parent, is an error (SongTagsErrorDomain, malformed); inside a parent a
// size of 0 ends the walk.
//
// MP4FileAtom reads an atom of an open file in place; MP4MemoryAtom is an atom
// being built (or read whole for rewriting). One thread at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"

namespace TeskAudio {

namespace internal {
class TagFile;
}

// A four-character code as a big-endian 32-bit number.
using MP4AtomType = std::uint32_t;

constexpr MP4AtomType fourCharCode(std::string_view code) {
    return MP4AtomType(std::uint8_t(code[0])) << 24 | MP4AtomType(std::uint8_t(code[1])) << 16 |
           MP4AtomType(std::uint8_t(code[2])) << 8 | MP4AtomType(std::uint8_t(code[3]));
}
// The code's four bytes; bytes outside printable ASCII as "\xNN".
std::string fourCharCodeString(MP4AtomType type);

namespace MP4AtomTypes {
inline constexpr MP4AtomType moov = fourCharCode("moov");
inline constexpr MP4AtomType mdat = fourCharCode("mdat");
inline constexpr MP4AtomType moof = fourCharCode("moof");
inline constexpr MP4AtomType udta = fourCharCode("udta");
inline constexpr MP4AtomType meta = fourCharCode("meta");
inline constexpr MP4AtomType hdlr = fourCharCode("hdlr");
inline constexpr MP4AtomType ilst = fourCharCode("ilst");
inline constexpr MP4AtomType data = fourCharCode("data");
inline constexpr MP4AtomType uuid = fourCharCode("uuid");
inline constexpr MP4AtomType trak = fourCharCode("trak");
inline constexpr MP4AtomType mdia = fourCharCode("mdia");
inline constexpr MP4AtomType minf = fourCharCode("minf");
inline constexpr MP4AtomType stbl = fourCharCode("stbl");
inline constexpr MP4AtomType stco = fourCharCode("stco");
inline constexpr MP4AtomType co64 = fourCharCode("co64");
}  // namespace MP4AtomTypes

class MP4Atom {
public:
    virtual ~MP4Atom() = default;

    virtual MP4AtomType type() const = 0;
    // The whole atom, header included.
    virtual std::uint64_t length() const = 0;
    // Where its header lies in the file; 0 for an atom in memory.
    virtual std::uint64_t offset() const = 0;
    // The whole atom's bytes.
    virtual Platform::Result<std::vector<std::uint8_t>> data() const = 0;
    // The bytes after the header: the atom's own fields and its children.
    virtual Platform::Result<std::vector<std::uint8_t>> childData() const = 0;

    // "{(length),('type')}".
    std::string description() const;
};

class MP4FileAtom final : public MP4Atom {
public:
    // The first top-level atom of the type (a walk from the start of the file to
    // its end); null when there is none; an error when the walk meets a
    // damaged atom before finding it.
    static Platform::Result<std::shared_ptr<MP4FileAtom>> fileAtomWithType(MP4AtomType type,
                                                                           std::shared_ptr<const internal::TagFile> file);
    // The atom whose header lies at `offset`, which must end by `end` (a size of
    // 0 reaches to `end` where `sizeZeroReachesEnd`).
    static Platform::Result<std::shared_ptr<MP4FileAtom>> fileAtomWithOffset(std::uint64_t offset, std::uint64_t end,
                                                                             bool sizeZeroReachesEnd,
                                                                             std::shared_ptr<const internal::TagFile> file);
    // Every top-level atom in file order. A damaged atom ends the list: what
    // follows it cannot be told apart from data.
    static Platform::Result<std::vector<std::shared_ptr<MP4FileAtom>>> topLevelAtoms(std::shared_ptr<const internal::TagFile> file);

    MP4AtomType type() const override { return type_; }
    std::uint64_t length() const override { return length_; }
    std::uint64_t offset() const override { return offset_; }
    Platform::Result<std::vector<std::uint8_t>> data() const override;
    Platform::Result<std::vector<std::uint8_t>> childData() const override;

    std::uint32_t headerLength() const { return headerLength_; }
    // From the atom's start to its first child: the header, plus 4 for a 'meta'
    // with version and flags.
    std::uint64_t childDataOffset() const { return childDataOffset_; }
    // The first child of the type; null when there is none.
    Platform::Result<std::shared_ptr<MP4FileAtom>> childAtomWithType(MP4AtomType type) const;
    // The children in order.
    Platform::Result<std::vector<std::shared_ptr<MP4FileAtom>>> children() const;
    // `length` bytes of the children area from `start` on.
    Platform::Result<std::vector<std::uint8_t>> readChildData(std::uint64_t start, std::uint64_t length) const;

private:
    MP4FileAtom() = default;

    std::shared_ptr<const internal::TagFile> file_;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
    std::uint32_t headerLength_ = 8;
    std::uint64_t childDataOffset_ = 8;
    MP4AtomType type_ = 0;
};

class MP4MemoryAtom final : public MP4Atom {
public:
    MP4MemoryAtom(MP4AtomType type, std::vector<std::uint8_t> childData) : type_(type), childData_(std::move(childData)) {}
    static std::shared_ptr<MP4MemoryAtom> memoryAtomWithType(MP4AtomType type, std::vector<std::uint8_t> childData = {}) {
        return std::make_shared<MP4MemoryAtom>(type, std::move(childData));
    }

    // An atom read whole for rewriting. Children are taken apart only along the
    // paths to the tags and to the chunk-offset tables ('moov' → 'udta' → 'meta'
    // → 'ilst' → items → their 'data', and 'moov' → 'trak' → 'mdia' → 'minf' →
    // 'stbl'); every other atom is kept as its bytes, and bytes after a
    // container's last child (a terminating size of 0) are kept as they were.
    static Platform::Result<std::shared_ptr<MP4MemoryAtom>> parse(std::span<const std::uint8_t> bytes);

    MP4AtomType type() const override { return type_; }
    // Header (8 bytes, 16 beyond 4 GiB), child data, children, trailing bytes.
    std::uint64_t length() const override;
    std::uint64_t offset() const override { return 0; }
    Platform::Result<std::vector<std::uint8_t>> data() const override;
    Platform::Result<std::vector<std::uint8_t>> childData() const override;
    void appendData(std::vector<std::uint8_t>& out) const;

    // The fields before the children (a 'meta' atom's version and flags, the
    // item's value of a 'data' atom, a leaf's whole payload).
    const std::vector<std::uint8_t>& ownData() const { return childData_; }
    std::vector<std::uint8_t>& ownData() { return childData_; }
    const std::vector<std::shared_ptr<MP4MemoryAtom>>& children() const { return children_; }

    std::shared_ptr<MP4MemoryAtom> childAtomWithType(MP4AtomType type) const;
    // Appends the child; answers its length.
    std::uint64_t addChild(std::shared_ptr<MP4MemoryAtom> child);
    // Puts the child first.
    std::uint64_t insertChildAtFront(std::shared_ptr<MP4MemoryAtom> child);
    // Replaces the first child of the type where it stands (or appends the atom
    // when there is none); answers the change of this atom's length.
    std::int64_t replaceChildAtomOfType(MP4AtomType type, std::shared_ptr<MP4MemoryAtom> atom);
    // Replaces `old` (one of the children) where it stands.
    std::int64_t replaceChild(const MP4MemoryAtom* old, std::shared_ptr<MP4MemoryAtom> atom);

private:
    static Platform::Result<std::shared_ptr<MP4MemoryAtom>> parse(std::span<const std::uint8_t> bytes, MP4AtomType parent, int depth);

    MP4AtomType type_;
    std::vector<std::uint8_t> childData_;
    std::vector<std::shared_ptr<MP4MemoryAtom>> children_;
    std::vector<std::uint8_t> trailing_;
};

// An atom's header read from bytes: its type, header length and whole length.
struct MP4AtomHeader {
    MP4AtomType type = 0;
    std::uint32_t headerLength = 8;
    std::uint64_t length = 0;
    // The size field was 0 (the atom reaches to the end of what holds it).
    bool reachesEnd = false;
};
// Reads a header from `bytes` (at least 8, 16 for a 64-bit size) for an atom
// that may take up to `available` bytes; a size of 0 is answered with
// reachesEnd and length = available.
Platform::Result<MP4AtomHeader> readMP4AtomHeader(std::span<const std::uint8_t> bytes, std::uint64_t available);

}  // namespace TeskAudio
