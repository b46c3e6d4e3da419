/*
 * Gives views plain values and streams to follow. Each producer pairs a property's key with the
 * getter that reads it, and streamOf handles a missing object for all of them.
 */
#include "ObservationStreams.h"

std::int64_t ObservedValue::countInMode(const std::any& value) {
    // any_cast matches the exact type only, so each integer type is tried in turn. The unsigned
    // one is bounded before its conversion, which keeps a huge value from turning negative.
    std::optional<std::int64_t> raw;
    if (auto* i = std::any_cast<std::int64_t>(&value)) raw = *i;
    else if (auto* n = std::any_cast<int>(&value)) raw = *n;
    else if (auto* u = std::any_cast<std::uint64_t>(&value); u && *u <= 2) raw = std::int64_t(*u);
    return raw && *raw >= 0 && *raw <= 2 ? *raw : 0;
}

ZChord ObservedValue::chord(const std::optional<ZChord>& value) {
    if (value) return *value;
    return *ZChord::chordWithString("C");
}

namespace {
// Value is the getter's result without reference or const. Both returns must have the same type,
// so observeValue has to yield a Platform::Signal<Value> as well.
template <typename Object, typename Read>
auto streamOf(const std::shared_ptr<Object>& object, TeskAudio::TeskPlaybackKey key, Read read) {
    using Value = std::decay_t<std::invoke_result_t<Read&, const Object&>>;
    // A null object gets a default-made signal and is never passed to observeValue.
    if (!object) return Platform::Signal<Value>();
    return TeskAudio::observeValue(object, key, read);
}
}  // namespace

Platform::Signal<double> playbackVolumeProducer(const std::shared_ptr<TeskAudio::MixerInfo>& object) {
    return streamOf(object, TeskAudio::TeskPlaybackKey::playbackVolume, [](const TeskAudio::MixerInfo& o) { return o.playbackVolume(); });
}

Platform::Signal<double> noteEntryPlaybackVolumeProducer(const std::shared_ptr<TeskAudio::MixerInfo>& object) {
    return streamOf(object, TeskAudio::TeskPlaybackKey::noteEntryPlaybackVolume,
                    [](const TeskAudio::MixerInfo& o) { return o.noteEntryPlaybackVolume(); });
}

Platform::Signal<double> metronomePlaybackVolumeProducer(const std::shared_ptr<TeskAudio::MixerInfo>& object) {
    return streamOf(object, TeskAudio::TeskPlaybackKey::metronomePlaybackVolume,
                    [](const TeskAudio::MixerInfo& o) { return o.metronomePlaybackVolume(); });
}

Platform::Signal<bool> playingProducer(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& object) {
    return streamOf(object, TeskAudio::TeskPlaybackKey::playing, [](const TeskAudio::PlaybackInfoManager& o) { return o.isPlaying(); });
}
