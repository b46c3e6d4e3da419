/*
 * Reads and writes the tag items of an MPEG-4 file by two separate routes. Reading walks from
 * 'moov' down to one 'data' atom of the open file and decodes its value, keeping nothing for the
 * next call. Writing goes through rewrite, which loads 'moov' as a tree in memory, lets a callback
 * edit it and report its change in length, corrects the chunk offsets by that amount and joins the
 * result with the old bytes around it in a new file. file_ is then replaced, so later reads see
 * the new contents.
 */
#include "TeskAudio/SongTags/MP4/MP4Tags.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "TeskAudio/SongTags/internal/TagFile.h"
#include "TeskAudio/SongTags/internal/TagText.h"

namespace TeskAudio {

using internal::readBigEndian32;
using internal::readBigEndian64;
using internal::TagFile;
using namespace MP4AtomTypes;

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.TeskAudio", "SongTags");
    return logger;
}

Platform::Error writeError(const std::string& what, std::optional<Platform::Error> cause = std::nullopt) {
    auto error = songTagsError(SongTagsErrorCode::writeFailed, "The tags could not be written: " + what);
    return cause ? error.causedBy(*cause) : error;
}

// A 'data' atom's children area: type indicator, locale, value.
std::optional<MP4TagValue> valueOfDataAtom(const MP4FileAtom& dataAtom) {
    // The length is checked before childData loads the area, so an oversized value costs no
    // memory. The extra 8 bytes are the type indicator and locale, which do not count towards the
    // value's limit.
    if (dataAtom.length() - dataAtom.childDataOffset() > MP4Tags::kMaximumValueSize + 8) return std::nullopt;
    auto area = dataAtom.childData();
    if (!area || area->size() < 8) return std::nullopt;
    const std::uint32_t indicator = readBigEndian32(area->data());
    return MP4Tags::valueForData(std::span(*area).subspan(8), indicator);
}

// Lays out what valueOfDataAtom reads back: a type of 14 becomes the bytes 00 00 00 0E, then four
// zero bytes of locale, then the value. The mask keeps the indicator's top byte 0.
std::shared_ptr<MP4MemoryAtom> makeDataAtom(std::span<const std::uint8_t> bytes, std::uint32_t dataType) {
    std::vector<std::uint8_t> payload;
    payload.reserve(8 + bytes.size());
    internal::appendBigEndian32(payload, dataType & 0xFFFFFF);
    internal::appendBigEndian32(payload, 0);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return MP4MemoryAtom::memoryAtomWithType(data, std::move(payload));
}

// The handler an iTunes-style 'meta' needs: "mdir" with "appl" as its maker.
std::shared_ptr<MP4MemoryAtom> makeHandlerAtom() {
    // The handler type lies at offset 8 and the maker at 12; all other bytes stay 0. With its
    // 8-byte header the atom takes 34 bytes.
    std::vector<std::uint8_t> payload(26, 0);
    std::memcpy(payload.data() + 8, "mdir", 4);
    std::memcpy(payload.data() + 12, "appl", 4);
    return MP4MemoryAtom::memoryAtomWithType(hdlr, std::move(payload));
}

// The 'udta' of the 'moov', made when missing.
std::shared_ptr<MP4MemoryAtom> userDataAtom(MP4MemoryAtom& moovAtom) {
    // The caller shares the returned atom with the tree, so children added to it become part of
    // 'moov' without being put back.
    auto atom = moovAtom.childAtomWithType(udta);
    if (!atom) {
        atom = MP4MemoryAtom::memoryAtomWithType(udta);
        moovAtom.addChild(atom);
    }
    return atom;
}

// write(2) may take fewer bytes than asked, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated. A count of 0 succeeds without writing.
Platform::Status writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return writeError("the new file could not be written.", Platform::posixError(errno, "write"));
        bytes += n;
        count -= std::size_t(n);
    }
    return {};
}

// Copies the bytes from start up to but not including end, at most 1 MiB at a time: 2.5 MiB goes
// in pieces of 1, 1 and 0.5. start must not lie beyond end, as the difference is unsigned; equal
// values copy nothing.
Platform::Status copyRange(const TagFile& from, int to, std::uint64_t start, std::uint64_t end) {
    std::vector<std::uint8_t> chunk(std::size_t(std::min<std::uint64_t>(end - start, 1 << 20)));
    while (start < end) {
        const auto n = std::size_t(std::min<std::uint64_t>(end - start, chunk.size()));
        if (auto status = from.read(start, std::span(chunk.data(), n)); !status) return writeError("the file could not be read.", status.error());
        if (auto status = writeAll(to, chunk.data(), n); !status) return status;
        start += n;
    }
    return {};
}

}  // namespace

