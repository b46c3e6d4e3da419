/*
 * Holds a matrix of spectrum values, one row per frame and one column per bin, fills it block by
 * block, cuts image tiles from it and stores it as a keyed archive. setLength must give the matrix
 * its size before insertConstantQBlock copies rows in; each insert then queues a notification for
 * its segment on the main queue. Large matrices live in a mapped temporary file, and inserting,
 * drawing and caching hand their pages back once used. Archives are read in two ways, through a
 * KeyedUnarchiver or object by object from memory or a file, and both apply the same checks on
 * version, ranges and matrix shape.
 */
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "Platform/KeyedArchiver.h"
#include "Platform/NotificationCenter.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/internal/BinaryPropertyList.h"
#include "ZOLTMusicInformationRetrieval/CacheFiles.h"

namespace ZOLTMIR {

namespace {

// Gives the archive checks of both readers one error domain and code, so that only the text tells
// which check failed.
Platform::Error damaged(const std::string& what) {
    return Platform::Error(Platform::PropertyListErrorDomain,
                           static_cast<std::int64_t>(Platform::KeyedArchiveErrorCode::WrongType),
                           "The spectrogram archive is damaged: " + what + ".");
}

// A matrix has one column per bin of its notes (setLength): a header that says
// otherwise contradicts its values, and the views would read them wrongly.
bool columnsFitNotes(std::uint64_t columns, std::uint8_t startNote, std::uint8_t endNote, std::uint32_t binsPerNote) {
    // endNote is exclusive: notes 21 to 109 at 3 bins per note make 88 notes and 264 columns. An
    // end at or below the start counts as no notes, which only a matrix without columns fits. At
    // most 255 notes times a 32-bit bin count cannot overflow 64 bits.
    const std::uint64_t notes = endNote > startNote ? std::uint64_t(endNote - startNote) : 0;
    return columns == notes * binsPerNote;
}

// Values of a long recording's matrix live in an anonymous file mapped into memory:
// what the operation has written and no one is reading can leave the process's
// memory (the file keeps it) and comes back when it is read. The whole matrix in the
// heap would grow with the recording, 9 MB a minute.
class MappedValues {
public:
    // Answers null when the file, its blocks or the mapping cannot be had, having closed what it
    // opened; setLength then falls back to the heap. The count must be above 0, since an empty
    // range cannot be mapped.
    static std::shared_ptr<MappedValues> make(std::size_t count) {
        const int fd = Platform::openAnonymousTemporaryFile();
        if (fd < 0) return nullptr;
        const std::size_t bytes = count * sizeof(float);
        // The file's blocks are taken now: a page written later into a file the disk
        // has no room for would stop the process.
        if (::posix_fallocate(fd, 0, off_t(bytes)) != 0) {
            ::close(fd);
            return nullptr;
        }
        // The mapping has to be shared: write() goes through the descriptor and must show in this
        // memory, and pages dropped by release() must come back with what was stored in them. A
        // private mapping would lose changed pages.
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        // From here the object owns both the mapping and the descriptor. The constructor is
        // private, so std::make_shared could not call it.
        return std::shared_ptr<MappedValues>(new MappedValues(static_cast<float*>(memory), bytes, fd));
    }
    ~MappedValues() {
        ::munmap(_memory, _bytes);
        ::close(_fd);
    }
    // A copy would unmap the same memory and close the same descriptor a second time.
    MappedValues(const MappedValues&) = delete;
    MappedValues& operator=(const MappedValues&) = delete;

