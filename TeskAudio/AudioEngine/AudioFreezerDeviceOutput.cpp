/*
 * Lets a render function that fills per-channel blocks feed an output that asks for stereo.
 * Starting wraps the function in a source and connects it; the output then calls the source, which
 * renders into buffers of its own and copies them to left and right. Stopping drops the
 * connection, after which the same object can be started again.
 */
#include "TeskAudio/AudioEngine/AudioFreezerDeviceOutput.h"

#include <algorithm>
#include <vector>

#include "TeskAudio/Samplers/NoteSampler.h"

namespace TeskAudio {

namespace {

// Pulls the render function in blocks of at most `maximumFrames`.
class FreezerSource final : public ZOLTAudio::AudioOutputSource {
public:
    // `channels_` is sized from `maximumFrames_`, so that member must stay declared before it. A
    // block size of 0 is raised to 1, since renderOutput would otherwise never advance.
    FreezerSource(std::uint32_t channelCount, std::uint32_t maximumFrames, TeskAudioFreezerOutput::Render render)
        : maximumFrames_(std::max<std::uint32_t>(maximumFrames, 1)),
          channels_(std::max<std::uint32_t>(channelCount, 1), std::vector<float>(maximumFrames_, 0.0f)),
          pointers_(channels_.size()),
          render_(std::move(render)) {
        // The inner vectors are never resized after this, so the pointers stay valid for the
        // source's life.
        for (std::size_t c = 0; c < channels_.size(); ++c) pointers_[c] = channels_[c].data();
    }

    void renderOutput(float* left, float* right, std::uint32_t frames) override {
        for (std::uint32_t done = 0; done < frames;) {
            // With a maximum of 512, a request for 1200 frames is rendered as 512, 512 and 176.
            const std::uint32_t n = std::min(frames - done, maximumFrames_);
            render_(pointers_.data(), n);
            const float* l = channels_[0].data();
            const float* r = channels_[channels_.size() > 1 ? 1 : 0].data();
            std::copy_n(l, n, left + done);
            std::copy_n(r, n, right + done);
            done += n;
        }
    }

private:
    std::uint32_t maximumFrames_;
    std::vector<std::vector<float>> channels_;
    std::vector<float*> pointers_;
    TeskAudioFreezerOutput::Render render_;
};

class DeviceOutput final : public TeskAudioFreezerOutput {
public:
    explicit DeviceOutput(std::shared_ptr<ZOLTAudio::AudioOutput> output) : output_(std::move(output)) {}
    ~DeviceOutput() override { stop(); }

    Platform::Status start(double sampleRate, std::uint32_t channelCount, std::uint32_t maximumFrames,
                           Render render) override {
        // Starting while connected succeeds and changes nothing; the new render function and rate
        // are dropped.
        if (connection_) return {};
        auto source = std::make_shared<FreezerSource>(channelCount, maximumFrames, std::move(render));
        connection_ = output_->connect(std::move(source), sampleRate);
        // `connection_` stays null here, so a later start tries again.
        if (!connection_) {
            return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::playbackUnavailable),
                                   "The audio output has no place for the scrub sound.");
        }
        connection_->start();
        return {};
    }

    void stop() override {
        if (!connection_) return;
        connection_->stop();
        connection_.reset();
    }

private:
    std::shared_ptr<ZOLTAudio::AudioOutput> output_;
    std::unique_ptr<ZOLTAudio::AudioOutputConnection> connection_;
};

}  // namespace

std::unique_ptr<TeskAudioFreezerOutput> makeAudioFreezerDeviceOutput(std::shared_ptr<ZOLTAudio::AudioOutput> output) {
    return std::make_unique<DeviceOutput>(output ? std::move(output) : ZOLTAudio::AudioOutput::shared());
}

}  // namespace TeskAudio
