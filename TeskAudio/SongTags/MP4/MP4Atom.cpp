/*
 * Reads the atoms of an MPEG-4 file in two forms that share one header parser. MP4FileAtom holds
 * only an atom's position and size and goes back to the file for contents and children.
 * MP4MemoryAtom parses the bytes of one whole atom into a tree that can be edited and serialised
 * again. Its sizes are computed from the contents on demand, so an edit deep in the tree shows in
 * the length of each parent without bookkeeping, and the editing methods return by how many bytes
 * the children grew or shrank.
 */
#include "TeskAudio/SongTags/MP4/MP4Atom.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "TeskAudio/SongTags/SongTags.h"
#include "TeskAudio/SongTags/internal/TagFile.h"

namespace TeskAudio {

using internal::readBigEndian32;
using internal::readBigEndian64;

namespace {

Platform::Error atomError(const std::string& what) { return songTagsError(SongTagsErrorCode::malformed, "The MPEG-4 file is damaged: " + what); }

// Containers are taken apart only along the paths the tags and the chunk
// offsets lie on; this bounds the depth too.
bool isContainer(MP4AtomType parent, MP4AtomType type) {
    using namespace MP4AtomTypes;
    // Parent 0 stands for the root that parse is given, so only a 'moov' is opened there; an
    // 'ilst' parsed on its own stays one block of bytes. A type without a match is kept as raw
    // payload.
    switch (parent) {
    case 0: return type == moov;
    case moov: return type == trak || type == udta;
    case trak: return type == mdia;
    case mdia: return type == minf;
    case minf: return type == stbl;
    case udta: return type == meta;
    case meta: return type == ilst;
    case ilst: return true;  // an item, whose children are its 'data' atoms
    default: return false;
    }
}

// A 'meta' atom of the QuickTime kind starts with its 'hdlr' child where the
// ISO kind has version and flags.
bool metaHasVersionAndFlags(std::span<const std::uint8_t> payload) {
    // In the QuickTime kind the first child's size fills bytes 0 to 3 and its type 'hdlr' bytes 4
    // to 7. In the ISO kind version and flags come first, which moves that type to byte 8. A
    // payload under 8 bytes counts as the ISO kind.
    return !(payload.size() >= 8 && readBigEndian32(payload.data() + 4) == MP4AtomTypes::hdlr);
}

// The usual paths end earlier: moov, udta, meta, ilst, item and 'data' are depths 0 to 5. The
// limit matters for an item whose own type is a container type, such as an 'ilst' within an
// 'ilst', which the table alone would open again at each level.
constexpr int kMaximumDepth = 8;

}  // namespace

std::string fourCharCodeString(MP4AtomType type) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Takes the four bytes from the highest down. 0xA96E616D becomes "\xA9nam", as 0xA9 is not
        // printable ASCII.
        const auto c = std::uint8_t(type >> shift);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            // Room for the backslash, the 'x', two hex digits and the terminating null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string MP4Atom::description() const { return "{(" + std::to_string(length()) + "),('" + fourCharCodeString(type()) + "')}"; }

// `bytes` is only the beginning of the atom that is at hand, while `available` is the room up to
// the end of its container and may be far larger. On success the length is at least 8 and at most
// `available`; the walking loops rely on this to move forward and to stay inside the parent.
Platform::Result<MP4AtomHeader> readMP4AtomHeader(std::span<const std::uint8_t> bytes, std::uint64_t available) {
    if (bytes.size() < 8 || available < 8) return atomError("an atom header is cut short.");
    MP4AtomHeader header;
    const std::uint32_t size = readBigEndian32(bytes.data());
    header.type = readBigEndian32(bytes.data() + 4);
    // Size 0 means that the atom runs to the end of what holds it. Whether that is allowed here is
    // left to the caller, through reachesEnd.
    if (size == 0) {
        header.reachesEnd = true;
        header.length = available;
        return header;
    }
    // Size 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
    if (size == 1) {
        if (bytes.size() < 16 || available < 16) return atomError("a 64-bit atom size is cut short.");
        header.headerLength = 16;
        header.length = readBigEndian64(bytes.data() + 8);
        if (header.length < 16) return atomError("an atom of type '" + fourCharCodeString(header.type) + "' is smaller than its header.");
    } else {
        if (size < 8) return atomError("an atom of type '" + fourCharCodeString(header.type) + "' is smaller than its header.");
        header.length = size;
    }
    // Also keeps the sums of position and length in the callers from running past the container's
    // end.
    if (header.length > available) {
        return atomError("an atom of type '" + fourCharCodeString(header.type) + "' reaches past what holds it.");
    }
    return header;
}

// ---- MP4FileAtom ----

Platform::Result<std::shared_ptr<MP4FileAtom>> MP4FileAtom::fileAtomWithOffset(std::uint64_t offset, std::uint64_t end,
                                                                               bool sizeZeroReachesEnd,
                                                                               std::shared_ptr<const internal::TagFile> file) {
    // The order matters: the subtraction is unsigned and would wrap if offset were past end.
    if (offset > end || end - offset < 8) return atomError("an atom header is cut short.");
    const std::uint64_t available = end - offset;
    std::uint8_t bytes[16] = {};
    // Near the end fewer than 16 bytes may be left. With 10 left, 10 are read, which is enough for
    // a 32-bit header, while a 64-bit one is refused as cut short.
    const std::size_t headerBytes = std::size_t(std::min<std::uint64_t>(16, available));
    if (auto status = file->read(offset, std::span(bytes, headerBytes)); !status) return status.error();
    auto header = readMP4AtomHeader(std::span<const std::uint8_t>(bytes, headerBytes), available);
    if (!header) return header.error();
    if (header->reachesEnd && !sizeZeroReachesEnd) return atomError("an atom inside another has a size of 0.");

    auto atom = std::shared_ptr<MP4FileAtom>(new MP4FileAtom());
    atom->file_ = std::move(file);
    atom->offset_ = offset;
    atom->length_ = header->length;
    atom->headerLength_ = header->headerLength;
    atom->type_ = header->type;
    // Counted from the start of the atom, not of the file.
    atom->childDataOffset_ = header->headerLength;
    if (atom->type_ == MP4AtomTypes::meta) {
        // Keeps childDataOffset_ within length_, which the unsigned subtractions in readChildData
        // and the child walks depend on.
        if (atom->length_ < atom->headerLength_ + 4) return atomError("a 'meta' atom has no room for its version and flags.");
        std::uint8_t payload[8] = {};
        const std::size_t payloadBytes = std::size_t(std::min<std::uint64_t>(8, atom->length_ - atom->headerLength_));
        if (auto status = atom->file_->read(offset + atom->headerLength_, std::span(payload, payloadBytes)); !status) {
            return status.error();
        }
        // With an 8-byte header the children start at 12 in the ISO kind and at 8 in the QuickTime
        // kind.
        if (metaHasVersionAndFlags(std::span<const std::uint8_t>(payload, payloadBytes))) atom->childDataOffset_ += 4;
    }
    return atom;
}

// Walks the top level from the start and returns the first match. A null pointer in a successful
// result means there is none; an unreadable header before the match is an error. Up to 7 bytes
// left at the end are ignored.
Platform::Result<std::shared_ptr<MP4FileAtom>> MP4FileAtom::fileAtomWithType(MP4AtomType type,
                                                                             std::shared_ptr<const internal::TagFile> file) {
    auto size = file->size();
    if (!size) return size.error();
    std::uint64_t position = 0;
    while (*size - position >= 8) {
        auto atom = fileAtomWithOffset(position, *size, true, file);
        if (!atom) return atom.error();
        if ((*atom)->type() == type) return atom;
        position += (*atom)->length();
    }
    return std::shared_ptr<MP4FileAtom>();
}

// More lenient than fileAtomWithType: an atom that cannot be read ends the list, and the ones
// before it are returned.
Platform::Result<std::vector<std::shared_ptr<MP4FileAtom>>> MP4FileAtom::topLevelAtoms(std::shared_ptr<const internal::TagFile> file) {
    auto size = file->size();
    if (!size) return size.error();
    std::vector<std::shared_ptr<MP4FileAtom>> atoms;
    std::uint64_t position = 0;
    while (*size - position >= 8) {
        auto atom = fileAtomWithOffset(position, *size, true, file);
        if (!atom) break;
        position += (*atom)->length();
        atoms.push_back(std::move(*atom));
    }
    return atoms;
}

// The whole atom, header included.
Platform::Result<std::vector<std::uint8_t>> MP4FileAtom::data() const { return file_->read(offset_, length_); }

// Starts directly after the header, so for an ISO 'meta' the version and flags are included,
// unlike in readChildData.
Platform::Result<std::vector<std::uint8_t>> MP4FileAtom::childData() const {
    return file_->read(offset_ + headerLength_, length_ - headerLength_);
}

Platform::Result<std::vector<std::uint8_t>> MP4FileAtom::readChildData(std::uint64_t start, std::uint64_t length) const {
    const std::uint64_t area = length_ - childDataOffset_;
    // Compares without adding start and length, as that sum could overflow. With an area of 20,
    // start 16 and length 8, 8 > 20 - 16 is refused.
    if (start > area || length > area - start) return atomError("a field reaches past the end of its '" + fourCharCodeString(type_) + "' atom.");
    return file_->read(offset_ + childDataOffset_ + start, length);
}

// Reads the headers of the direct children only; their contents stay in the file. One damaged
// child fails the whole call.
Platform::Result<std::vector<std::shared_ptr<MP4FileAtom>>> MP4FileAtom::children() const {
    std::vector<std::shared_ptr<MP4FileAtom>> result;
    const std::uint64_t end = offset_ + length_;
    std::uint64_t position = offset_ + childDataOffset_;
    while (end - position >= 8) {
        std::uint8_t size[4];
        if (auto status = file_->read(position, size); !status) return status.error();
        // A zero size can end a list of children, as in QuickTime user data. It has to be caught
        // here because fileAtomWithOffset refuses a size of 0 inside another atom.
        if (readBigEndian32(size) == 0) break;
        auto child = fileAtomWithOffset(position, end, false, file_);
        if (!child) return child.error();
        position += (*child)->length();
        result.push_back(std::move(*child));
    }
    return result;
}

// The same walk as children, but it stops at the match, so damage behind the wanted atom goes
// unnoticed. A successful null means there is no such child.
Platform::Result<std::shared_ptr<MP4FileAtom>> MP4FileAtom::childAtomWithType(MP4AtomType type) const {
    const std::uint64_t end = offset_ + length_;
    std::uint64_t position = offset_ + childDataOffset_;
    while (end - position >= 8) {
        std::uint8_t size[4];
        if (auto status = file_->read(position, size); !status) return status.error();
        if (readBigEndian32(size) == 0) break;
        auto child = fileAtomWithOffset(position, end, false, file_);
        if (!child) return child.error();
        if ((*child)->type() == type) return child;
        position += (*child)->length();
    }
    return std::shared_ptr<MP4FileAtom>();
}

// ---- MP4MemoryAtom ----

Platform::Result<std::shared_ptr<MP4MemoryAtom>> MP4MemoryAtom::parse(std::span<const std::uint8_t> bytes) { return parse(bytes, 0, 0); }

Platform::Result<std::shared_ptr<MP4MemoryAtom>> MP4MemoryAtom::parse(std::span<const std::uint8_t> bytes, MP4AtomType parent, int depth) {
    auto header = readMP4AtomHeader(bytes, bytes.size());
    if (!header) return header.error();
    // The bytes must be exactly one atom. A size of 0 passes, since its length was set to all the
    // bytes there are.
    if (header->length != bytes.size()) return atomError("an atom's size does not match its bytes.");
    const auto payload = bytes.subspan(header->headerLength);
    if (depth >= kMaximumDepth || !isContainer(parent, header->type)) {
        return std::make_shared<MP4MemoryAtom>(header->type, std::vector<std::uint8_t>(payload.begin(), payload.end()));
    }

    // The bytes the atom itself holds before its children: 4 for an ISO 'meta', otherwise none.
    std::size_t ownLength = 0;
    if (header->type == MP4AtomTypes::meta) {
        if (payload.size() < 4) return atomError("a 'meta' atom has no room for its version and flags.");
        if (metaHasVersionAndFlags(payload)) ownLength = 4;
    }
    auto atom = std::make_shared<MP4MemoryAtom>(header->type, std::vector<std::uint8_t>(payload.begin(), payload.begin() + ownLength));
    std::size_t position = ownLength;
    while (position < payload.size()) {
        const auto rest = payload.subspan(position);
        // A rest too short for a header, or one starting with a zero size, is kept as it is so
        // that appendData can write it back behind the children.
        if (rest.size() < 8 || readBigEndian32(rest.data()) == 0) {
            atom->trailing_.assign(rest.begin(), rest.end());
            break;
        }
        auto childHeader = readMP4AtomHeader(rest, rest.size());
        if (!childHeader) {
            // A parent of 'ilst' means this atom is an item. Breaking off leaves position short of
            // the end and trailing_ empty, which the check after the loop recognises. In other
            // containers the damage fails the whole parse.
            if (parent == MP4AtomTypes::ilst) break;
            return childHeader.error();
        }
        // Hands over exactly the child's bytes, as the size check at the start of parse demands.
        auto child = parse(rest.first(std::size_t(childHeader->length)), header->type, depth + 1);
        if (!child) {
            if (parent == MP4AtomTypes::ilst) break;
            return child.error();
        }
        atom->children_.push_back(std::move(*child));
        position += std::size_t(childHeader->length);
    }
    // trailing_ is never empty after the regular early exit, so this state arises only from an
    // item that was given up. The children parsed so far are dropped with it.
    if (position < payload.size() && atom->trailing_.empty()) {
        // An item whose children do not walk is kept whole, as it was.
        return std::make_shared<MP4MemoryAtom>(header->type, std::vector<std::uint8_t>(payload.begin(), payload.end()));
    }
    return atom;
}

// Computed from the current contents, not from the size that was read: an atom with 100 bytes of
// body has length 108 even if its source used a 16-byte header. The long header is chosen only
// when body + 8 exceeds 4294967295.
std::uint64_t MP4MemoryAtom::length() const {
    std::uint64_t body = childData_.size() + trailing_.size();
    for (const auto& child : children_) body += child->length();
    return body + 8 <= std::numeric_limits<std::uint32_t>::max() ? body + 8 : body + 16;
}

void MP4MemoryAtom::appendData(std::vector<std::uint8_t>& out) const {
    const std::uint64_t total = length();
    // Picks the same header form as length(): if body + 8 does not fit in 32 bits, body + 16 does
    // not either.
    if (total <= std::numeric_limits<std::uint32_t>::max()) {
        internal::appendBigEndian32(out, std::uint32_t(total));
        internal::appendBigEndian32(out, type_);
    } else {
        internal::appendBigEndian32(out, 1);
        internal::appendBigEndian32(out, type_);
        internal::appendBigEndian32(out, std::uint32_t(total >> 32));
        internal::appendBigEndian32(out, std::uint32_t(total));
    }
    // The order mirrors parse: the atom's own bytes, then the children, then the unparsed rest.
    out.insert(out.end(), childData_.begin(), childData_.end());
    for (const auto& child : children_) child->appendData(out);
    out.insert(out.end(), trailing_.begin(), trailing_.end());
}

Platform::Result<std::vector<std::uint8_t>> MP4MemoryAtom::data() const {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(length()));
    appendData(out);
    return out;
}