    float* values() const { return _memory; }
    // Writes values from value `first` on into the file, where the mapping sees them:
    // the pages never enter the process, and nothing faults a page at a time. False
    // when the file refused them.
    bool write(std::size_t first, std::span<const float> values) const {
        // The offset is in bytes: value 1000 starts at byte 4000.
        return Platform::writeFullyAt(_fd, values.data(), values.size_bytes(), std::int64_t(first * sizeof(float)));
    }
    // Lets the whole pages of the bytes that lie in the mapping leave the process's
    // memory; their values stay in the file.
    void release(const void* from, std::size_t count) const {
        // The range is first cut to the mapping, then rounded inwards to page borders, so that a
        // page shared with neighbouring values stays. With pages of 4096 bytes, addresses 5000 to
        // 20000 give 8192 to 16384, two pages. A range wholly outside the mapping ends with last
        // at or below first and releases nothing, so callers may pass any address.
        const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const auto begin = std::max(std::uintptr_t(from), std::uintptr_t(_memory));
        const auto end = std::min(std::uintptr_t(from) + count, std::uintptr_t(_memory) + _bytes);
        const std::uintptr_t first = (begin + page - 1) / page * page;
        const std::uintptr_t last = end / page * page;
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }

private:
    MappedValues(float* memory, std::size_t bytes, int fd) : _memory(memory), _bytes(bytes), _fd(fd) {}
    float* _memory;
    std::size_t _bytes;
    int _fd;
};

// Matrices from this many values on are mapped (about 3 minutes of a recording).
constexpr std::uint64_t mappedMatrixElementCount = std::uint64_t(8) << 20;

}  // namespace

// Sets the parameters only. The matrix comes later, from setLength or withMatrix, and
// insertConstantQBlock needs it.
std::shared_ptr<Spectrogram> Spectrogram::initWithSampleRate(std::uint64_t sampleRate, std::uint32_t blockLength,
                                                             std::uint32_t skipLength, std::uint32_t binsPerNote,
                                                             std::uint8_t startNote, std::uint8_t endNote,
                                                             std::uint32_t displayOffset) {
    // The block length is a divisor in insertConstantQBlock and the step from tile to tile, so 0
    // has no meaning here.
    PLATFORM_ASSERT(blockLength > 0);
    std::shared_ptr<Spectrogram> spectrogram(new Spectrogram());
    spectrogram->_sampleRate = sampleRate;
    spectrogram->_blockLength = blockLength;
    spectrogram->_skipLength = skipLength;
    spectrogram->_binsPerNote = binsPerNote;
    spectrogram->_startNote = startNote;
    spectrogram->_endNote = endNote;
    spectrogram->_displayOffset = displayOffset;
    return spectrogram;
}

// Makes a new matrix of `frames` rows and drops the one before it, values included. The column
// count follows the rule that columnsFitNotes checks when an archive is read back.
void Spectrogram::setLength(std::uint64_t frames) {
    const std::uint64_t notes = _endNote > _startNote ? std::uint64_t(_endNote - _startNote) : 0;
    const std::uint64_t columns = notes * _binsPerNote;
    // The archive's limit guards what is read back, not what a long recording makes:
    // beyond it the matrix is only not cached.
    std::size_t count = 0, bytes = 0;
    PLATFORM_ASSERT(!__builtin_mul_overflow(frames, columns, &count) &&
                    !__builtin_mul_overflow(count, sizeof(float), &bytes));
    // _mapped must be set only while _matrix lies in that mapping. Were an old one left beside a
    // heap matrix, insertConstantQBlock would write blocks into a file that the matrix does not
    // read.
    _mapped.reset();
    // At 264 columns, 31775 frames make 8388600 values and stay in the heap, while 31776 frames
    // make 8388864 and reach the limit of 8388608.
    if (count >= mappedMatrixElementCount) {
        if (auto mapped = MappedValues::make(count)) {
            // The matrix is laid over the mapping's own memory, so values written through the file
            // appear in its components without a copy.
            auto values = ZOLTMutableRealVector::initWithBytesNoCopy(mapped->values(), count, mapped);
            _matrix = ZOLTMutableRealMatrix::initWithRealVector(std::move(values), frames, columns);
            _mapped = std::move(mapped);
            return;
        }
    }
    // Reached by small matrices and by large ones whose mapping failed. With _mapped null,
    // releaseValues does nothing and inserts go through memory.
    _matrix = ZOLTMutableRealMatrix::initWithRows(frames, columns);
}

// Does nothing for a matrix in the heap. It is const because the values stay readable: only the
// pages holding them leave memory. The cast relies on setLength, which stores nothing but a
// MappedValues in _mapped.
void Spectrogram::releaseValues(const void* from, std::size_t bytes) const {
    if (const auto* mapped = static_cast<const MappedValues*>(_mapped.get())) mapped->release(from, bytes);
}

// Copies the block's rows in from frame `atIndex` on. The block must have the matrix's column
// count and end within its rows; an empty block writes nothing but is still announced.
void Spectrogram::insertConstantQBlock(const ZOLTRealMatrix& block, std::uint64_t atIndex) {
    PLATFORM_ASSERT(block.columns() == _matrix->columns());
    // Subtracting after the first test keeps the check right for huge indexes, where atIndex +
    // rows could wrap around and pass.
    PLATFORM_ASSERT(atIndex <= _matrix->rows() && block.rows() <= _matrix->rows() - atIndex);
    const std::size_t count = block.rows() * block.columns();
    if (count > 0) {
        // Rows lie one after another, so frame 512 of a matrix with 264 columns starts at value
        // 135168.
        const std::size_t first = atIndex * block.columns();
        const auto* mapped = static_cast<const MappedValues*>(_mapped.get());
        // A mapped matrix takes the block through its file. A heap matrix, or a file that refused
        // the write, takes it by memory copy, which brings the touched pages into the process;
        // hence the release afterwards.
        if (!mapped || !mapped->write(first, std::span(block.components(), count))) {
            std::memcpy(_matrix->mutableComponents() + first, block.components(), count * sizeof(float));
            // Blocks come in order: everything before this block's last page is written.
            releaseValues(_matrix->components(), (first + count) * sizeof(float));
        }
    }
    // Only the segment holding the block's first row is announced: with a block length of 256, a
    // block at frame 512 or at frame 600 names segment 2.
    const auto segment = static_cast<std::int64_t>(atIndex / _blockLength);
    // The values are stored before this is queued, so the notification never precedes them. The
    // captured shared pointer keeps the spectrogram alive until it has run, which requires that a
    // shared_ptr already owns this object.
    Platform::mainQueue().async([self = shared_from_this(), segment] { self->notifyDelegateOfSegmentAtIndex(segment); });
}

// Posts the segment's place in samples. With 256 frames per block and a skip of 512, a segment
// spans 131072 samples and segment 2 starts at 262144. The full span is given even for a last
// segment with fewer rows, unlike the range in imageSegmentAtIndex.
void Spectrogram::notifyDelegateOfSegmentAtIndex(std::int64_t index) {
    // One factor is widened first, as the product of two 32-bit values may not fit in 32 bits.
    const auto samplesPerSegment = static_cast<std::int64_t>(std::uint64_t(_blockLength) * _skipLength);
    SpectrogramBlockInfo info{index, SampleRange{index * samplesPerSegment, samplesPerSegment}};
    Platform::NotificationCenter::defaultCenter().post(SpectrogramDidProcessBlockNotification,
                                                       static_cast<const Spectrogram*>(this), info);
}

// Posts directly from the calling thread, whereas insertConstantQBlock queues its notifications on
// the main queue. Segments still queued there may therefore be announced after this.
void Spectrogram::notifyDelegateOfCompletion() {
    Platform::NotificationCenter::defaultCenter().post(SpectrogramDidFinishProcessingNotification,
                                                       static_cast<const Spectrogram*>(this));
}

// Draws up to _blockLength rows, starting at index times _blockLength, into a new image. Null
// means that there are no rows to draw or that the image could not be made.
std::shared_ptr<SpectrogramImageSegment> Spectrogram::imageSegmentAtIndex(std::uint32_t index) const {
    if (index > imageSegmentCount()) return nullptr;
    const std::uint64_t first = std::uint64_t(index) * _blockLength;
    const std::uint64_t rows = std::min<std::uint64_t>(_blockLength, length() - first);
    if (rows == 0) return nullptr;
    const std::uint64_t columns = frequencyBinCount();
    // One pixel per value: as wide as the matrix has bins, as high as the segment has rows.
    auto image = SpectrogramSpectralImage::initWithSize({double(columns), double(rows)});
    if (!image) return nullptr;
    // A view into the matrix, not a copy; in a mapped matrix, reading it brings the pages back
    // from the file.
    const std::span values(_matrix->components() + first * columns, rows * columns);
    image->fillImageRows(values);
    // The tile holds what the view needs of these rows: they go back to the file.
    releaseValues(values.data(), values.size_bytes());
    // The range covers the rows really drawn: a last segment of 100 rows with a skip of 512 spans
    // 51200 samples, however long the block length is.
    const auto location = static_cast<std::int64_t>(first * _skipLength);
    const auto sampleLength = static_cast<std::int64_t>(rows * _skipLength);
    return std::make_shared<SpectrogramImageSegment>(SampleRange{location, sampleLength}, std::move(image));
}

// The static reference registers the class once, at the first call. The name is part of the
// format: writeCacheFile writes it and readArchive demands it.
const Platform::ArchiveClass& Spectrogram::archiveClass() {
    static const auto& archiveClass = Platform::ArchiveClass::registerClass<Spectrogram>("Spectrogram");
    return archiveClass;
}

// These keys are shared with initWithCoder, readArchive and writeCacheFile, so a renamed or added
// key has to change in all four.
void Spectrogram::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    // Passed as the base type, the one initWithCoder asks for.
    coder.encodeObject(std::static_pointer_cast<ZOLTRealMatrix>(_matrix), "matrixRepresentation");
    coder.encodeUInt64(archiveVersion, "version");
    coder.encodeUInt64(_sampleRate, "sampleRate");
    coder.encodeUInt64(_blockLength, "blockLength");
    coder.encodeUInt64(_skipLength, "skipLength");
    coder.encodeUInt64(_binsPerNote, "binsPerNote");
    coder.encodeUInt64(_startNote, "startNote");
    coder.encodeUInt64(_endNote, "endNote");
    coder.encodeUInt64(_displayOffset, "displayOffset");
}

