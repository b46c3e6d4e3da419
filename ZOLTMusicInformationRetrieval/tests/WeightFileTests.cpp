// The network weight files: message encodings, unknown and misdirected fields, limits,
// raw float files, and the weight holders that read them.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/BatchNormalizationLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/LinearChainCRF.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RNNWeights.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightMessages.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// Takes plain int literals and narrows each one to eight bits, so tables of wire bytes need no
// casts and may hold small expressions such as 0x1A - 2.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(std::uint8_t(v));
    return b;
}

// Builds one length-delimited record by hand, independent of the encoder under test. The key is
// the field number shifted left by 3 with wire type 2 in the low bits, so field 3 gives 0x1A. Key
// and length are written as one byte each, which is a valid varint only below 128: the field
// number must stay at 15 or less and the list at 31 floats or less.
Bytes packedFloat(int field, std::initializer_list<float> values) {
    Bytes b{std::uint8_t((field << 3) | 2), std::uint8_t(values.size() * 4)};
    for (float v : values) {
        // The wire format stores floats in little-endian order, and memcpy takes the host's order,
        // so the two agree on a little-endian machine.
        std::uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    return b;
}

// The left operand is taken by value and extended, so neither argument of the caller changes and
// records can be chained in reading order.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(WeightMessages, MatrixDataHasItsExactEncoding) {
    const MatrixData m{2, 1, {1.0f, 2.0f}, {}};
    auto bytes = encodeMessage(m);
    ASSERT_TRUE(bytes.ok());
    // Key 0x08 is field 1 as a varint (2 rows), 0x10 is field 2 (1 column), and 0x1A opens field 3
    // as a packed array of 8 bytes. The two floats follow with their low byte first: 1.0f is
    // 0x3F800000, hence 00 00 80 3F.
    EXPECT_EQ(*bytes, bytesOf({0x08, 0x02, 0x10, 0x01, 0x1A, 0x08, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40}));
    auto decoded = decodeMessage<MatrixData>(*bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, m);
    // Zero scalars and empty arrays are not written: the empty message is the empty file.
    EXPECT_TRUE(encodeMessage(ConvolutionNodeWeights{})->empty());
    // The reverse direction: no bytes at all is a valid message whose fields all keep their
    // defaults, not an error.
    EXPECT_EQ(*decodeMessage<BatchNormalizationNodeWeights>(Bytes{}), BatchNormalizationNodeWeights{});
    // Negative counts take the ten-byte form and come back.
    auto negative = encodeMessage(MatrixData{-1, 0, {}, {}});
    // One key byte plus the ten-byte varint of -1 makes 11. The zero column count adds nothing, as
    // zero scalars are left out.
    EXPECT_EQ(negative->size(), 11u);
    EXPECT_EQ(decodeMessage<MatrixData>(*negative)->rows, -1);
}

