/*
 * Converts float audio between sample rates and channel counts as a stream, pulling input from a
 * callback as the output needs it. Each input buffer is first mixed to the output's channels and
 * appended to the pending frames; drain then moves them to the output, through soxr when the rates
 * differ and by plain copy when they are equal. The state lives in Impl and carries over from call
 * to call, so a stream may be converted in pieces until reset() starts a new one. The overload
 * that takes one whole buffer wraps the same loop between two resets.
 */
#include "ZOLTAudio/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <soxr.h>

#include "ZOLTAudio/AudioError.h"

namespace ZOLTAudio {

using Platform::Error;
using Platform::Status;

namespace {

// Input frames asked for at once: enough to fill most outputs in one go,
// small enough to keep the pending input short.
constexpr std::uint32_t maximumInputRequest = 1 << 16;

// ⌊frames × to ÷ from⌋, exact for whole-numbered rates.
std::int64_t outputLength(std::int64_t frames, double from, double to) {
    // The bounds keep every product of a remainder and a rate below 10^18, which fits in 64 bits.
    if (from == std::floor(from) && to == std::floor(to) && from < 1e9 && to < 1e9) {
        const auto f = static_cast<std::int64_t>(from);
        const auto t = static_cast<std::int64_t>(to);
        // Whole seconds and the rest are converted apart, so that frames × t is never formed and
        // cannot overflow. 100000 frames from 48000 to 44100: 2 × 44100 + 4000 × 44100 / 48000 =
        // 88200 + 3675 = 91875.
        return frames / f * t + frames % f * t / f;
    }
    // The small addend keeps a result that rounding left just under a whole number from losing a
    // frame.
    return static_cast<std::int64_t>(std::floor(static_cast<double>(frames) * to / from + 1e-9));
}


// Leaves the floats a vector grows by as they are: each is written before it is read.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    // Up to C++17 std::allocator has a rebind of its own that names std::allocator; inheriting
    // that one would lose the construct below.
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    // resize() calls this form for new elements. U without parentheses leaves a float unset, where
    // the standard allocator would write zero.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Arguments>
    void construct(U* p, Arguments&&... arguments) {
        ::new (static_cast<void*>(p)) U(std::forward<Arguments>(arguments)...);
    }
};

using Float4 = float __attribute__((vector_size(16)));

// out[k] = (0 + sources[0][k] + sources[1][k] + ...) × (1 ÷ their count): each frame's
// sum taken in the channels' order from 0, as adding them one channel at a time into
// zeros takes it, in one pass and four frames at a time.
void mixDown(const std::vector<const float*>& sources, std::size_t n, float* __restrict out) {
    const float scale = 1.0f / static_cast<float>(sources.size());
    // Copies instead of casting the pointer, as the samples need not lie on a 16-byte boundary.
    const auto load = [](const float* p) {
        Float4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    std::size_t k = 0;
    if (sources.size() == 2) {
        const float* __restrict left = sources[0];
        const float* __restrict right = sources[1];
        for (; k + 4 <= n; k += 4) {
            // Starting from zero matters for the sign: -0 + -0 is -0, but 0 + -0 + -0 is +0, as in
            // the loop for the last frames.
            const Float4 sum = ((Float4{} + load(left + k)) + load(right + k)) * scale;
            std::memcpy(out + k, &sum, sizeof sum);
        }
    } else {
        for (; k + 4 <= n; k += 4) {
            Float4 sum = {};
            for (const float* source : sources) sum += load(source + k);
            sum *= scale;
            std::memcpy(out + k, &sum, sizeof sum);
        }
    }
    // The up to three frames left over: with n = 10 the vectors cover 0 to 7 and this loop 8 and
    // 9.
    for (; k < n; ++k) {
        float sum = 0.0f;
        for (const float* source : sources) sum += source[k];
        out[k] = sum * scale;
    }
}

}  // namespace

struct AudioConverter::Impl {
    AudioFormat from;
    AudioFormat to;
    bool downmix = false;
    // Output frames per input frame. It only sizes the requests for input; the exact length comes
    // from outputLength.
    double ratio = 1.0;
    // Null when the two rates are equal, which drain takes as the sign to copy.
    soxr_t resampler = nullptr;
    // Whether the resampler has been cleared and given nothing since.
    bool cleared = false;