Platform::Result<std::shared_ptr<MP4Tags>> MP4Tags::withMP4File(const std::filesystem::path& path, int openFlags) {
    auto file = TagFile::open(path, openFlags);
    if (!file) return file.error();
    return std::shared_ptr<MP4Tags>(new MP4Tags(path, std::make_shared<TagFile>(std::move(*file)), openFlags));
}

MP4Tags::MP4Tags(std::filesystem::path path, std::shared_ptr<TagFile> file, int openFlags)
    : path_(std::move(path)), file_(std::move(file)), openFlags_(openFlags) {}

MP4Tags::~MP4Tags() = default;

// ---- reading ----

Platform::Result<std::shared_ptr<MP4FileAtom>> MP4Tags::itemList() const {
    // The result has three outcomes: an error from a damaged atom, null when a level is missing,
    // or the 'ilst'. The walk stops at the first error or null and passes it on, so callers test
    // both the result and the pointer.
    auto atom = MP4FileAtom::fileAtomWithType(moov, file_);
    for (const MP4AtomType type : {udta, meta, ilst}) {
        if (!atom || !*atom) return atom;
        atom = (*atom)->childAtomWithType(type);
    }
    return atom;
}

std::optional<MP4TagValue> MP4Tags::readAtom(MP4AtomType code) const {
    auto list = itemList();
    if (!list || !*list) return std::nullopt;
    auto item = (*list)->childAtomWithType(code);
    if (!item || !*item) return std::nullopt;
    auto dataAtom = (*item)->childAtomWithType(data);
    if (!dataAtom || !*dataAtom) return std::nullopt;
    return valueOfDataAtom(**dataAtom);
}

std::optional<MP4TagValue> MP4Tags::readUUIDAtom(const std::array<std::uint8_t, 16>& identifier) const {
    auto moovAtom = MP4FileAtom::fileAtomWithType(moov, file_);
    if (!moovAtom || !*moovAtom) return std::nullopt;
    auto userData = (*moovAtom)->childAtomWithType(udta);
    if (!userData || !*userData) return std::nullopt;
    auto children = (*userData)->children();
    if (!children) return std::nullopt;
    for (const auto& child : *children) {
        if (child->type() != uuid) continue;
        auto id = child->readChildData(0, 16);
        if (!id || !std::equal(id->begin(), id->end(), identifier.begin())) continue;
        // The 'data' atom follows the 16 identifier bytes, so a plain child walk would take the
        // identifier for a header. For a 'uuid' atom at 1000 with an 8-byte header, 'data' starts
        // at 1000 + 8 + 16 = 1024 and must end within the 'uuid' atom.
        const std::uint64_t start = child->offset() + child->childDataOffset() + 16;
        auto dataAtom = MP4FileAtom::fileAtomWithOffset(start, child->offset() + child->length(), false, file_);
        if (!dataAtom || (*dataAtom)->type() != data) return std::nullopt;
        return valueOfDataAtom(**dataAtom);
    }
    return std::nullopt;
}

std::optional<MP4TagValue> MP4Tags::valueForData(std::span<const std::uint8_t> bytes, std::uint32_t typeIndicator) {
    // Only the low 24 bits name the type. A number outside the enum matches no case and falls
    // through to none. JPEG and PNG share one branch because the picture is made from the bytes
    // alone, whichever of the two was declared.
    switch (MP4DataType(typeIndicator & 0xFFFFFF)) {
    case MP4DataType::jpeg:
    case MP4DataType::png: {
        auto image = SongTagImage::fromData(bytes);
        if (!image) return std::nullopt;
        return MP4TagValue(std::move(*image));
    }
    case MP4DataType::raw: return MP4TagValue(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    case MP4DataType::utf8: return MP4TagValue(internal::trimmingNULs(internal::textFromUTF8(bytes)));
    }
    return std::nullopt;
}

std::optional<std::string> MP4Tags::textAtom(MP4AtomType code) const {
    auto value = readAtom(code);
    if (!value) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
    return std::nullopt;
}

std::optional<SongTagImage> MP4Tags::coverArt() const {
    auto value = readAtom(MP4TagCodes::coverArt);
    if (!value) return std::nullopt;
    if (auto* image = std::get_if<SongTagImage>(&*value)) return std::move(*image);
    // A cover stored as type 0 arrives as plain bytes, since valueForData makes pictures only for
    // types 13 and 14; it is tried as a picture here.
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*value)) {
        auto image = SongTagImage::fromData(*bytes);
        if (image) return std::move(*image);
    }
    return std::nullopt;
}

