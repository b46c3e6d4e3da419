#pragma once

// Constant-Q spectra as a frame-source pipeline: an audio file becomes a source of
// blocks of constant-Q frames, and such a source can be read whole into one decibel
// spectrogram.
//
// Threads: none of its own; a chain is read by one thread at a time (the plan's
// transform spreads each block's frames over its working sets).

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DataSource.h"

namespace ZOLTMIR {

using ConstantQPlanContext = std::shared_ptr<const ConstantQPlan>;
// Frames are blockSize x binCount matrices of consecutive constant-Q frames.
using ConstantQBlockSource = MatrixSource<ConstantQPlanContext>;

// Each vector frame (inputBlockSize(blockSize) samples, checked here) transformed into
// blockSize constant-Q frames whose windows are centred half a window into the vector.
template <class Context>
ConstantQBlockSource constantQ(const VectorSource<Context>& source, std::shared_ptr<const ConstantQPlan> plan,
                               std::int64_t blockSize) {
    PLATFORM_ASSERT(plan != nullptr && blockSize >= 1);
    auto scratch = std::make_shared<Vector<float>>(source.allocateFrame());
    PLATFORM_ASSERT(scratch->count() == plan->inputBlockSize(blockSize));
    return ConstantQBlockSource{
        [plan] { return plan; }, source.frameCount,
        [plan, blockSize] { return Matrix<float>::zeros(blockSize, plan->binCount()); },
        [read = source.readFrame, scratch, plan](std::int64_t index, Matrix<float>& frames) -> Platform::Status {
            if (auto status = read(index, *scratch); !status) return status;
            plan->transform(*scratch, plan->leftPadding(), plan->rightPadding(), frames);
            return {};
        }};
}

// The file as blocks of blockSize constant-Q frames: mono at the plan's rate through
// the analysis's one resampler, half a window of silence before it, windows of
// inputBlockSize(blockSize) every skipLength x blockSize samples. Row r of frame i is
// constant-Q frame i x blockSize + r, centred on sample (i x blockSize + r) x
// skipLength; (resampled length + half a window) ÷ (skipLength x blockSize) frames.
// The audio layer's error when the file cannot be opened.
Platform::Result<ConstantQBlockSource> makeCQTSource(const std::filesystem::path& audioFileURL,
                                                     std::shared_ptr<const ConstantQPlan> plan,
                                                     std::int64_t blockSize);

// Every block read in order and stacked, then in decibels as one matrix
// (applydBSpectrumConversion: floored 80 dB below its maximum). A failing read is
// answered as the error.
Platform::Result<Matrix<float>> dBSpectrogram(const ConstantQBlockSource& source);

// dBSpectrogram(makeCQTSource(audioFileURL, plan, blockSize)), value for value, in less
// time: `readers` readers of the recording (0: one per processor, at most 8) each
// read and transform one run of consecutive blocks, all at once on the parallel loop.
// A block's frames depend on its own samples only, and a block's samples on nothing
// read before them (the resampler converts fixed chunks on their own), so neither the
// readers nor the threads change a value. A failing read answers the error of the
// earliest block that failed.
Platform::Result<Matrix<float>> dBSpectrogram(const std::filesystem::path& audioFileURL,
                                              const std::shared_ptr<const ConstantQPlan>& plan,
                                              std::int64_t blockSize, std::int64_t readers = 0);

}  // namespace ZOLTMIR