    // Input already mixed to the output's channel count, not yet converted. Each
    // frame appended is written whole, so growing it need not zero it first.
    std::vector<std::vector<float, UninitialisedAllocator<float>>> pending;
    // Frames at the front of every pending channel that are already converted. The channels grow
    // and are used up together, so pending[0] speaks for all, and there must be at least one.
    std::size_t pendingOffset = 0;
    // inputEnded says that no more input will come, finished that the last output frame has been
    // given as well. Between the two, soxr still holds a tail to flush.
    bool inputEnded = false;
    bool finished = false;
    std::int64_t inputFrames = 0;
    std::int64_t outputFrames = 0;
    // These are sized once in create and refilled on each drain, since growing pending may move
    // its samples.
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<const float*> mixSources;

    Impl(const AudioFormat& from, const AudioFormat& to) : from(from), to(to) {}
    ~Impl() {
        if (resampler) soxr_delete(resampler);
    }

    std::size_t pendingCount() const { return pending[0].size() - pendingOffset; }

    void reset() {
        // Clearing takes the resampler apart and sets it up again: a second clear
        // with nothing converted since has nothing to undo.
        if (resampler && !cleared) soxr_clear(resampler);
        cleared = true;
        // clear() keeps the vectors' memory, so the next stream can reuse it. The downmix setting
        // stays too.
        for (auto& channel : pending) channel.clear();
        pendingOffset = 0;
        inputEnded = false;
        finished = false;
        inputFrames = 0;
        outputFrames = 0;
    }

    // Frames the whole stream gives once its input has ended.
    std::int64_t expectedOutput() const { return outputLength(inputFrames, from.sampleRate(), to.sampleRate()); }

    void append(const AudioPCMBuffer& input) {
        const std::size_t n = input.frameLength();
        if (n == 0) return;
        // Space is taken back only when every pending frame has been used; otherwise new frames go
        // behind the old ones and the offset stays valid.
        if (pendingOffset > 0 && pendingOffset == pending[0].size()) {
            for (auto& channel : pending) channel.clear();
            pendingOffset = 0;
        }
        const std::uint32_t inChannels = from.channelCount();
        const std::uint32_t outChannels = to.channelCount();
        for (std::uint32_t c = 0; c < outChannels; ++c) {
            auto& out = pending[c];
            const std::size_t base = out.size();
            out.resize(base + n);
            float* dst = out.data() + base;
            if (inChannels == 1) {
                // Mono goes to every output channel at full level.
                std::copy_n(input.channelData(0), n, dst);
            } else if (inChannels <= outChannels || !downmix) {
                // Channels are matched by number. From 6 to 2 without downmix, inputs 2 to 5 are
                // dropped; from 2 to 4, outputs 2 and 3 are silent.
                if (c < inChannels) {
                    std::copy_n(input.channelData(c), n, dst);
                } else {
                    std::fill_n(dst, n, 0.0f);
                }
            } else {
                std::vector<const float*>& sources = mixSources;
                sources.clear();
                // Inputs are dealt out in turn: from 6 to 2, output 0 averages inputs 0, 2 and 4,
                // output 1 averages 1, 3 and 5. There are more inputs than outputs here, so no
                // output is left without a source.
                for (std::uint32_t i = c; i < inChannels; i += outChannels) sources.push_back(input.channelData(i));
                mixDown(sources, n, dst);
            }
        }
        inputFrames += static_cast<std::int64_t>(n);
    }

