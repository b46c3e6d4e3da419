/*
 * Recovers a file path from two binary layouts and archives the wrapper that carries one of them.
 * Each path reader goes through a bounds-checked Reader, where a read past the end yields none
 * instead of touching memory. The bookmark reader follows offsets from a header to a table of
 * contents, to an array, to its strings, and gives up at the first inconsistency. The alias reader
 * walks a run of tagged items, keeps what it gathered before a damaged one and then picks the best
 * path. Both refuse paths with "." or ".." components.
 */
#include "Tesk/Document/TeskLegacyFileReference.h"

#include <cstring>

namespace TeskLegacyFileReference {

namespace {

// Bounds-checked reads over the record.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    std::size_t size() const { return data_.size(); }
    // Written as a subtraction because offset + count could wrap. The first test keeps the
    // subtraction from going below zero: with 10 bytes, offset 8 and count 4, it compares 4 with 2
    // and fails.
    bool has(std::size_t offset, std::size_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    std::optional<std::uint32_t> le32(std::size_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        const auto* p = data_.data() + offset;
        // Assembled byte by byte, so neither the host's byte order nor the alignment of the offset
        // matters.
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    std::optional<std::uint16_t> be16(std::size_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        return std::uint16_t(data_[offset] << 8 | data_[offset + 1]);
    }
    std::optional<std::string> text(std::size_t offset, std::size_t count) const {
        if (!has(offset, count)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(data_.data() + offset), count);
    }

private:
    std::span<const std::uint8_t> data_;
};

constexpr std::uint32_t kBookmarkTOCMagic = 0xfffffffe;
constexpr std::uint32_t kBookmarkStringType = 0x0101;
constexpr std::uint32_t kBookmarkArrayType = 0x0601;
constexpr std::uint32_t kBookmarkPathKey = 0x1004;
// Bounds the walk along linked tables: one whose next offset leads back to itself is visited 16
// times and then dropped.
constexpr std::size_t kMaximumTOCs = 16;
constexpr std::size_t kMaximumComponents = 4096;

// A string item of the bookmark's data section.
std::optional<std::string> bookmarkString(const Reader& r, std::size_t dataStart, std::uint32_t offset) {
    const std::size_t item = dataStart + offset;
    // Offsets come from the data, so where std::size_t has 32 bits the sum can wrap round to a
    // small, seemingly valid position.
    if (item < dataStart) return std::nullopt;
    auto length = r.le32(item);
    auto type = r.le32(item + 4);
    if (!length || !type || *type != kBookmarkStringType) return std::nullopt;
    return r.text(item + 8, *length);
}

// Each component must stay a single step of the joined path. A slash inside it would add steps,
// and ".." would climb out of the folders before it.
bool plainComponent(const std::string& component) {
    return !component.empty() && component != "." && component != ".." && component.find('/') == std::string::npos &&
           component.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> pathFromBookmarkData(std::span<const std::uint8_t> data) {
    Reader r(data);
    if (!r.has(0, 4) || std::memcmp(data.data(), "book", 4) != 0) return std::nullopt;
    auto headerSize = r.le32(12);
    if (!headerSize || !r.has(*headerSize, 4)) return std::nullopt;
    const std::size_t dataStart = *headerSize;
    // The data section opens with the offset of the first table. This offset and those read later
    // count from dataStart, not from the start of the record.
    auto tocOffset = r.le32(dataStart);
    for (std::size_t visited = 0; tocOffset && *tocOffset != 0 && visited < kMaximumTOCs; ++visited) {
        const std::size_t toc = dataStart + *tocOffset;
        // A read past the end gives an empty optional, which compares unequal to the constant, so
        // a truncated table is refused here too.
        if (toc < dataStart || r.le32(toc + 4) != kBookmarkTOCMagic) return std::nullopt;
        auto count = r.le32(toc + 16);
        // Entries of 12 bytes follow a 20-byte table header: a count of 3 needs 36 bytes from toc
        // + 20. Checking them together first also keeps a huge count from driving the loop.
        if (!count || !r.has(toc + 20, std::size_t(*count) * 12)) return std::nullopt;
        for (std::uint32_t i = 0; i < *count; ++i) {
            const std::size_t record = toc + 20 + std::size_t(i) * 12;
            if (r.le32(record) != kBookmarkPathKey) continue;
            auto offset = r.le32(record + 4);
            if (!offset) return std::nullopt;
            const std::size_t array = dataStart + *offset;
            auto length = r.le32(array);
            // The array holds its length in bytes, its type, then 4-byte string offsets, so a
            // length of 12 means three components. The last test covers every offset, which is
            // what lets the loop below dereference le32 unchecked.
            if (array < dataStart || !length || r.le32(array + 4) != kBookmarkArrayType || *length % 4 != 0 ||
                *length / 4 > kMaximumComponents || !r.has(array + 8, *length)) {
                return std::nullopt;
            }
            std::string path;
            for (std::uint32_t c = 0; c < *length / 4; ++c) {
                auto component = bookmarkString(r, dataStart, *r.le32(array + 8 + std::size_t(c) * 4));
                if (!component || !plainComponent(*component)) return std::nullopt;
                path += "/" + *component;
            }
            // An array of length 0 is well formed but names no file, so it gives none.
            if (path.empty()) return std::nullopt;
            return path;
        }
        tocOffset = r.le32(toc + 12);
    }
    return std::nullopt;
}

namespace {

constexpr std::uint16_t kAliasEndTag = 0xffff;
constexpr std::uint16_t kAliasFullPathTag = 2;
constexpr std::uint16_t kAliasPOSIXPathTag = 18;
constexpr std::uint16_t kAliasMountPointTag = 19;
constexpr std::size_t kAliasVersion2TagStart = 150;
constexpr std::size_t kAliasVersion3TagStart = 58;

bool plainPath(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
    std::size_t start = 1;
    // The bound includes path.size() so that a path ending in a slash yields a last empty
    // component; substr allows a start equal to the size. Empty components pass, so "/a//b" is
    // accepted and "/a/../b" is not.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto component = path.substr(start, end - start);
        if (component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> pathFromAliasData(std::span<const std::uint8_t> data) {
    Reader r(data);
    auto version = r.be16(6);
    if (!version) return std::nullopt;
    std::size_t tag;
    if (*version == 2)
        tag = kAliasVersion2TagStart;
    else if (*version == 3)
        tag = kAliasVersion3TagStart;
    else
        return std::nullopt;
    std::optional<std::string> posixPath, mountPoint, fullPath;
    while (true) {
        auto type = r.be16(tag);
        auto length = r.be16(tag + 2);
        // Running out of bytes ends the walk like the end tag does, and the items already read
        // still count.
        if (!type || !length || *type == kAliasEndTag) break;
        auto value = r.text(tag + 4, *length);
        if (!value) break;
        if (*type == kAliasPOSIXPathTag)
            posixPath = value;
        else if (*type == kAliasMountPointTag)
            mountPoint = value;
        else if (*type == kAliasFullPathTag)
            fullPath = value;
        // Values are padded to an even length: one of 5 bytes advances the position by 4 + 5 + 1 =
        // 10. Every step is at least 4, so the walk ends. A repeated tag replaces the earlier
        // value.
        tag += 4 + *length + (*length % 2);
    }
    if (posixPath && !posixPath->empty()) {
        std::string path = *posixPath;
        if (path.front() != '/') path = "/" + path;
        // The slash added to the mount point makes the prefix test stop at a folder boundary:
        // "/Volumes/Disk2/a.wav" does not count as lying under "/Volumes/Disk". A path
        // "Music/a.wav" with that mount point becomes "/Volumes/Disk/Music/a.wav".
        if (mountPoint && *mountPoint != "/" && !mountPoint->empty() && path.rfind(*mountPoint + "/", 0) != 0) {
            std::string mount = *mountPoint;
            while (!mount.empty() && mount.back() == '/') mount.pop_back();
            path = mount + path;
        }
        // A path refused here does not end the search; the colon-separated one is still tried.
        if (plainPath(path)) return path;
    }
    if (fullPath) {
        // "Volume:Folder:File": the folders under the root of the volume.
        const auto colon = fullPath->find(':');
        if (colon == std::string::npos) return std::nullopt;
        std::string path;
        // Colon and slash trade places, since a colon separates folders here and a slash may be
        // part of a name: "Disk:Music:a/b.wav" becomes "/Music/a:b.wav". Starting at the first
        // colon drops the volume name and supplies the leading slash.
        for (char c : fullPath->substr(colon)) path += c == ':' ? '/' : (c == '/' ? ':' : c);
        if (plainPath(path)) return path;
    }
    return std::nullopt;
}

}  // namespace TeskLegacyFileReference

using Platform::ArchiveClass;

const ArchiveClass& TeskLegacyAliasRecord::archiveClass() {
    // Archives know this class by the registered name, which differs from the C++ one. Changing
    // the string would change the name it is registered for.
    static const auto& cls = ArchiveClass::registerClass<TeskLegacyAliasRecord>("BDAlias");
    return cls;
}

void TeskLegacyAliasRecord::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    coder.encodeBytes(aliasData, "aliasData");
}

std::shared_ptr<TeskLegacyAliasRecord> TeskLegacyAliasRecord::initWithCoder(Platform::KeyedUnarchiver& coder) {
    auto bytes = coder.decodeBytesForKey("aliasData");
    // Without the bytes there is no record. Empty bytes still make one, and pathFromAliasData then
    // answers none because it finds no version.
    if (!bytes) return nullptr;
    auto record = std::make_shared<TeskLegacyAliasRecord>();
    record->aliasData = std::move(*bytes);
    return record;
}
