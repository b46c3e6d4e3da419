// Feeds arbitrary bytes to the weight-file readers: every message type decodes or fails
// cleanly, and a message that decodes encodes to bytes that decode and encode to the same
// bytes again; the same bytes as a file go through the weight holders, the CRF (which
// then decodes a few frames), the image reader and the raw float reader (which takes exactly its count).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageFiles.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LinearChainCRF.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

using namespace ZOLTMIR;

namespace {

template <class Message>
void roundTrip(std::span<const std::uint8_t> bytes) {
    auto message = decodeMessage<Message>(bytes);
    if (!message) return;
    auto encoded = encodeMessage(*message);
    if (!encoded) std::abort();
    auto again = decodeMessage<Message>(*encoded);
    if (!again) std::abort();
    auto reencoded = encodeMessage(*again);
    if (!reencoded || *reencoded != *encoded) std::abort();
}

// A folder of this process for the file readers, removed when the process ends.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tesk-weight-fuzz-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& directory() {
    static const Folder folder;
    return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    roundTrip<MPSCNNImage>(bytes);
    roundTrip<LinearChainCRFWeights>(bytes);
    roundTrip<ConvolutionNodeWeights>(bytes);
    roundTrip<BatchNormalizationNodeWeights>(bytes);
    roundTrip<MatrixData>(bytes);

    const auto file = weightFile(directory(), "w");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto device = ComputeDevice::systemDefault();
    if (auto weights = InferenceConvolutionWeights::make(device, "w", std::nullopt, directory())) {
        if ((*weights)->load()) {
            const auto desc = (*weights)->desc();
            volatile float last = (*weights)->addressOfWeights()[desc->weightCount() - 1];
            (void)last;
        }
    }
    if (auto normalisation = BatchNormalizationInferenceWeights::make("w", directory())) {
        volatile float last = (*normalisation)->pointerToVariance()[(*normalisation)->featureChannels() - 1];
        (void)last;
    }
    if (auto crf = LinearChainCRF::make(file); crf && (*crf)->featureCount() < 64 && (*crf)->labelCount() < 64) {
        auto labels = (*crf)->viterbiDecode(Matrix<float>(3, (*crf)->featureCount(), 0.25f));
        if (labels.rows() != 3) std::abort();
    }
    (void)readImage(file, device);
    (void)matrixFromProtobuf(file);
    (void)vectorFromProtobuf(file);
    // Whole floats read back, unless one of them is not a finite number.
    std::vector<float> raw(size / 4);
    if (!raw.empty()) std::memcpy(raw.data(), data, raw.size() * sizeof(float));
    const bool finite = std::all_of(raw.begin(), raw.end(), [](float v) { return std::isfinite(v); });
    if (auto floats = readRawFloats(file, size / 4); bool(floats) != finite || (floats && floats->size() != size / 4))
        std::abort();
    if (readRawFloats(file, size / 4 + 1)) std::abort();
    return 0;
}