    // Moves converted frames into output[produced...]; returns the frames added.
    std::size_t drain(AudioPCMBuffer& output, std::size_t produced, bool& progressed) {
        const std::size_t room = output.frameCapacity() - produced;
        const std::size_t available = pendingCount();
        const std::uint32_t channels = to.channelCount();
        progressed = false;
        if (!resampler) {
            const std::size_t n = std::min(room, available);
            for (std::uint32_t c = 0; c < channels; ++c) {
                std::copy_n(pending[c].data() + pendingOffset, n, output.channelData(c) + produced);
            }
            pendingOffset += n;
            outputFrames += static_cast<std::int64_t>(n);
            if (inputEnded && pendingCount() == 0) finished = true;
            progressed = n > 0;
            return n;
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            inputPointers[c] = pending[c].data() + pendingOffset;
            outputPointers[c] = output.channelData(c) + produced;
        }
        // At the end of the input, a null input makes soxr flush its filter tail.
        const bool flushing = inputEnded && available == 0;
        std::size_t consumed = 0;
        std::size_t made = 0;
        cleared = false;
        // soxr may take fewer frames than offered and give fewer than there is room for; what it
        // did not take stays pending for the next call.
        soxr_process(resampler, flushing ? nullptr : static_cast<soxr_in_t>(inputPointers.data()), available, &consumed,
                     static_cast<soxr_out_t>(outputPointers.data()), room, &made);
        pendingOffset += consumed;
        if (flushing) {
            // The flushed tail can run past the length the input is worth. 1000 frames from 44100
            // to 48000 give 1088; with 1050 already out, only 38 of the tail count.
            const std::int64_t limit = expectedOutput() - outputFrames;
            if (static_cast<std::int64_t>(made) >= limit) {
                made = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
                finished = true;
            } else if (made == 0) {
                // soxr has nothing left although the expected length was not reached. Without this
                // the stream would never finish.
                finished = true;
            }
        }
        outputFrames += static_cast<std::int64_t>(made);
        progressed = consumed > 0 || made > 0;
        return made;
    }
};

// Returns null when soxr cannot be set up for these rates. Equal rates need no resampler and skip
// that step.
std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFormat& inputFormat, const AudioFormat& outputFormat) {
    auto impl = std::make_unique<Impl>(inputFormat, outputFormat);
    impl->ratio = outputFormat.sampleRate() / inputFormat.sampleRate();
    impl->pending.assign(outputFormat.channelCount(), {});
    impl->inputPointers.resize(outputFormat.channelCount());
    impl->outputPointers.resize(outputFormat.channelCount());
    if (inputFormat.sampleRate() != outputFormat.sampleRate()) {
        // The _S types mean one array per channel, which is how the pointer lists in drain are
        // laid out.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        impl->resampler = soxr_create(inputFormat.sampleRate(), outputFormat.sampleRate(), outputFormat.channelCount(),
                                      &error, &io, &quality, &runtime);
        if (error || !impl->resampler) return nullptr;
    }
    return std::unique_ptr<AudioConverter>(new AudioConverter(std::move(impl)));
}

AudioConverter::AudioConverter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
AudioConverter::~AudioConverter() = default;

const AudioFormat& AudioConverter::inputFormat() const { return impl_->from; }
const AudioFormat& AudioConverter::outputFormat() const { return impl_->to; }
bool AudioConverter::downmix() const { return impl_->downmix; }
// Applies to input appended from now on; pending frames are already mixed.
void AudioConverter::setDownmix(bool downmix) { impl_->downmix = downmix; }
void AudioConverter::reset() { impl_->reset(); }