// Answers null on any failure, with the error left in the coder. Version and matrix are required;
// the other keys may be absent and then keep the values a new Spectrogram has.
std::shared_ptr<Spectrogram> Spectrogram::initWithCoder(Platform::KeyedUnarchiver& coder) {
    auto fail = [&](const std::string& what) -> std::shared_ptr<Spectrogram> {
        coder.failWithError(damaged(what));
        return nullptr;
    };
    const auto version = coder.decodeObjectOfClass<std::uint64_t>("version");
    // Only older versions are refused; a later one is read with the keys known here.
    if (!version || *version < archiveVersion) return fail("no version 4 or later");
    auto matrix = coder.decodeObjectOfClass<std::shared_ptr<ZOLTRealMatrix>>("matrixRepresentation");
    if (!matrix || !*matrix) return fail("no matrix");

    std::shared_ptr<Spectrogram> spectrogram(new Spectrogram());
    // The decoded matrix is read-only by type, so the spectrogram takes a mutable copy. _mapped is
    // not set, and the values count as heap values whatever their size.
    spectrogram->_matrix = (*matrix)->mutableCopy();
    // A present key of the wrong type or out of its field's range fails the decode.
    auto scalar = [&]<class T>(const char* key, T& field) {
        if (!coder.containsValueForKey(key)) return true;
        auto value = coder.decodeObjectOfClass<T>(key);
        if (!value) return false;
        field = *value;
        return true;
    };
    if (!scalar("sampleRate", spectrogram->_sampleRate) || !scalar("blockLength", spectrogram->_blockLength) ||
        !scalar("skipLength", spectrogram->_skipLength) || !scalar("binsPerNote", spectrogram->_binsPerNote) ||
        !scalar("startNote", spectrogram->_startNote) || !scalar("endNote", spectrogram->_endNote) ||
        !scalar("displayOffset", spectrogram->_displayOffset)) {
        // The coder may already hold an error from decoding the value; that one is kept rather
        // than replaced by the general message.
        return coder.error() ? nullptr : fail("a value out of range");
    }
    // insertConstantQBlock divides by the block length, and this path does not go through the
    // assertion in initWithSampleRate.
    if (spectrogram->_blockLength == 0) return fail("a block length of 0");
    if (!columnsFitNotes(spectrogram->_matrix->columns(), spectrogram->_startNote, spectrogram->_endNote,
                         spectrogram->_binsPerNote)) {
        return fail("a matrix that does not fit its notes");
    }
    return spectrogram;
}

