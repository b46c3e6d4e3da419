/*
 * Compresses and inflates whole buffers in memory with zlib. Both functions hand zlib the entire
 * input at once, grow the output vector whenever it is full, and use the stream's running
 * total_out as the write offset. The vector is trimmed to that total at the end, and the zlib
 * state is released before the result is judged.
 */
#include "ZOLTGuitar/ZOLTDataCompression.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace {

constexpr std::size_t kCompressionStep = 16384;
constexpr int kGzipWindowBits = 15 + 16;    // gzip wrapper, 32 KiB window
constexpr int kDetectWindowBits = 15 + 32;  // zlib or gzip, detected from the header

}  // namespace

std::optional<std::vector<std::uint8_t>> compressedData(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::vector<std::uint8_t>();
    // zlib counts input in a uInt, so a longer buffer would be cut short by the cast below.
    if (bytes.size() > UINT_MAX) return std::nullopt;

    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;

    std::vector<std::uint8_t> output(kCompressionStep);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    do {
        // Growing may move the buffer, so next_out is worked out again on each pass. An output of
        // 40000 bytes takes three passes, with sizes 16384, 32768 and 49152, and is then trimmed.
        if (stream.total_out >= output.size()) output.resize(output.size() + kCompressionStep);
        stream.next_out = output.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
        // All input is already supplied, hence Z_FINISH from the first call; Z_OK with no room
        // left means more output is waiting.
        status = deflate(&stream, Z_FINISH);
    } while (status == Z_OK && stream.avail_out == 0);
    const bool finished = status == Z_STREAM_END;
    deflateEnd(&stream);
    if (!finished) return std::nullopt;
    output.resize(stream.total_out);
    return output;
}

std::optional<std::vector<std::uint8_t>> decompressedData(std::span<const std::uint8_t> bytes, std::size_t limit) {
    if (bytes.empty()) return std::vector<std::uint8_t>();
    if (bytes.size() > UINT_MAX) return std::nullopt;

    z_stream stream{};
    if (inflateInit2(&stream, kDetectWindowBits) != Z_OK) return std::nullopt;

    // One byte of room past the limit tells a stream that ends exactly at it from
    // one that goes on.
    const std::size_t capacity = limit + 1;
    const std::size_t half = bytes.size() / 2;
    // A tiny input would otherwise grow the buffer by nothing and loop for ever.
    const std::size_t growth = std::max<std::size_t>(half, 4096);
    // Ten input bytes start with a 15-byte buffer, which next grows to 4111, never past capacity.
    std::vector<std::uint8_t> output(std::min(bytes.size() + half, capacity));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    bool ok = false;
    for (;;) {
        if (stream.total_out >= output.size()) {
            if (output.size() >= capacity) break;
            output.resize(std::min(output.size() + growth, capacity));
        }
        stream.next_out = output.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(output.size() - stream.total_out, UINT_MAX));
        const int status = inflate(&stream, Z_SYNC_FLUSH);
        if (status == Z_STREAM_END) {
            ok = true;
            break;
        }
        // A truncated stream ends here: once the input is used up, inflate can make no progress
        // and stops returning Z_OK.
        if (status != Z_OK) break;
    }
    const std::size_t total = stream.total_out;
    // inflateEnd() stands first in the condition so that it runs however the loop ended.
    if (inflateEnd(&stream) != Z_OK || !ok || total > limit) return std::nullopt;
    output.resize(total);
    return output;
}