// ---- building ----

std::shared_ptr<MP4MemoryAtom> MP4Tags::createDataAtom(MP4AtomType code, std::span<const std::uint8_t> bytes, std::uint32_t dataType) {
    auto item = MP4MemoryAtom::memoryAtomWithType(code);
    item->addChild(makeDataAtom(bytes, dataType));
    return item;
}

std::shared_ptr<MP4MemoryAtom> MP4Tags::createUUIDAtom(const std::array<std::uint8_t, 16>& identifier, std::span<const std::uint8_t> bytes,
                                                       std::uint32_t dataType) {
    // The identifier is the atom's own data and 'data' its child, so in the file the identifier
    // comes first, as readUUIDAtom expects.
    auto atom = MP4MemoryAtom::memoryAtomWithType(uuid, std::vector<std::uint8_t>(identifier.begin(), identifier.end()));
    atom->addChild(makeDataAtom(bytes, dataType));
    return atom;
}

Platform::Result<std::int64_t> MP4Tags::addItems(MP4MemoryAtom& moovAtom, std::span<const MP4TagItem> items) {
    // Measured before any container is made, so the answer includes them. A 5-byte title put into
    // a 'moov' without 'udta' adds 8 for 'udta', 12 for 'meta', 34 for 'hdlr', 8 for 'ilst' and 29
    // for the item, 91 in all. A shorter value in place of a longer one gives a negative answer.
    const auto before = std::int64_t(moovAtom.length());
    auto userData = userDataAtom(moovAtom);
    auto metaAtom = userData->childAtomWithType(meta);
    if (!metaAtom) {
        metaAtom = MP4MemoryAtom::memoryAtomWithType(meta, std::vector<std::uint8_t>(4, 0));
        userData->addChild(metaAtom);
    }
    if (!metaAtom->childAtomWithType(hdlr)) metaAtom->insertChildAtFront(makeHandlerAtom());
    auto list = metaAtom->childAtomWithType(ilst);
    if (!list) {
        list = MP4MemoryAtom::memoryAtomWithType(ilst);
        metaAtom->addChild(list);
    }
    // Items are applied in order, so of two with the same code the later replaces the earlier. The
    // old item goes as a whole, with all its children.
    for (const MP4TagItem& item : items) list->replaceChildAtomOfType(item.code, createDataAtom(item.code, item.bytes, item.dataType));
    return std::int64_t(moovAtom.length()) - before;
}

