#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

#include <algorithm>
#include <cstring>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "Platform/KeyedArchiver.h"
#include "Platform/NotificationCenter.h"
#include "ZOLTMusicInformationRetrieval/internal/CacheFiles.h"

namespace ZOLTMIR {

namespace {

// make_shared cannot reach the private constructor.
struct ConstructibleSpectrogram final : Spectrogram {};

Platform::Error damaged(const std::string& what) {
    return Platform::Error(Platform::PropertyListErrorDomain,
                           static_cast<std::int64_t>(Platform::KeyedArchiveErrorCode::WrongType),
                           "The spectrogram archive is damaged: " + what + ".");
}

}  // namespace

std::shared_ptr<Spectrogram> Spectrogram::initWithSampleRate(std::uint64_t sampleRate, std::uint32_t blockLength,
                                                             std::uint32_t skipLength, std::uint32_t binsPerNote,
                                                             std::uint8_t startNote, std::uint8_t endNote,
                                                             std::uint32_t displayOffset) {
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

void Spectrogram::setLength(std::uint64_t frames) {
    const std::uint64_t notes = _endNote > _startNote ? std::uint64_t(_endNote - _startNote) : 0;
    const std::uint64_t columns = notes * _binsPerNote;
    std::uint64_t count = 0;
    PLATFORM_ASSERT(!__builtin_mul_overflow(frames, columns, &count) &&
                    count <= ZOLTRealMatrix::maximumArchivedElementCount);
    _matrix = ZOLTMutableRealMatrix::initWithRows(frames, columns);
}

void Spectrogram::insertConstantQBlock(const ZOLTRealMatrix& block, std::uint64_t atIndex) {
    PLATFORM_ASSERT(block.columns() == _matrix->columns());
    PLATFORM_ASSERT(atIndex <= _matrix->rows() && block.rows() <= _matrix->rows() - atIndex);
    const std::size_t count = block.rows() * block.columns();
    if (count > 0) {
        std::memcpy(_matrix->mutableComponents() + atIndex * block.columns(), block.components(),
                    count * sizeof(float));
    }
    const auto segment = static_cast<std::int64_t>(atIndex / _blockLength);
    Platform::mainQueue().async([self = shared_from_this(), segment] { self->notifyDelegateOfSegmentAtIndex(segment); });
}

void Spectrogram::notifyDelegateOfSegmentAtIndex(std::int64_t index) {
    const auto samplesPerSegment = static_cast<std::int64_t>(std::uint64_t(_blockLength) * _skipLength);
    SpectrogramBlockInfo info{index, SampleRange{index * samplesPerSegment, samplesPerSegment}};
    Platform::NotificationCenter::defaultCenter().post(SpectrogramDidProcessBlockNotification,
                                                       static_cast<const Spectrogram*>(this), info);
}

void Spectrogram::notifyDelegateOfCompletion() {
    Platform::NotificationCenter::defaultCenter().post(SpectrogramDidFinishProcessingNotification,
                                                       static_cast<const Spectrogram*>(this));
}

std::shared_ptr<SpectrogramImageSegment> Spectrogram::imageSegmentAtIndex(std::uint32_t index) const {
    if (index > imageSegmentCount()) return nullptr;
    const std::uint64_t first = std::uint64_t(index) * _blockLength;
    const std::uint64_t rows = std::min<std::uint64_t>(_blockLength, length() - first);
    if (rows == 0) return nullptr;
    const std::uint64_t columns = frequencyBinCount();
    auto image = SpectralImage::initWithSize({double(columns), double(rows)});
    if (!image) return nullptr;
    image->fillImageRows(std::span(_matrix->components() + first * columns, rows * columns));
    const auto location = static_cast<std::int64_t>(first * _skipLength);
    const auto sampleLength = static_cast<std::int64_t>(rows * _skipLength);
    return std::make_shared<SpectrogramImageSegment>(SampleRange{location, sampleLength}, std::move(image));
}

const Platform::ArchiveClass& Spectrogram::archiveClass() {
    static const auto& archiveClass = Platform::ArchiveClass::registerClass<Spectrogram>("Spectrogram");
    return archiveClass;
}

void Spectrogram::encodeWithCoder(Platform::KeyedArchiver& coder) const {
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

std::shared_ptr<Spectrogram> Spectrogram::initWithCoder(Platform::KeyedUnarchiver& coder) {
    auto fail = [&](const std::string& what) -> std::shared_ptr<Spectrogram> {
        coder.failWithError(damaged(what));
        return nullptr;
    };
    const auto version = coder.decodeObjectOfClass<std::uint64_t>("version");
    if (!version || *version < archiveVersion) return fail("no version 4 or later");
    auto matrix = coder.decodeObjectOfClass<std::shared_ptr<ZOLTRealMatrix>>("matrixRepresentation");
    if (!matrix || !*matrix) return fail("no matrix");

    std::shared_ptr<Spectrogram> spectrogram(new Spectrogram());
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
        return coder.error() ? nullptr : fail("a value out of range");
    }
    if (spectrogram->_blockLength == 0) return fail("a block length of 0");
    return spectrogram;
}

Platform::Result<std::vector<std::uint8_t>> Spectrogram::archivedData() const {
    return Platform::KeyedArchiver::archivedDataWithRootObject(shared_from_this());
}

Platform::Result<std::shared_ptr<Spectrogram>> Spectrogram::unarchivedSpectrogram(std::span<const std::uint8_t> data) {
    Platform::KeyedUnarchiverLimits limits;
    limits.maxDataSize = std::max(limits.maxDataSize, maximumCacheFileSize);
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<Spectrogram>>(data, limits);
    if (!decoded) return decoded.error();
    if (!*decoded) return damaged("no spectrogram");
    return std::move(*decoded);
}

Platform::Status Spectrogram::writeCacheFile(const std::filesystem::path& path) const {
    auto data = archivedData();
    if (!data) return data.error();
    return writePrivateCacheFile(path, *data);
}

Platform::Result<std::shared_ptr<Spectrogram>> Spectrogram::spectrogramWithCacheFile(const std::filesystem::path& path) {
    auto bytes = Platform::readWholeFile(path, maximumCacheFileSize);
    if (!bytes) return bytes.error();
    return unarchivedSpectrogram(*bytes);
}

}  // namespace ZOLTMIR
