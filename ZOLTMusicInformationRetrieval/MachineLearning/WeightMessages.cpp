/*
 * Converts weight sets between plain structs, Protocol Buffers bytes and files. Decoding runs
 * parse on the generated message, then copies scalars, arrays and leftover unknown fields into the
 * struct; encoding fills a generated message and hands it to serialize, which puts the unknown
 * fields back. The file functions add whole-file reads and writes around these codecs, while raw
 * float files bypass Protocol Buffers. Failures come back as error values, and no state is kept
 * between calls.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "NetworkWeights.pb.h"
#include "Platform/FileSystem.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"

// The raw float functions below copy file bytes to and from float memory without swapping them, so
// a big-endian build has to stop here.
static_assert(std::endian::native == std::endian::little, "weight files hold little-endian floats");

namespace ZOLTMIR {

namespace {

using google::protobuf::RepeatedField;

std::vector<float> toVector(const RepeatedField<float>& field) {
    return {field.begin(), field.end()};
}
void assign(RepeatedField<float>* field, const std::vector<float>& values) {
    field->Assign(values.begin(), values.end());
}

Platform::Error malformed(const std::string& what) {
    return machineLearningError(MachineLearningErrorCode::malformedFile, what);
}

// Decodes the whole byte string into `proto`; a known field met with another wire type
// lands among the unknown fields, where it is caught.
template <class Proto>
Platform::Status parse(Proto& proto, std::span<const std::uint8_t> bytes) {
    const std::string name = Proto::descriptor()->name();
    // CodedInputStream takes its length as an int, so the size is checked before the cast below
    // can wrap.
    if (bytes.size() > std::size_t(INT_MAX)) return malformed("The " + name + " message is too large.");
    google::protobuf::io::CodedInputStream input(bytes.data(), int(bytes.size()));
    // Bounds the nesting of groups, also inside unknown fields, so that very deep input ends in a
    // parse failure and not in an exhausted stack.
    input.SetRecursionLimit(100);
    // A parse can stop early and still report success, for example at a stray end-group tag;
    // ConsumedEntireMessage turns that into a failure.
    if (!proto.ParseFromCodedStream(&input) || !input.ConsumedEntireMessage())
        return malformed("The data is not a valid " + name + " message.");
    const auto& unknown = proto.GetReflection()->GetUnknownFields(proto);
    // Numbers missing from the descriptor are left alone so that they survive a round trip. A
    // number it does define is here because its wire type did not fit, and its value would be
    // missing from the decoded struct.
    for (int i = 0; i < unknown.field_count(); ++i) {
        if (const auto* field = Proto::descriptor()->FindFieldByNumber(unknown.field(i).number()))
            return malformed("Field \"" + field->name() + "\" of the " + name + " message has the wrong wire type.");
    }
    return {};
}

template <class Proto>
std::string unknownBytes(const Proto& proto) {
    std::string bytes;
    proto.GetReflection()->GetUnknownFields(proto).SerializeToString(&bytes);
    return bytes;
}

// Changes proto: the stored unknown fields are parsed into its own unknown field set, so that they
// are encoded along with the known ones.
template <class Proto>
Platform::Result<Bytes> serialize(Proto& proto, const std::string& unknownFields) {
    const std::string name = Proto::descriptor()->name();
    if (!unknownFields.empty()) {
        auto* unknown = proto.GetReflection()->MutableUnknownFields(&proto);
        if (!unknown->ParseFromArray(unknownFields.data(), int(unknownFields.size())))
            return malformed("The unknown fields of the " + name + " message are not a field stream.");
        // A known number in here would be written as a second record of that field. Readers let
        // the last scalar record win, so a width of 4 set by the caller could come back as 7.
        for (int i = 0; i < unknown->field_count(); ++i)
            if (Proto::descriptor()->FindFieldByNumber(unknown->field(i).number()))
                return malformed("The unknown fields of the " + name + " message hold a known field.");
    }
    std::string bytes;
    if (!proto.SerializeToString(&bytes)) return malformed("The " + name + " message could not be encoded.");
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

// ---- the five messages ------------------------------------------------------------

template <>
Platform::Result<MPSCNNImage> decodeMessage<MPSCNNImage>(std::span<const std::uint8_t> bytes) {
    ::MPSCNNImage p;
    // The leading :: on p picks the generated class; without it the name would mean the struct of
    // this namespace.
    if (auto status = parse(p, bytes); !status) return status.error();
    // Fills the struct by position, so this order must match the header; width and height share a
    // type, and a swap would compile. The dimensions are copied as read, without comparing them
    // with the length of data.
    return MPSCNNImage{p.width(), p.height(), p.featurechannels(), toVector(p.data()), unknownBytes(p)};
}

template <>
Platform::Result<Bytes> encodeMessage<MPSCNNImage>(const MPSCNNImage& m) {
    ::MPSCNNImage p;
    p.set_width(m.width);
    p.set_height(m.height);
    p.set_featurechannels(m.featureChannels);
    assign(p.mutable_data(), m.data);
    return serialize(p, m.unknownFields);
}

template <>
Platform::Result<LinearChainCRFWeights> decodeMessage<LinearChainCRFWeights>(std::span<const std::uint8_t> bytes) {
    ::LinearChainCRFWeights p;
    if (auto status = parse(p, bytes); !status) return status.error();
    // The five float vectors are matched to A, c, W, pi and tau by position alone, so reordering
    // the struct members would mix them up without a compile error.
    return LinearChainCRFWeights{p.labelcount(),  p.featurecount(), toVector(p.a()),   toVector(p.c()),
                                 toVector(p.w()), toVector(p.pi()), toVector(p.tau()), unknownBytes(p)};
}

template <>
Platform::Result<Bytes> encodeMessage<LinearChainCRFWeights>(const LinearChainCRFWeights& m) {
    ::LinearChainCRFWeights p;
    p.set_labelcount(m.labelCount);
    p.set_featurecount(m.featureCount);
    assign(p.mutable_a(), m.A);
    assign(p.mutable_c(), m.c);
    assign(p.mutable_w(), m.W);
    assign(p.mutable_pi(), m.pi);
    assign(p.mutable_tau(), m.tau);
    return serialize(p, m.unknownFields);
}

template <>
Platform::Result<ConvolutionNodeWeights> decodeMessage<ConvolutionNodeWeights>(std::span<const std::uint8_t> bytes) {
    ::ConvolutionNodeWeights p;
    if (auto status = parse(p, bytes); !status) return status.error();
    // Members are assigned by name, so their order is free, but one added to the struct must be
    // added both here and in encodeMessage or a round trip loses it.
    ConvolutionNodeWeights m;
    m.inputFeatureChannels = p.inputfeaturechannels();
    m.kernelWidth = p.kernelwidth();
    m.kernelHeight = p.kernelheight();
    m.outputFeatureChannels = p.outputfeaturechannels();
    m.weights = toVector(p.weights());
    m.weightsMomentum = toVector(p.weightsmomentum());
    m.weightsVelocity = toVector(p.weightsvelocity());
    m.biases = toVector(p.biases());
    m.biasesMomentum = toVector(p.biasesmomentum());
    m.biasesVelocity = toVector(p.biasesvelocity());
    m.unknownFields = unknownBytes(p);
    return m;
}

template <>
Platform::Result<Bytes> encodeMessage<ConvolutionNodeWeights>(const ConvolutionNodeWeights& m) {
    ::ConvolutionNodeWeights p;
    p.set_inputfeaturechannels(m.inputFeatureChannels);
    p.set_kernelwidth(m.kernelWidth);
    p.set_kernelheight(m.kernelHeight);
    p.set_outputfeaturechannels(m.outputFeatureChannels);
    // Empty momentum and velocity vectors produce no bytes and decode to empty vectors again, so
    // weights without optimiser state round-trip unchanged.
    assign(p.mutable_weights(), m.weights);
    assign(p.mutable_weightsmomentum(), m.weightsMomentum);
    assign(p.mutable_weightsvelocity(), m.weightsVelocity);
    assign(p.mutable_biases(), m.biases);
    assign(p.mutable_biasesmomentum(), m.biasesMomentum);
    assign(p.mutable_biasesvelocity(), m.biasesVelocity);
    return serialize(p, m.unknownFields);
}

template <>
Platform::Result<BatchNormalizationNodeWeights> decodeMessage<BatchNormalizationNodeWeights>(
    std::span<const std::uint8_t> bytes) {
    ::BatchNormalizationNodeWeights p;
    if (auto status = parse(p, bytes); !status) return status.error();
    BatchNormalizationNodeWeights m;
    m.featureChannels = p.featurechannels();
    m.gamma = toVector(p.gamma());
    m.beta = toVector(p.beta());
    m.mean = toVector(p.mean());
    m.variance = toVector(p.variance());
    m.gammaMomentum = toVector(p.gammamomentum());
    m.gammaVelocity = toVector(p.gammavelocity());
    m.betaMomentum = toVector(p.betamomentum());
    m.betaVelocity = toVector(p.betavelocity());
    m.unknownFields = unknownBytes(p);
    return m;
}

template <>
Platform::Result<Bytes> encodeMessage<BatchNormalizationNodeWeights>(const BatchNormalizationNodeWeights& m) {
    ::BatchNormalizationNodeWeights p;
    p.set_featurechannels(m.featureChannels);
    assign(p.mutable_gamma(), m.gamma);
    assign(p.mutable_beta(), m.beta);
    assign(p.mutable_mean(), m.mean);
    assign(p.mutable_variance(), m.variance);
    assign(p.mutable_gammamomentum(), m.gammaMomentum);
    assign(p.mutable_gammavelocity(), m.gammaVelocity);
    assign(p.mutable_betamomentum(), m.betaMomentum);
    assign(p.mutable_betavelocity(), m.betaVelocity);
    return serialize(p, m.unknownFields);
}

template <>
Platform::Result<MatrixData> decodeMessage<MatrixData>(std::span<const std::uint8_t> bytes) {
    ::MatrixData p;
    if (auto status = parse(p, bytes); !status) return status.error();
    // Positional again: rows and columns are both 32-bit integers, so exchanging them would
    // compile and give the matrix the wrong shape.
    return MatrixData{p.rows(), p.columns(), toVector(p.data()), unknownBytes(p)};
}

template <>
Platform::Result<Bytes> encodeMessage<MatrixData>(const MatrixData& m) {
    ::MatrixData p;
    p.set_rows(m.rows);
    p.set_columns(m.columns);
    assign(p.mutable_data(), m.data);
    return serialize(p, m.unknownFields);
}

// ---- files ------------------------------------------------------------------------

Platform::Result<Bytes> readWeightFileBytes(const std::filesystem::path& file) {
    return Platform::readWholeFile(file, maximumWeightFileSize);
}

Platform::Status writeWeightFileBytes(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    return Platform::writeFileAtomically(file, bytes);
}

template <class Message>
Platform::Result<Message> readMessageFile(const std::filesystem::path& file) {
    auto bytes = readWeightFileBytes(file);
    if (!bytes) return bytes.error();
    auto message = decodeMessage<Message>(*bytes);
    if (!message) {
        // Decoding sees only bytes and cannot name the file, so the path is added here. Read
        // errors above pass through unchanged.
        Platform::Error error = message.error();
        error.localizedDescription = "\"" + file.string() + "\": " + error.localizedDescription;
        return error;
    }
    return message;
}

template <class Message>
Platform::Status writeMessageFile(const std::filesystem::path& file, const Message& message) {
    // Encoding comes first, so a failed encode returns before the file is touched.
    auto bytes = encodeMessage(message);
    if (!bytes) return bytes.error();
    return writeWeightFileBytes(file, *bytes);
}

// Both templates are defined in this source file, so users of the header need these explicit
// instantiations to link. A new message type needs a line here besides its codec specialisations.
#define TESK_WEIGHT_MESSAGE(Message)                                                           \
    template Platform::Result<Message> readMessageFile<Message>(const std::filesystem::path&); \
    template Platform::Status writeMessageFile<Message>(const std::filesystem::path&, const Message&);
TESK_WEIGHT_MESSAGE(MPSCNNImage)
TESK_WEIGHT_MESSAGE(LinearChainCRFWeights)
TESK_WEIGHT_MESSAGE(ConvolutionNodeWeights)
TESK_WEIGHT_MESSAGE(BatchNormalizationNodeWeights)
TESK_WEIGHT_MESSAGE(MatrixData)
#undef TESK_WEIGHT_MESSAGE

std::filesystem::path weightFile(const std::filesystem::path& directory, const std::string& name) {
    // Appending keeps dots in the name: "lstm.1" becomes "lstm.1.dat", whereas replace_extension
    // would yield "lstm.dat".
    std::filesystem::path file = directory / std::filesystem::path(name);
    file += ".dat";
    return file;
}

Platform::Error unexpectedSizeError(const std::filesystem::path& file) {
    Platform::Error error = machineLearningError(MachineLearningErrorCode::unexpectedSize, "unexpectedSize");
    error.recoverySuggestion = "\"" + file.string() + "\" does not hold the number of values its weight set needs.";
    return error;
}

Platform::Result<std::vector<float>> readRawFloats(const std::filesystem::path& file, std::size_t count) {
    auto bytes = readWeightFileBytes(file);
    if (!bytes) return bytes.error();
    // Integer division drops a partial float at the end: 10 bytes give 2, which satisfies a count
    // of 2 but not of 3. Passing this test also keeps the copy below inside the bytes read.
    if (bytes->size() / sizeof(float) != count) return unexpectedSizeError(file);
    std::vector<float> values(count);
    // With a count of 0 either data pointer may be null, which memcpy does not accept even for
    // zero bytes.
    if (count) std::memcpy(values.data(), bytes->data(), count * sizeof(float));
    // A value that is not a finite number would poison every activation after it.
    if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }))
        return machineLearningError(MachineLearningErrorCode::malformedFile,
                                    "\"" + file.string() + "\" holds a value that is not a finite number.");
    return values;
}

Platform::Result<std::size_t> readRawFloatPrefix(const std::filesystem::path& file, float* destination,
                                                 std::size_t capacity) {
    auto bytes = readWeightFileBytes(file);
    if (!bytes) return bytes.error();
    // A 10-byte file yields 2 floats with a capacity of 5, and 1 with a capacity of 1. Memory past
    // the returned count is left as it was, and values are not tested for being finite.
    const std::size_t count = std::min(bytes->size() / sizeof(float), capacity);
    if (count) std::memcpy(destination, bytes->data(), count * sizeof(float));
    return count;
}

Platform::Status writeRawFloats(const std::filesystem::path& file, std::span<const float> values) {
    // Views the caller's floats as bytes without a copy. The file gets 4 bytes per value, so 3
    // values make 12 bytes, which readRawFloats expects as a count of 3.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    return writeWeightFileBytes(file, std::span<const std::uint8_t>(bytes, values.size() * sizeof(float)));
}

}  // namespace ZOLTMIR