Platform::Result<std::vector<std::uint8_t>> MP4MemoryAtom::childData() const {
    auto all = data();
    // Must follow the same rule as length() and appendData, or part of the header would stay or
    // part of the body would be lost.
    const std::size_t header = length() <= std::numeric_limits<std::uint32_t>::max() ? 8 : 16;
    all->erase(all->begin(), all->begin() + std::ptrdiff_t(header));
    return all;
}

std::shared_ptr<MP4MemoryAtom> MP4MemoryAtom::childAtomWithType(MP4AtomType type) const {
    for (const auto& child : children_) {
        if (child->type() == type) return child;
    }
    return nullptr;
}

std::uint64_t MP4MemoryAtom::addChild(std::shared_ptr<MP4MemoryAtom> child) {
    // Taken before the move, after which child is null. The result is the number of bytes the
    // children grew by.
    const std::uint64_t length = child->length();
    children_.push_back(std::move(child));
    return length;
}

std::uint64_t MP4MemoryAtom::insertChildAtFront(std::shared_ptr<MP4MemoryAtom> child) {
    const std::uint64_t length = child->length();
    children_.insert(children_.begin(), std::move(child));
    return length;
}

std::int64_t MP4MemoryAtom::replaceChildAtomOfType(MP4AtomType type, std::shared_ptr<MP4MemoryAtom> atom) {
    const auto old = childAtomWithType(type);
    // Without an atom of that type the new one is appended, and the change is its full length.
    if (!old) return std::int64_t(addChild(std::move(atom)));
    return replaceChild(old.get(), std::move(atom));
}

std::int64_t MP4MemoryAtom::replaceChild(const MP4MemoryAtom* old, std::shared_ptr<MP4MemoryAtom> atom) {
    for (auto& child : children_) {
        // Matches by identity, not by type, so one of several children of equal type can be
        // chosen.
        if (child.get() == old) {
            // Computed before the old child is let go: 120 bytes in place of 100 give 20, and 80
            // in place of 100 give -20.
            const std::int64_t delta = std::int64_t(atom->length()) - std::int64_t(child->length());
            child = std::move(atom);
            return delta;
        }
    }
    // An `old` that is not among the children turns the replacement into an append.
    return std::int64_t(addChild(std::move(atom)));
}

}  // namespace TeskAudio