// Overwrites the offsets where they stand and never resizes a table, so the length change worked
// out before stays true. An error can leave some entries already moved; rewrite then drops the
// tree before any file is made.
Platform::Status MP4Tags::fixStco(MP4MemoryAtom& moovAtom, std::int64_t delta, std::uint64_t from) {
    if (delta == 0) return {};
    for (const auto& track : moovAtom.children()) {
        if (track->type() != trak) continue;
        std::shared_ptr<MP4MemoryAtom> table = track;
        for (const MP4AtomType type : {mdia, minf, stbl}) {
            if (table) table = table->childAtomWithType(type);
        }
        bool found = false;
        // The loop runs over a copy of the pointers, not of the atoms, so the edits below reach
        // the tree. A track lacking one of the levels gives an empty list.
        for (const auto& child : table ? table->children() : std::vector<std::shared_ptr<MP4MemoryAtom>>{}) {
            if (child->type() != stco && child->type() != co64) continue;
            found = true;
            const std::size_t entrySize = child->type() == stco ? 4 : 8;
            std::vector<std::uint8_t>& bytes = child->ownData();
            if (bytes.size() < 8) return songTagsError(SongTagsErrorCode::malformed, "A chunk-offset table is cut short.");
            // The table is 4 bytes of version and flags, a 4-byte count, then the entries. A
            // 20-byte 'stco' payload has room for (20 - 8) / 4 = 3 offsets, so a count of 4 is
            // refused before anything past the end is touched.
            const std::uint64_t count = readBigEndian32(bytes.data() + 4);
            if (count > (bytes.size() - 8) / entrySize) {
                return songTagsError(SongTagsErrorCode::malformed, "A chunk-offset table holds fewer offsets than it says.");
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint8_t* entry = bytes.data() + 8 + i * entrySize;
                const std::uint64_t offset = entrySize == 4 ? readBigEndian32(entry) : readBigEndian64(entry);
                // Media data ahead of the old end of 'moov' stays put. With from = 5000 and delta
                // = 91, an offset of 4000 is kept and 5000 becomes 5091.
                if (offset < from) continue;
                // A negative delta works through unsigned wraparound: 5000 with a delta of -20
                // gives 4980.
                const std::uint64_t moved = offset + std::uint64_t(delta);
                if (entrySize == 4) {
                    if (moved > std::numeric_limits<std::uint32_t>::max()) {
                        return songTagsError(SongTagsErrorCode::unsupported, "The media data would move past 4 GiB, beyond a 32-bit chunk offset.");
                    }
                    internal::writeBigEndian32(entry, std::uint32_t(moved));
                } else {
                    internal::writeBigEndian64(entry, moved);
                }
            }
        }
        // A track without a table is only logged; the write goes on.
        if (!found) log().error("MP4Tags : (ERROR) Could not find stco or co64");
    }
    return {};
}

// ---- writing ----

Platform::Status MP4Tags::setText(MP4AtomType code, std::string_view text) {
    // The text is stored without a terminating NUL. An empty text writes an item with an empty
    // value; it does not remove the item.
    return setData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), code, std::uint32_t(MP4DataType::utf8));
}

Platform::Status MP4Tags::setCoverArt(const SongTagImage& image) {
    auto png = image.PNGRepresentation();
    if (!png) return png.error();
    return setData(*png, MP4TagCodes::coverArt, std::uint32_t(MP4DataType::png));
}