// Returns the whole archive, matrix values included, as one vector in memory; writeCacheFile
// instead writes the values to disk piece by piece. The object must be owned by a shared_ptr.
Platform::Result<std::vector<std::uint8_t>> Spectrogram::archivedData() const {
    return Platform::KeyedArchiver::archivedDataWithRootObject(shared_from_this());
}

namespace {

// Looks at the caller's bytes without owning them, so they must outlive the source.
class MemorySource final : public bplist::Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}
    std::uint64_t size() const override { return _bytes.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        // Compared with what is left after the offset, so that no sum can wrap: of 100 bytes, 20
        // asked for at offset 90 exceed the 10 left and are refused.
        if (offset > _bytes.size() || into.size() > _bytes.size() - offset) return false;
        std::memcpy(into.data(), _bytes.data() + offset, into.size());
        return true;
    }

private:
    std::span<const std::uint8_t> _bytes;
};

// Borrows the descriptor: spectrogramWithCacheFile opens it and closes it after the read. The size
// is the one taken when the file was opened.
class FileSource final : public bplist::Source {
public:
    FileSource(int fd, std::uint64_t size) : _fd(fd), _size(size) {}
    std::uint64_t size() const override { return _size; }
    bool read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        if (offset > _size || into.size() > _size - offset) return false;
        return Platform::readFullyAt(_fd, into.data(), into.size(), std::int64_t(offset));
    }

