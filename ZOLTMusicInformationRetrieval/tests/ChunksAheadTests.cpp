#include <gtest/gtest.h>

#include <cstdint>

#include "AnalysisSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/ChunksAhead.h"

using namespace ZOLTMIR;
using namespace AnalysisTests;

namespace {

using History = ResampledAudioStream::History;

// White noise, another value in every frame and channel.
float noise(std::int64_t frame, std::uint32_t channel) {
    std::uint64_t x = (std::uint64_t(frame) * 2 + channel + 1) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    return float(std::int64_t(x % 20001) - 10000) / 20000.0f;
}

// The analysis's conversion of a file reader (every frame asked for is delivered) to
// 11,025 Hz mono.
std::shared_ptr<ResampledAudioStream> converting(double rate, std::int64_t frames) {
    auto source = std::make_shared<SyntheticAudioSource>(frames, 2, rate, noise);
    return ResampledAudioStream::make(source->audioFormat(), frames, *ZOLTAudio::AudioFormat::standardFormat(11025, 1),
                                      [source](std::int64_t position, std::uint32_t count, ZOLTAudio::AudioPCMBuffer& into) {
                                          return source->fill(into, FrameRange{position, position + count});
                                      });
}

// The chunks in `order`, one after the other.
std::vector<float> chunks(ResampledAudioStream& stream, const std::vector<std::int64_t>& order) {
    constexpr std::int64_t length = ResampledAudioStream::chunkLength;
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(stream.outputFormat(), std::uint32_t(length));
    std::vector<float> values;
    for (std::int64_t chunk : order) {
        const std::int64_t n = stream.read(chunk * length, length, *buffer, 0);
        values.insert(values.end(), buffer->channelData(0), buffer->channelData(0) + n);
    }
    return values;
}

}  // namespace

// Workers that resume from the histories found over silence convert each chunk from the
// history the stream read in order holds there, whatever the rates' ratio (a warm-up of
// its own length at 44.1 and 22.05 kHz, one that moves with the chunk at 48 kHz); a
// chunk asked for out of order, with another history, is refused and converted by the
// stream itself.
TEST(ChunksAhead, WorkersResumeFromTheHistoryOfTheStreamReadInOrder) {
    for (const double rate : {44100.0, 48000.0, 22050.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const auto frames = std::int64_t(rate * 45) + 321;
        auto alone = converting(rate, frames);
        const std::int64_t count = (alone->frameCount() + ResampledAudioStream::chunkLength - 1) /
                                   ResampledAudioStream::chunkLength;
        std::vector<std::int64_t> inOrder;
        std::vector<History> held;
        std::vector<float> expected;
        for (std::int64_t k = 0; k < count; ++k) {
            inOrder.push_back(k);
            held.push_back(alone->history());
            const std::vector<float> values = chunks(*alone, {k});
            expected.insert(expected.end(), values.begin(), values.end());
        }

        InOrderHistories histories(alone->inputFormat(), frames, alone->outputFormat());
        for (std::int64_t k = count - 1; k >= 0; --k) EXPECT_EQ(histories.before(k), held[std::size_t(k)]) << k;

        const std::vector<std::int64_t> jumping = {0, 1, 2, 9, 3, 4, 5, 20, 19, 6};
        std::vector<float> jumpingExpected;
        for (std::int64_t k : jumping) {
            const auto at = expected.begin() + k * ResampledAudioStream::chunkLength;
            jumpingExpected.insert(jumpingExpected.end(), at, at + ResampledAudioStream::chunkLength);
        }
        const struct {
            const std::vector<std::int64_t>* order;
            const std::vector<float>* values;
        } reads[] = {{&inOrder, &expected}, {&jumping, &jumpingExpected}};
        for (const auto& read : reads) {
            auto stream = converting(rate, frames);
            auto ahead = ChunksAhead::supply(*stream, {converting(rate, frames), converting(rate, frames)},
                                             ChunksAhead::Start::inOrderHistory);
            EXPECT_TRUE(chunks(*stream, *read.order) == *read.values);
            if (read.order == &inOrder) {
                EXPECT_EQ(ahead->taken(), count);
                EXPECT_EQ(ahead->refused(), 0);
            } else {
                EXPECT_GE(ahead->refused(), 3);
            }
        }
    }
}
