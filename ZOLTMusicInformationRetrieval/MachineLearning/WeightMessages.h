#pragma once

// The weight files of the neural networks.
//
// Message files hold exactly one Protocol Buffers message (binary encoding, no header) of
// one of the five types below; their schema is NetworkWeights.proto. Scalars are written
// only when not zero, arrays packed and only when not empty; readers accept packed and
// unpacked arrays (several records of one array are joined). Field numbers a type does
// not define are kept, byte for byte, in `unknownFields` and written back after the known
// fields. A field the type defines but with another wire type, a truncated or malformed
// stream, or nesting deeper than 100 levels is an error. Files above 512 MiB are refused
// before they are read.
//
// Raw float files hold a run of little-endian 32-bit floats without a header: the gate
// matrices of the recurrent layers, as pairs "<name>_w.dat" (output-major weights) and
// "<name>_b.dat" (biases).
//
// These are values; reading and writing happen on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "Platform/Error.h"

namespace ZOLTMIR {

// One image of 32-bit floats, height × width × featureChannels values (channels fastest).
struct MPSCNNImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t featureChannels = 0;
    std::vector<float> data;
    std::string unknownFields;
    friend bool operator==(const MPSCNNImage&, const MPSCNNImage&) = default;
};

struct LinearChainCRFWeights {
    std::int32_t labelCount = 0;
    std::int32_t featureCount = 0;
    std::vector<float> A;    // labelCount × labelCount
    std::vector<float> c;    // labelCount
    std::vector<float> W;    // featureCount × labelCount
    std::vector<float> pi;   // labelCount
    std::vector<float> tau;  // labelCount
    std::string unknownFields;
    friend bool operator==(const LinearChainCRFWeights&, const LinearChainCRFWeights&) = default;
};

struct ConvolutionNodeWeights {
    std::int32_t inputFeatureChannels = 0;
    std::int32_t kernelWidth = 0;
    std::int32_t kernelHeight = 0;
    std::int32_t outputFeatureChannels = 0;
    std::vector<float> weights;  // [output][kernel row][kernel column][input]
    std::vector<float> weightsMomentum;
    std::vector<float> weightsVelocity;
    std::vector<float> biases;
    std::vector<float> biasesMomentum;
    std::vector<float> biasesVelocity;
    std::string unknownFields;
    friend bool operator==(const ConvolutionNodeWeights&, const ConvolutionNodeWeights&) = default;
};

struct BatchNormalizationNodeWeights {
    std::int32_t featureChannels = 0;
    std::vector<float> gamma;
    std::vector<float> beta;
    std::vector<float> mean;
    std::vector<float> variance;
    std::vector<float> gammaMomentum;
    std::vector<float> gammaVelocity;
    std::vector<float> betaMomentum;
    std::vector<float> betaVelocity;
    std::string unknownFields;
    friend bool operator==(const BatchNormalizationNodeWeights&, const BatchNormalizationNodeWeights&) = default;
};

struct MatrixData {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::vector<float> data;  // rows × columns, row-major
    std::string unknownFields;
    friend bool operator==(const MatrixData&, const MatrixData&) = default;
};

using Bytes = std::vector<std::uint8_t>;

// Decoding from the bytes of a whole file, and encoding (the bytes of a whole file).
// Encoding fails only for unknown fields that are not a valid field stream.
template <class Message>
Platform::Result<Message> decodeMessage(std::span<const std::uint8_t> bytes);
template <class Message>
Platform::Result<Bytes> encodeMessage(const Message& message);

#define TESK_WEIGHT_MESSAGE_CODING(Message)                                                \
    template <>                                                                            \
    Platform::Result<Message> decodeMessage<Message>(std::span<const std::uint8_t> bytes); \
    template <>                                                                            \
    Platform::Result<Bytes> encodeMessage<Message>(const Message& message);
TESK_WEIGHT_MESSAGE_CODING(MPSCNNImage)
TESK_WEIGHT_MESSAGE_CODING(LinearChainCRFWeights)
TESK_WEIGHT_MESSAGE_CODING(ConvolutionNodeWeights)
TESK_WEIGHT_MESSAGE_CODING(BatchNormalizationNodeWeights)
TESK_WEIGHT_MESSAGE_CODING(MatrixData)
#undef TESK_WEIGHT_MESSAGE_CODING

// Reads and decodes a message file; encodes and writes one, replacing the file.
template <class Message>
Platform::Result<Message> readMessageFile(const std::filesystem::path& file);
template <class Message>
Platform::Status writeMessageFile(const std::filesystem::path& file, const Message& message);

// The name of the file of a weight set: the directory, the name as a file (never as a
// folder) and the extension "dat".
std::filesystem::path weightFile(const std::filesystem::path& directory, const std::string& name);

// Raw float files. Reading demands exactly `count` floats (1 to 3 trailing bytes are
// ignored) and otherwise fails with an unexpectedSize error; a value that is not a finite
// number fails it as a malformed file. The prefix form reads as many
// whole floats as the file holds, up to `capacity`, and answers how many it read.
Platform::Result<std::vector<float>> readRawFloats(const std::filesystem::path& file, std::size_t count);
Platform::Result<std::size_t> readRawFloatPrefix(const std::filesystem::path& file, float* destination,
                                                 std::size_t capacity);
Platform::Status writeRawFloats(const std::filesystem::path& file, std::span<const float> values);

// The error of a raw float file of the wrong length; its description is its case name.
Platform::Error unexpectedSizeError(const std::filesystem::path& file);

// Whole files, for the readers above and their siblings: refuses files above the limit.
inline constexpr std::size_t maximumWeightFileSize = std::size_t(512) << 20;
Platform::Result<Bytes> readWeightFileBytes(const std::filesystem::path& file);
Platform::Status writeWeightFileBytes(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

}  // namespace ZOLTMIR