private:
    int _fd;
    std::uint64_t _size;
};

using BObject = bplist::Reader::Object;

// A spectrogram from a keyed archive read object by object: the same checks as
// initWithCoder, with the classes allowed named ("Spectrogram", "ZOLTRealMatrix"),
// and the matrix's values read straight into the new matrix.
Platform::Result<std::shared_ptr<Spectrogram>> readArchive(const bplist::Source& source) {
    auto opened = bplist::Reader::open(source);
    if (!opened) return opened.error();
    const bplist::Reader& reader = *opened;
    // Takes an optional reference so that lookups can be chained: a missing key and an object of
    // another kind both end as none, tested once by the caller.
    auto objectOf = [&](std::optional<std::uint64_t> reference, BObject::Kind kind) -> std::optional<BObject> {
        if (!reference) return std::nullopt;
        auto object = reader.object(*reference);
        if (!object || object->kind != kind) return std::nullopt;
        return object;
    };
    auto top = objectOf(reader.topObject(), BObject::Kind::dictionary);
    if (!top) return damaged("no archive");
    auto archiver = objectOf(reader.value(*top, "$archiver"), BObject::Kind::string);
    auto objects = objectOf(reader.value(*top, "$objects"), BObject::Kind::array);
    auto topKeys = objectOf(reader.value(*top, "$top"), BObject::Kind::dictionary);
    if (!archiver || archiver->text != "NSKeyedArchiver" || !objects || !topKeys) return damaged("no keyed archive");
    // The archived object a UID refers to.
    auto archived = [&](std::optional<std::uint64_t> uidReference, BObject::Kind kind) -> std::optional<BObject> {
        auto uid = objectOf(uidReference, BObject::Kind::uid);
        if (!uid) return std::nullopt;
        return objectOf(reader.element(*objects, std::uint64_t(uid->integer)), kind);
    };
    // Follows $class by UID to the class dictionary and compares its $classname; the $classes list
    // is not consulted.
    auto isOfClass = [&](const BObject& object, std::string_view name) {
        auto classObject = archived(reader.value(object, "$class"), BObject::Kind::dictionary);
        if (!classObject) return false;
        auto className = objectOf(reader.value(*classObject, "$classname"), BObject::Kind::string);
        return className && className->text == name;
    };
    // A number stored inline or as an object; none when absent, other otherwise.
    enum class Found { absent, number, wrong };
    // Keeps absent apart from wrong because the callers differ: a missing scalar keeps its
    // default, while a missing version or matrix size fails. `into` is changed only when a number
    // is found.
    auto number = [&](const BObject& object, std::string_view key, std::int64_t& into) {
        auto reference = reader.value(object, key);
        if (!reference) return Found::absent;
        auto value = reader.object(*reference);
        if (value && value->kind == BObject::Kind::uid) value = reader.object(
            reader.element(*objects, std::uint64_t(value->integer)).value_or(std::uint64_t(-1)));
        if (!value || value->kind != BObject::Kind::integer) return Found::wrong;
        into = value->integer;
        return Found::number;
    };

    auto root = archived(reader.value(*topKeys, "root"), BObject::Kind::dictionary);
    if (!root || !isOfClass(*root, "Spectrogram")) return damaged("no spectrogram");
    std::int64_t version = 0;
    if (number(*root, "version", version) != Found::number || version < std::int64_t(Spectrogram::archiveVersion)) {
        return damaged("no version 4 or later");
    }
    auto matrixObject = archived(reader.value(*root, "matrixRepresentation"), BObject::Kind::dictionary);
    if (!matrixObject || !isOfClass(*matrixObject, "ZOLTRealMatrix")) return damaged("no matrix");
    // The size is checked for sign, overflow and the archive's limit before memory is taken for
    // it.
    std::int64_t rows = -1, columns = -1;
    if (number(*matrixObject, "rows", rows) != Found::number || number(*matrixObject, "columns", columns) != Found::number ||
        rows < 0 || columns < 0) {
        return damaged("no matrix size");
    }
    std::uint64_t count = 0;
    if (__builtin_mul_overflow(std::uint64_t(rows), std::uint64_t(columns), &count) ||
        count > ZOLTRealMatrix::maximumArchivedElementCount) {
        return damaged("too many values");
    }
    // The bytes may sit in the matrix dictionary itself or behind a UID, as writeCacheFile stores
    // them; both forms are tried.
    auto dataReference = reader.value(*matrixObject, "data");
    std::optional<BObject> data = objectOf(dataReference, BObject::Kind::data);
    if (!data) data = archived(dataReference, BObject::Kind::data);
    // The length must match exactly: 31776 rows of 264 columns need 33555456 bytes. This also
    // comes before the matrix is allocated.
    if (!data || data->count != count * sizeof(float)) return damaged("values that do not match the matrix");

    auto matrix = ZOLTMutableRealMatrix::initWithRows(std::size_t(rows), std::size_t(columns));
    // The values go straight into the matrix's memory, with no second buffer of the same size.
    if (!reader.readData(*data, std::span(reinterpret_cast<std::uint8_t*>(matrix->mutableComponents()),
                                          std::size_t(count) * sizeof(float)))) {
        return damaged("values that cannot be read");
    }
    auto spectrogram = Spectrogram::initWithSampleRate(0, Spectrogram::defaultBlockLength, 0, 0, 0, 0,
                                                       Spectrogram::defaultDisplayOffset);
    std::uint64_t sampleRate = 0;
    // These values stand when a key is absent. Without note keys the range is empty, and only a
    // matrix with no columns passes columnsFitNotes.
    std::uint32_t blockLength = Spectrogram::defaultBlockLength, skipLength = 0, binsPerNote = 0,
                  displayOffset = Spectrogram::defaultDisplayOffset;
    std::uint8_t startNote = 0, endNote = 0;
    auto scalar = [&]<class T>(std::string_view key, T& field) {
        std::int64_t value = 0;
        switch (number(*root, key, value)) {
        case Found::absent: return true;
        case Found::wrong: return false;
        case Found::number:
            // The range is tested before the narrowing cast: a startNote of 300 is refused, where
            // the cast alone would turn it into 44.
            if (!std::in_range<T>(value)) return false;
            field = T(value);
            return true;
        }
        return false;
    };
    if (!scalar("sampleRate", sampleRate) || !scalar("blockLength", blockLength) || !scalar("skipLength", skipLength) ||
        !scalar("binsPerNote", binsPerNote) || !scalar("startNote", startNote) || !scalar("endNote", endNote) ||
        !scalar("displayOffset", displayOffset)) {
        return damaged("a value out of range");
    }
    // Tested here so that a bad archive ends in an error and never reaches the assertion in
    // initWithSampleRate.
    if (blockLength == 0) return damaged("a block length of 0");
    if (!columnsFitNotes(std::uint64_t(columns), startNote, endNote, binsPerNote)) {
        return damaged("a matrix that does not fit its notes");
    }
    return Spectrogram::withMatrix(Spectrogram::initWithSampleRate(sampleRate, blockLength, skipLength, binsPerNote,
                                                                   startNote, endNote, displayOffset),
                                   std::move(matrix));
}

}  // namespace