Platform::Status MP4Tags::setData(std::span<const std::uint8_t> bytes, MP4AtomType code, std::uint32_t dataType) {
    const MP4TagItem item{code, dataType, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    return setItems(std::span(&item, 1));
}

Platform::Status MP4Tags::setItems(std::span<const MP4TagItem> items) {
    // All sizes are checked first, so one oversized item refuses the whole batch with the file
    // untouched. Exactly 64 MiB still passes.
    for (const auto& item : items) {
        if (item.bytes.size() > kMaximumValueSize) return songTagsError(SongTagsErrorCode::tooLarge, "A tag value is larger than 64 MB.");
    }
    return rewrite([&](MP4MemoryAtom& moovAtom) { return addItems(moovAtom, items); });
}

Platform::Status MP4Tags::setUserData(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 16>& identifier,
                                      std::uint32_t dataType) {
    if (bytes.size() > kMaximumValueSize) return songTagsError(SongTagsErrorCode::tooLarge, "A tag value is larger than 64 MB.");
    return rewrite([&](MP4MemoryAtom& moovAtom) -> Platform::Result<std::int64_t> {
        const auto before = std::int64_t(moovAtom.length());
        auto userData = userDataAtom(moovAtom);
        auto atom = createUUIDAtom(identifier, bytes, dataType);
        const MP4MemoryAtom* old = nullptr;
        for (const auto& child : userData->children()) {
            const auto& own = child->ownData();
            // A parsed 'uuid' atom is kept as raw bytes, so its own data holds the identifier and
            // the nested 'data' atom; hence the comparison of the first 16 bytes with a size of at
            // least 16.
            if (child->type() == uuid && own.size() >= 16 && std::equal(identifier.begin(), identifier.end(), own.begin())) {
                old = child.get();
                break;
            }
        }
        if (old) {
            userData->replaceChild(old, std::move(atom));
        } else {
            userData->addChild(std::move(atom));
        }
        return std::int64_t(moovAtom.length()) - before;
    });
}

// Everything that can be refused because of the file's contents is settled in memory before the
// temporary file is made. The edit must return the exact change in length of 'moov', because the
// chunk offsets are moved by that number.
Platform::Status MP4Tags::rewrite(const std::function<Platform::Result<std::int64_t>(MP4MemoryAtom& moov)>& edit) {
    if ((openFlags_ & O_ACCMODE) == O_RDONLY) {
        return songTagsError(SongTagsErrorCode::notWritable, "The tags of “" + path_.filename().string() + "” were opened for reading only.");
    }
    auto fileSize = file_->size();
    if (!fileSize) return fileSize.error();
    auto atoms = MP4FileAtom::topLevelAtoms(file_);
    if (!atoms) return atoms.error();
    const auto found = std::find_if(atoms->begin(), atoms->end(), [](const auto& atom) { return atom->type() == moov; });
    if (found == atoms->end()) {
        log().error("MP4Tags : (ERROR) No moov atom found in file!");
        return songTagsError(SongTagsErrorCode::noTag, "“" + path_.filename().string() + "” is not an MPEG-4 file with a movie atom.");
    }
    const MP4FileAtom& oldMoov = **found;
    if (oldMoov.length() > kMaximumMoovSize) return songTagsError(SongTagsErrorCode::tooLarge, "The file's movie atom is larger than 256 MB.");
    auto bytes = oldMoov.data();
    if (!bytes) return bytes.error();
    auto tree = MP4MemoryAtom::parse(*bytes);
    if (!tree) return tree.error();
    auto delta = edit(**tree);
    if (!delta) return delta.error();

    // Taken from the old atom: it marks both where the copied tail begins and which offsets move.
    const std::uint64_t moovEnd = oldMoov.offset() + oldMoov.length();
    // With an unchanged length nothing after 'moov' shifts, so offsets and fragments can stay as
    // they are.
    if (*delta != 0) {
        // Fragments may address the media data absolutely; they are not moved.
        for (auto it = found + 1; it != atoms->end(); ++it) {
            if ((*it)->type() == moof) return songTagsError(SongTagsErrorCode::unsupported, "Tags are not written into fragmented MPEG-4 files.");
        }
        if (auto status = fixStco(**tree, *delta, moovEnd); !status) return status;
    }
    // Serialized only after fixStco, so that the bytes carry the corrected offsets.
    auto newMoov = (*tree)->data();

    auto destination = Platform::resolvedWriteDestination(path_);
    if (!destination) return writeError("its place could not be found.", destination.error());
    Platform::removeAbandonedTemporaryItems(*destination);
    const std::filesystem::path temporary = Platform::temporaryItemPathBeside(*destination);
    // O_EXCL refuses a path that already exists rather than overwriting it, and mode 0600 keeps
    // other users out of the copy while it is being written.
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return writeError("a new file could not be made beside it.", Platform::posixError(errno, "open"));
    // The new file is the old bytes before 'moov', the new 'moov', then the old bytes from moovEnd
    // on. Each step runs only if those before it succeeded, so status keeps the first error.
    Platform::Status status = copyRange(*file_, out, 0, oldMoov.offset());
    if (status) status = writeAll(out, newMoov->data(), newMoov->size());
    if (status) status = copyRange(*file_, out, moovEnd, *fileSize);
    // The flush comes before the replacement, so that the name does not pass to a file whose data
    // has not reached the disk.
    if (status && ::fsync(out) != 0) status = writeError("the new file could not be flushed to disk.", Platform::posixError(errno, "fsync"));
    // close stands first in the condition so that the descriptor is released after a failure too;
    // its own error counts only when nothing failed earlier.
    if (::close(out) != 0 && status) status = writeError("the new file could not be closed.", Platform::posixError(errno, "close"));
    if (status) status = Platform::replaceItem(*destination, temporary);
    if (!status) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return status;
    }

    // The descriptor still reads the old file; the new one takes its place.
    auto reopened = TagFile::open(path_, openFlags_ & ~(O_CREAT | O_TRUNC | O_EXCL));
    // The reopening leaves out O_TRUNC, which would empty the file just written, and O_CREAT with
    // O_EXCL, which would fail because it exists. An error at this point comes after the
    // replacement, so the new tags are already on disk.
    if (!reopened) return reopened.error();
    // Atoms handed out earlier hold their own reference to the old TagFile and go on reading the
    // old contents.
    file_ = std::make_shared<TagFile>(std::move(*reopened));
    return {};
}

}  // namespace TeskAudio
