#pragma once

// The scrub sound's way out: a TeskAudioFreezerOutput on the process's audio
// output. Started, it connects a source that pulls the freezer's render
// function into per-channel buffers made in advance and hands the output the
// first two channels as stereo (a mono song on both sides).
//
// Threads: the owner's thread starts and stops it; the device callback renders.

#include <memory>

#include "TeskAudio/AudioEngine/TeskAudioFreezer.h"
#include "ZOLTAudio/AudioOutput.h"

namespace TeskAudio {

// An output on `output`; null: the process's output.
std::unique_ptr<TeskAudioFreezerOutput> makeAudioFreezerDeviceOutput(
    std::shared_ptr<ZOLTAudio::AudioOutput> output = nullptr);

}  // namespace TeskAudio