// Puts a finished matrix into a spectrogram, in place of a setLength call. The caller sees to it
// that the columns fit the notes, as readArchive does beforehand.
std::shared_ptr<Spectrogram> Spectrogram::withMatrix(std::shared_ptr<Spectrogram> spectrogram,
                                                     std::shared_ptr<ZOLTMutableRealMatrix> matrix) {
    spectrogram->_matrix = std::move(matrix);
    // A mapping from an earlier setLength no longer backs the matrix, and inserts must not go to
    // its file.
    spectrogram->_mapped.reset();
    return spectrogram;
}

// The data is needed only during the call, since the values are copied into the new matrix.
Platform::Result<std::shared_ptr<Spectrogram>> Spectrogram::unarchivedSpectrogram(std::span<const std::uint8_t> data) {
    return readArchive(MemorySource(data));
}

// Writes the layout that readArchive reads. The matrix must not change until this returns, as its
// values are taken from its memory during the write.
Platform::Status Spectrogram::writeCacheFile(const std::filesystem::path& path) const {
    // The archive's objects, as the keyed archiver lays them out; the matrix's values
    // are written from the matrix itself.
    bplist::Writer w;
    using Ref = bplist::Writer::Ref;
    auto s = [&](std::string_view text) { return w.string(text); };
    // The class description that isOfClass looks up: $classname holds the name it compares.
    auto classOf = [&](const char* name) {
        return w.dictionary({{s("$classes"), w.array({s(name), s("NSObject")})}, {s("$classname"), s(name)}});
    };
    const std::size_t count = _matrix->rows() * _matrix->columns();
    // A cache that spectrogramWithCacheFile would refuse is not written at all.
    if (count > ZOLTRealMatrix::maximumArchivedElementCount) {
        return Platform::cocoaError(
            Platform::CocoaErrorCode::FileWriteUnknown,
            "The spectrogram is too long to cache (" + std::to_string(_matrix->rows()) + " frames).");
    }
    const Ref null = s("$null");
    const Ref root = w.dictionary({{s("$class"), w.uid(5)},
                                   {s("binsPerNote"), w.unsignedInteger(_binsPerNote)},
                                   {s("blockLength"), w.unsignedInteger(_blockLength)},
                                   {s("displayOffset"), w.unsignedInteger(_displayOffset)},
                                   {s("endNote"), w.unsignedInteger(_endNote)},
                                   {s("matrixRepresentation"), w.uid(2)},
                                   {s("sampleRate"), w.unsignedInteger(_sampleRate)},
                                   {s("skipLength"), w.unsignedInteger(_skipLength)},
                                   {s("startNote"), w.unsignedInteger(_startNote)},
                                   {s("version"), w.unsignedInteger(archiveVersion)}});
    const Ref matrix = w.dictionary({{s("$class"), w.uid(4)},
                                     {s("columns"), w.unsignedInteger(_matrix->columns())},
                                     {s("data"), w.uid(3)},
                                     {s("rows"), w.unsignedInteger(_matrix->rows())}});
    const Ref values = w.data(std::span(reinterpret_cast<const std::uint8_t*>(_matrix->components()), count * sizeof(float)));
    // The order is fixed by the UIDs above: 0 is the null entry, 1 the root, 2 the matrix, 3 its
    // values, 4 the matrix's class and 5 the spectrogram's. Moving an entry means changing each
    // UID that points to it.
    const Ref objects = w.array({null, root, matrix, values, classOf("ZOLTRealMatrix"), classOf("Spectrogram")});
    const Ref top = w.dictionary({{s("$archiver"), s("NSKeyedArchiver")},
                                  {s("$objects"), objects},
                                  {s("$top"), w.dictionary({{s("root"), w.uid(1)}})},
                                  {s("$version"), w.integer(100000)}});

    // The bytes go to a temporary file that is committed only after all of them are written.
    auto file = createPrivateTemporaryFile(path);
    if (!file) return file.error();
    // The callback can answer only true or false, so the system's error number is carried out here
    // for the message.
    int writeError = 0;
    auto status = w.writeTo(top, [&](std::span<const std::uint8_t> bytes) {
        // In pieces, each let go once written, so that a mapped matrix is never all
        // in memory at once.
        constexpr std::size_t piece = std::size_t(4) << 20;
        std::size_t done = 0;
        while (done < bytes.size()) {
            // One call may take fewer bytes than offered, so the loop goes on from what was really
            // written. An interrupted call is repeated without moving on.
            const ssize_t n = ::write(file->fd, bytes.data() + done, std::min(bytes.size() - done, piece));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                writeError = errno;
                return false;
            }
            // Bytes from outside the mapping, such as the archive's own structure, pass through
            // here too and are ignored by release.
            releaseValues(bytes.data() + done, std::size_t(n));
            done += std::size_t(n);
        }
        return true;
    });
    // A write that failed with an error number gets the more precise system error; other failures
    // keep the writer's status.
    if (status) status = commitPrivateTemporaryFile(*file);
    else if (writeError != 0) status = Platform::posixError(writeError, "write " + file->path.string());
    ::close(file->fd);
    // Covers a failed commit as well as a failed write, so that no temporary file is left behind.
    if (!status) ::unlink(file->path.c_str());
    return status;
}

Platform::Result<std::shared_ptr<Spectrogram>> Spectrogram::spectrogramWithCacheFile(const std::filesystem::path& path) {
    // Not held by a pipe in the cache's place: it is checked to be a file below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Platform::posixError(errno, "open " + path.string());
    struct stat info {};
    // Stands as the answer unless the checks below replace it: anything but a regular file, or a
    // failed fstat, ends here.
    Platform::Result<std::shared_ptr<Spectrogram>> result = damaged("not a file");
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Refused by size alone, before any of the content is read.
        if (std::uint64_t(info.st_size) > maximumCacheFileSize) {
            result = Platform::cocoaError(Platform::CocoaErrorCode::FileReadTooLarge, "The spectrogram cache is too large.");
        } else {
            // The descriptor stays open until readArchive has returned; the result holds its
            // values in memory and does not need the file afterwards.
            result = readArchive(FileSource(fd, std::uint64_t(info.st_size)));
        }
    }
    ::close(fd);
    return result;
}

}  // namespace ZOLTMIR