TEST(WeightMessages, UnknownFieldsAndUnpackedArraysAreKept) {
    // The shape needs 2 * 1 * 1 * 1 = 2 weights and one bias, which the arrays hold, so this is a
    // well-formed message with several arrays left empty.
    ConvolutionNodeWeights weights{2, 1, 1, 1, {0.5f, -0.25f}, {}, {}, {3.0f}, {}, {}, {}};
    const Bytes written = *encodeMessage(weights);
    // Decoding and encoding again gives the same bytes.
    EXPECT_EQ(*encodeMessage(*decodeMessage<ConvolutionNodeWeights>(written)), written);
    // A field 11 (varint 7) stays, and is written back after the known fields.
    const Bytes withExtra = written + bytesOf({0x58, 0x07});
    auto decoded = decodeMessage<ConvolutionNodeWeights>(withExtra);
    ASSERT_TRUE(decoded.ok());
    // The key byte is stored along with the value. This lets the encoder append the unknown part
    // verbatim without knowing its field number or type.
    EXPECT_EQ(decoded->unknownFields, std::string("\x58\x07", 2));
    // Byte equality holds here because the extra field was placed last; unknown fields found
    // earlier in a stream would move to the end when written back.
    EXPECT_EQ(*encodeMessage(*decoded), withExtra);
    // Field 2 is not a field of batch-normalisation weights: kept as unknown.
    auto normalisation = decodeMessage<BatchNormalizationNodeWeights>(bytesOf({0x08, 0x01, 0x10, 0x05}));
    ASSERT_TRUE(normalisation.ok());
    EXPECT_EQ(normalisation->featureChannels, 1);
    EXPECT_EQ(normalisation->unknownFields, std::string("\x10\x05", 2));
    // One fixed32 record per value reads like the packed form; records join in order.
    Bytes unpacked = bytesOf({0x1D, 0x00, 0x00, 0x80, 0x3F, 0x1D, 0x00, 0x00, 0x00, 0x40});
    // Key 0x1D is field 3 with wire type 5, a single 32-bit value. A decoder has to accept both
    // wire types 2 and 5 for a float array.
    EXPECT_EQ(decodeMessage<MatrixData>(unpacked)->data, (std::vector<float>{1.0f, 2.0f}));
    // A second packed record for the same field appends to the array; replacing the first would
    // lose the 1.0f.
    EXPECT_EQ(decodeMessage<MatrixData>(packedFloat(3, {1.0f}) + packedFloat(3, {2.0f, 3.0f}))->data,
              (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST(WeightMessages, MalformedStreamsAreErrors) {
    // The text names the broken input in the failure message, since the loop below runs one
    // assertion for the whole table.
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each entry breaks one rule of the format. The low three bits of a key are its wire type:
    // 0x0A is field 1 as type 2, 0x1A - 2 is field 3 as type 0, and 0x19 is field 3 as type 1. In
    // 0x1A 0x08 the length promises 8 bytes but 2 follow, and 0x5C ends group 11 without a start.
    const Case cases[] = {
        {"a known scalar sent as bytes", bytesOf({0x0A, 0x01, 0x00})},
        {"a known array sent as a varint", bytesOf({0x1A - 2, 0x05})},
        {"a known array sent as 64 bits", bytesOf({0x19, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"a truncated varint", bytesOf({0x08, 0x80})},
        {"a length past the end", bytesOf({0x1A, 0x08, 0x00, 0x00})},
        {"a truncated float record", bytesOf({0x1D, 0x00, 0x00})},
        {"field number 0", bytesOf({0x00, 0x01})},
        {"an unmatched end of group", bytesOf({0x5C})},
    };
    for (const auto& c : cases) {
        auto decoded = decodeMessage<MatrixData>(c.bytes);
        EXPECT_FALSE(decoded.ok()) << c.what;
        // EXPECT_FALSE lets the test go on after a failure, so the error is read only when there
        // is one.
        if (!decoded.ok()) {
            EXPECT_EQ(decoded.error().domain, MachineLearningErrorDomain) << c.what;
        }
    }
    // Groups nested beyond 100 levels under an unknown field are refused.
    Bytes deep;
    for (int i = 0; i < 120; ++i) deep.push_back(0x5B);  // start group 11
    // Every start gets its matching end, so the stream is balanced and the depth of 120 is the
    // only reason to refuse it. With fewer ends the missing ones would be an error by themselves.
    for (int i = 0; i < 120; ++i) deep.push_back(0x5C);
    EXPECT_FALSE(decodeMessage<MatrixData>(deep).ok());
}

// Checks the encoding against an independent decoder, so that a mistake shared by our own encoder
// and decoder can't cancel out. It needs protoc on the PATH and the schema in the source tree.
TEST(WeightMessages, ProtocReadsOurFilesWithOurSchema) {
    TemporaryDirectory directory;
    const auto file = directory.path() / "m.dat";
    ASSERT_TRUE(writeMessageFile(file, MatrixData{2, 1, {1.5f, -2.0f}, {}}).ok());
    const std::string command = "protoc --decode=MatrixData --proto_path=" TESK_SOURCE_DIR
                                "/ZOLTMusicInformationRetrieval/MachineLearning NetworkWeights.proto < " +
                                file.string();
    // popen hands the command to a shell, which carries out the input redirection from the message
    // file.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) text += line;
    // The exit status has to be checked too: it is non-zero when protoc can't be started or
    // rejects the schema or the data.
    EXPECT_EQ(::pclose(pipe), 0);
    // protoc prints fields by their schema names, one line per array element, so the comparison
    // covers names, field numbers and values together.
    EXPECT_EQ(text, "rows: 2\ncolumns: 1\ndata: 1.5\ndata: -2\n");
}

TEST(WeightFiles, RawFloatFilesMustHoldTheirCount) {
    TemporaryDirectory directory;
    const auto file = directory.path() / "g_w.dat";
    const std::vector<float> values = {1, 2, 3};
    ASSERT_TRUE(writeRawFloats(file, values).ok());
    EXPECT_EQ(*readRawFloats(file, 3), values);
    // 1 to 3 trailing bytes are ignored; one float too few is the size error.
    std::ofstream(file, std::ios::app) << "xyz";
    // The file now has 12 + 3 = 15 bytes, which is still three whole floats; a fourth would need
    // 16. The temporary stream closed at the end of its statement, so the bytes are on disk before
    // this read.
    EXPECT_EQ(*readRawFloats(file, 3), values);
    auto shorter = readRawFloats(file, 4);
    ASSERT_FALSE(shorter.ok());
    EXPECT_EQ(shorter.error().localizedDescription, "unexpectedSize");
    EXPECT_FALSE(readRawFloats(directory.path() / "missing.dat", 1).ok());
    // Values that are not finite numbers make the file unusable.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        // Writing accepts such values and succeeds; it is the read that checks them. The bad value
        // sits between two good ones, so looking at the first or last float alone would miss it.
        ASSERT_TRUE(writeRawFloats(file, std::vector<float>{1, bad, 3}).ok());
        const auto refused = readRawFloats(file, 3);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error().code, std::int64_t(MachineLearningErrorCode::malformedFile));
    }
}

TEST(WeightFiles, RecurrentWeightsLoadTheirPairAndReportWhatIsWrong) {
    TemporaryDirectory directory;
    const std::string name = "gru1_f_inputGateInput";
    // The sizes 4 and 3 used below give 4 * 3 = 12 weights, and the bias file holds 3 values.
    std::vector<float> weights(12);
    // Distinct values make a wrong order or offset visible, which a constant fill would hide.
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = float(i) * 0.5f;
    ASSERT_TRUE(writeRawFloats(RNNWeights::weightsURL(name, directory.path()), weights).ok());
    ASSERT_TRUE(writeRawFloats(RNNWeights::biasesURL(name, directory.path()), std::vector<float>{1, 2, 3}).ok());
    EXPECT_EQ(RNNWeights::weightsURL(name, directory.path()).filename(), "gru1_f_inputGateInput_w.dat");

    auto inference = RNNWeights::makeForInference(name, 4, 3, std::nullopt, directory.path());
    EXPECT_EQ(inference->label(), name);
    ASSERT_TRUE(inference->load());
    EXPECT_EQ(std::vector<float>(inference->weights(), inference->weights() + 12), weights);
    EXPECT_EQ(inference->biasTerms()[2], 3.0f);
    inference->purge();
    // After a purge the pointers are null, so callers must load again before they read through
    // them.
    EXPECT_EQ(inference->biasTerms(), nullptr);

    // A weights file one float short: a printed line and a failed load.
    ASSERT_TRUE(writeRawFloats(RNNWeights::weightsURL(name, directory.path()), std::span(weights).first(11)).ok());
    // Output capture is global in GoogleTest: it starts before the failing load and must be ended
    // by GetCapturedStdout before another capture can start.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(inference->load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Encountered error when loading weights: unexpectedSize\n");

    // Training weights ignore load and purge, and save and load their pair exactly.
    auto training = RNNWeights::makeForTraining("t", 4, 3, std::nullopt, weights, 1.0f);
    EXPECT_TRUE(training->load());
    training->purge();
    // The single bias value 1.0f was spread over all 3 outputs, and it is still readable after the
    // purge.
    EXPECT_EQ(std::vector<float>(training->biasTerms(), training->biasTerms() + 3), (std::vector<float>{1, 1, 1}));
    ASSERT_TRUE(training->saveWeights(directory.path()).ok());
    // The same label leads to the same pair of files. Starting from zeros proves that the values
    // compared below came from disk.
    auto other = RNNWeights::makeForTraining("t", 4, 3, std::nullopt, std::vector<float>(12, 0.0f), 0.0f);
    ASSERT_TRUE(other->loadWeights(directory.path()).ok());
    EXPECT_EQ(*other->weightsBuffer(), weights);
    EXPECT_EQ(*other->biasesBuffer(), (std::vector<float>{1, 1, 1}));
}

TEST(WeightFiles, ConvolutionWeightsReadTheShapeFirstAndTheValuesOnLoad) {
    TemporaryDirectory directory;
    auto device = ComputeDevice::systemDefault();
    // 8 * 3 * 3 * 16 = 1152 weights and one bias for each of the 16 output channels, the counts
    // that the shape requires.
    ConvolutionNodeWeights m{8,  3,  3, 16, std::vector<float>(1152, 0.25f), {}, {}, std::vector<float>(16, 1.0f),
                             {}, {}, {}};
    ASSERT_TRUE(writeMessageFile(weightFile(directory.path(), "conv3"), m).ok());
    auto weights = InferenceConvolutionWeights::make(device, "conv3", NNNeuronDescriptor::make(NeuronType::reLU),
                                                     directory.path());
    ASSERT_TRUE(weights.ok());
    const auto desc = (*weights)->desc();
    EXPECT_EQ(desc->kernelWidth, 3);
    EXPECT_EQ(desc->inputFeatureChannels, 8);
    EXPECT_EQ(desc->outputFeatureChannels, 16);
    EXPECT_EQ(desc->fusedNeuronDescriptor->neuronType, NeuronType::reLU);
    // Making the holder already filled the descriptor from the file, yet the values are not held
    // until load is called.
    EXPECT_FALSE((*weights)->isLoaded());
    (*weights)->purge();  // nothing loaded: nothing happens
    ASSERT_TRUE((*weights)->load());
    // The last index of each array, 1152 - 1 and 16 - 1, shows that the arrays are there to their
    // full length.
    EXPECT_EQ((*weights)->addressOfWeights()[1151], 0.25f);
    EXPECT_EQ((*weights)->addressOfBiasTerms()[15], 1.0f);
    (*weights)->purge();
    (*weights)->purge();
    // The values were purged first, so load has to go back to the file and reports that it is
    // gone.
    std::filesystem::remove(weightFile(directory.path(), "conv3"));
    EXPECT_FALSE((*weights)->load());

    // A missing file is the file system's error; shapes that do not match their arrays,
    // or sizes that are not positive, are refused.
    auto missing = InferenceConvolutionWeights::make(device, "conv3", std::nullopt, directory.path());
    // The file was removed above, and make needs it for the shape, so it fails here rather than at
    // the first load.
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain, Platform::POSIXErrorDomain);
    struct Case {
        const char* what;
        ConvolutionNodeWeights m;
    };
    // Short weights: 2 * 1 * 1 * 2 needs 4 values and finds 3. The zero kernel needs 0 values and
    // has 0, so only the check for positive sizes catches it. In the last case 2^16 four times is
    // 2^64, which wraps to 0 in 64 bits and would match the empty array, so the product has to be
    // guarded against overflow.
    for (const auto& c : {Case{"short weights", {2, 1, 1, 2, {1, 2, 3}, {}, {}, {}, {}, {}, {}}},
                          Case{"biases for another count", {1, 1, 1, 2, {1, 2}, {}, {}, {1, 2, 3}, {}, {}, {}}},
                          Case{"a zero kernel", {1, 0, 1, 1, {}, {}, {}, {}, {}, {}, {}}},
                          Case{"negative channels", {-1, 1, 1, 1, {1}, {}, {}, {}, {}, {}, {}}},
                          Case{"sizes whose product wraps past 2^64",
                               {1 << 16, 1 << 16, 1 << 16, 1 << 16, {}, {}, {}, {}, {}, {}, {}}}}) {
        // Each round overwrites the same file, so a failed write must stop the test: otherwise the
        // next check would judge the previous case.
        ASSERT_TRUE(writeMessageFile(weightFile(directory.path(), "bad"), c.m).ok());
        auto bad = InferenceConvolutionWeights::make(device, "bad", std::nullopt, directory.path());
        ASSERT_FALSE(bad.ok()) << c.what;
        EXPECT_EQ(bad.error().code, std::int64_t(MachineLearningErrorCode::malformedFile)) << c.what;
    }
}

TEST(WeightFiles, NormalisationWeightsReloadAndRefuseShortArrays) {
    TemporaryDirectory directory;
    BatchNormalizationNodeWeights m{2, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {}, {}, {}, {}, {}};
    ASSERT_TRUE(writeMessageFile(weightFile(directory.path(), "bn"), m).ok());
    auto weights = BatchNormalizationInferenceWeights::make("bn", directory.path());
    ASSERT_TRUE(weights.ok());
    EXPECT_EQ((*weights)->weightsURL(), weightFile(directory.path(), "bn"));
    // Unlike the convolution weights, these are readable straight after make, with no call to
    // load.
    EXPECT_EQ((*weights)->pointerToVariance()[1], 8.0f);
    (*weights)->purge();
    EXPECT_EQ((*weights)->pointerToGamma(), nullptr);
    // Changing the file between purge and load shows that load reads it again and doesn't bring
    // back the old arrays.
    m.gamma = {10, 20};
    ASSERT_TRUE(writeMessageFile(weightFile(directory.path(), "bn"), m).ok());
    ASSERT_TRUE((*weights)->load());
    EXPECT_EQ((*weights)->pointerToGamma()[1], 20.0f);
    std::filesystem::remove(weightFile(directory.path(), "bn"));
    EXPECT_FALSE((*weights)->load());
    // A failed load leaves the arrays from the last good one in place, as nothing was purged
    // before it.
    EXPECT_EQ((*weights)->pointerToGamma()[1], 20.0f);  // kept

    // Two channels need two means. The other arrays still have two values, so this one alone
    // causes the refusal.
    m.mean = {1};
    ASSERT_TRUE(writeMessageFile(weightFile(directory.path(), "short"), m).ok());
    EXPECT_FALSE(BatchNormalizationInferenceWeights::make("short", directory.path()).ok());
    // The data source answers the update selectors only for trained weights.
    BatchNormalizationDataSource source(*weights);
    EXPECT_FALSE(source.respondsToUpdateGammaAndBeta());
    EXPECT_FALSE(source.respondsToUpdateMeanAndVariance());
}

TEST(WeightFiles, MatricesAndVectorsRoundTrip) {
    TemporaryDirectory directory;
    Matrix<float> m(2, 3, 0.0f);
    m.withUnsafeMutableBufferPointer([](std::span<float> v) {
        // Fills the six elements with -2.5 up to 2.5, each different and all exact in binary, so
        // they can be compared for equality.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(i) - 2.5f;
    });
    ASSERT_TRUE(writeProtobuf(m, directory.path() / "m.dat").ok());
    auto back = matrixFromProtobuf(directory.path() / "m.dat");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->rows(), 2);
    // Row 1, column 2 is element 1 * 3 + 2 = 5 of the buffer, and 5 - 2.5 = 2.5.
    EXPECT_EQ((*back)(1, 2), 2.5f);
    const Vector<float> v{1, 2, 3, 4, 5};
    ASSERT_TRUE(writeProtobuf(v, directory.path() / "v.dat").ok());
    auto asMatrix = matrixFromProtobuf(directory.path() / "v.dat");
    // A vector is stored as a matrix with one column, so its length comes back as the row count.
    EXPECT_EQ(asMatrix->rows(), 5);
    EXPECT_EQ(asMatrix->columns(), 1);
    // A vector takes the data whatever the counts say; a matrix needs them to agree.
    ASSERT_TRUE(writeMessageFile(directory.path() / "odd.dat", MatrixData{7, 7, {1, 2, 3}, {}}).ok());
    // The message claims 7 * 7 = 49 values but carries 3: the vector takes its length from the
    // data, while the matrix is refused.
    EXPECT_EQ(vectorFromProtobuf(directory.path() / "odd.dat")->count(), 3);
    EXPECT_FALSE(matrixFromProtobuf(directory.path() / "odd.dat").ok());
}

TEST(WeightFiles, FilesAboveTheLimitAreRefusedBeforeReading) {
    TemporaryDirectory directory;
    const auto file = directory.path() / "huge.dat";
    // resize_file needs an existing file, so the lambda creates it with one byte and closes it
    // before the size changes. Growing fills the rest with zeros, without the test having to write
    // that much data itself.
    std::filesystem::resize_file(
        [&] {
            std::ofstream(file).put('x');
            return file;
        }(),
        maximumWeightFileSize + 1);
    EXPECT_FALSE(readMessageFile<MatrixData>(file).ok());
    // The limit applies to the size of the file, not to the number of floats asked for, so even a
    // request for one is refused.
    EXPECT_FALSE(readRawFloats(file, 1).ok());
}