AudioConverterOutputStatus AudioConverter::convertToBuffer(AudioPCMBuffer& output, Error* error,
                                                           const AudioConverterInputBlock& inputBlock) {
    Impl& d = *impl_;
    output.setFrameLength(0);
    auto fail = [&](std::string text) {
        if (error) *error = audioError(AudioErrorCode::invalidArgument, std::move(text));
        return AudioConverterOutputStatus::error;
    };
    if (!(output.format() == d.to)) {
        return fail(fmt::format("The output buffer is {}, not {}.", output.format().debugDescription(), d.to.debugDescription()));
    }
    const std::size_t capacity = output.frameCapacity();
    std::size_t produced = 0;
    bool ranDry = false;
    while (produced < capacity && !d.finished) {
        // Pending frames go out before more are asked for, which keeps the pending input short.
        if (d.pendingCount() > 0 || d.inputEnded) {
            bool progressed = false;
            produced += d.drain(output, produced, progressed);
            if (progressed || d.finished) continue;
            if (d.inputEnded) break;  // soxr holds back frames until it has more room
        }
        AudioConverterInputStatus status = AudioConverterInputStatus::haveData;
        // Room for 1024 frames at 48000 to 44100 asks for ceil(1024 / 0.91875) = 1115. The clamp
        // keeps the request at one frame or more.
        const double wanted = std::ceil(static_cast<double>(capacity - produced) / d.ratio);
        const auto request = static_cast<std::uint32_t>(std::clamp(wanted, 1.0, double(maximumInputRequest)));
        std::shared_ptr<const AudioPCMBuffer> input = inputBlock ? inputBlock(request, status)
                                                                 : (status = AudioConverterInputStatus::endOfStream, nullptr);
        const bool gotData = input && input->frameLength() > 0;
        if (gotData) {
            if (!(input->format() == d.from)) {
                // Frames converted before the wrong buffer arrived stay in the output, and its
                // length says how many.
                output.setFrameLength(static_cast<std::uint32_t>(produced));
                return fail(fmt::format("The input buffer is {}, not {}.", input->format().debugDescription(),
                                        d.from.debugDescription()));
            }
            d.append(*input);
        }
        // Data that comes together with the end of the stream has been appended by now, so it is
        // converted as well.
        if (status == AudioConverterInputStatus::endOfStream) {
            d.inputEnded = true;
        } else if (status == AudioConverterInputStatus::noDataNow || !gotData) {
            // A buffer marked noDataNow is still used, and the loop goes on; only a hand-over
            // without frames stops it, whatever its status says.
            ranDry = true;
            if (!gotData) break;
        }
    }
    output.setFrameLength(static_cast<std::uint32_t>(produced));
    // Frames come first: a call that gives the last ones answers haveData, and the next one, with
    // nothing produced, answers endOfStream.
    if (produced > 0) return AudioConverterOutputStatus::haveData;
    if (d.finished) return AudioConverterOutputStatus::endOfStream;
    return ranDry ? AudioConverterOutputStatus::inputRanDry : AudioConverterOutputStatus::haveData;
}

Status AudioConverter::convertToBuffer(AudioPCMBuffer& output, const AudioPCMBuffer& input) {
    reset();
    const std::int64_t expected = outputLength(input.frameLength(), impl_->from.sampleRate(), impl_->to.sampleRate());
    // Checked before anything is converted, so a refusal leaves the output as it was.
    if (expected > static_cast<std::int64_t>(output.frameCapacity())) {
        return audioError(AudioErrorCode::invalidArgument,
                              fmt::format("The output buffer has room for {} frames, the conversion gives {}.",
                                          output.frameCapacity(), expected));
    }
    // A shared_ptr with an empty owner: it points at the caller's buffer but never deletes it. The
    // buffer only has to outlive this call.
    std::shared_ptr<const AudioPCMBuffer> borrowed(std::shared_ptr<void>(), &input);
    bool handedOver = false;
    Error error;
    const auto status = convertToBuffer(output, &error, [&](std::uint32_t, AudioConverterInputStatus& s) {
        // The end is announced along with the one buffer, so the loop goes on to flush the tail
        // without asking again.
        s = AudioConverterInputStatus::endOfStream;
        if (handedOver) return std::shared_ptr<const AudioPCMBuffer>();
        handedOver = true;
        return borrowed;
    });
    // Runs before the status is looked at, so a failed conversion leaves no frames behind for the
    // next stream either.
    reset();
    if (status == AudioConverterOutputStatus::error) return error;
    return {};
}

}  // namespace ZOLTAudio
