// The pieces networks are built from: graph node descriptors and graphs, activation
// layers with their gradients, read counts of the layers, image files and loss labels,
// the confusion matrix, the image allocator and the composable convolution records.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/CNNLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ComposableConvolution.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ConfusionMatrix.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FullyConnectedLayer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageAllocator.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/InferenceConvolutionWeights.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// A handle with nothing but a label, used to recognise the source image and the exported image of
// a graph by name.
struct Named final : NNHandle {
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string label() const override { return name; }
    std::string name;
};

// The result is dereferenced unchecked, so the name must be that of an existing fixture.
std::shared_ptr<ConvolutionWeights> fixtureWeights(const std::string& name) {
    return *InferenceConvolutionWeights::make(ComputeDevice::systemDefault(), name, std::nullopt, layerFixtures());
}

// Values are given pixel by pixel, with the channels of one pixel next to each other. Missing
// values stay 0, but there must be no more than w * h * c of them, because the copy does not check
// the size of its target.
std::shared_ptr<NNImage> imageOf(const std::shared_ptr<ComputeDevice>& device, std::ptrdiff_t w, std::ptrdiff_t h,
                                 std::ptrdiff_t c, const std::vector<float>& values) {
    Matrix<float> m(1, w * h * c, 0.0f);
    m.withUnsafeMutableBufferPointer([&](std::span<float> v) { std::copy(values.begin(), values.end(), v.begin()); });
    return image(m, device, {w, h, c}, DataLayout::heightWidthFeatureChannels);
}

}  // namespace

TEST(GraphNodeDescriptors, ConvolutionBlocksChainTheirNodesAndBackwardFilters) {
    auto source = NNImageNode::make();
    auto normalisation = *BatchNormalizationInferenceWeights::make("batchnorm", layerFixtures());
    struct Case {
        bool normalised, linear;
        std::size_t backwardFilters;
    };
    // The backward chain mirrors the forward one: activation and convolution make two filters, and
    // the normalisation adds a third. A linear block still has an activation node, so its count
    // stays at three.
    for (const auto& c : {Case{false, false, 2}, Case{true, false, 3}, Case{true, true, 3}}) {
        ConvolutionNodeDescriptor block(source, "block", fixtureWeights("conv_same"),
                                        c.normalised ? normalisation : nullptr, PaddingPolicy::same(), c.linear);
        EXPECT_EQ(block.conv->label(), "block");
        EXPECT_EQ(block.conv->paddingPolicy(), PaddingPolicy::same());
        EXPECT_EQ(block.norm != nullptr, c.normalised);
        EXPECT_EQ(block.normDataSource != nullptr, c.normalised);
        if (c.normalised) {
            // Weights made for inference bring their own statistics, so the normalisation must not
            // compute them from the batch.
            EXPECT_EQ(block.norm->flags(), BatchNormalizationFlags::calculateStatisticsNever);
        }
        EXPECT_EQ(block.activation.kind,
                  c.linear ? NeuronActivationNode::Kind::linear : NeuronActivationNode::Kind::relu);
        // The block hands out the image of its activation, so whatever is connected next reads the
        // activated values.
        EXPECT_EQ(block.output(), block.activation.node->resultImage());
        // Backward: activation, normalisation, convolution; the last one answers.
        auto gradient = block.gradientOutput(NNImageNode::make());
        // The node returned is the end of the backward chain, the one that belongs to the
        // convolution.
        EXPECT_EQ(gradient->forwardFilter(), block.conv);
        std::size_t filters = 0;
        // The walk goes from the last gradient filter towards the first and ends at the fresh
        // gradient image, which no filter produced. It depends on the incoming gradient being the
        // first source of each gradient filter; otherwise it would wander off into the forward
        // nodes.
        for (std::shared_ptr<NNFilterNode> node = gradient; node;) {
            ++filters;
            auto producer = node->sourceImages().front()->producer();
            node = producer;
        }
        EXPECT_EQ(filters, c.backwardFilters);
        // Inference weights are neither saved nor loaded: nothing happens, no error.
        EXPECT_TRUE(block.loadWeights("/nonexistent").ok());
        EXPECT_TRUE(block.saveWeights("/nonexistent").ok());
    }
    // Weights that are not inference weights make the normalisation compute statistics.
    struct Trained final : BatchNormalizationWeights {
        std::ptrdiff_t featureChannels() const override { return 1; }
        // Null pointers are enough here because the graph is only built and never encoded, so
        // nothing has to read the parameters.
        float* pointerToGamma() override { return nullptr; }
        float* pointerToBeta() override { return nullptr; }
        float* pointerToMean() override { return nullptr; }
        float* pointerToVariance() override { return nullptr; }
        UpdateGammaAndBeta updateGammaAndBeta() const override { return {}; }
        UpdateMeanAndVariance updateMeanAndVariance() const override { return {}; }
        std::string name() const override { return "trained"; }
        bool load() override { return true; }
        void purge() override {}
    };
    ConvolutionNodeDescriptor trained(source, "t", fixtureWeights("conv_same"), std::make_shared<Trained>(),
                                      PaddingPolicy::validOnly(), false);
    // The flag follows from the type of the weights, not from a parameter of the block. The
    // inference weights above gave calculateStatisticsNever through the same constructor.
    EXPECT_EQ(trained.norm->flags(), BatchNormalizationFlags::calculateStatisticsAlways);
    EXPECT_NE(NNGraph::make(ComputeDevice::systemDefault(), trained.output(), true), nullptr);
}

// The neuron type selects the activation node: none leaves it out, three types have a node kind of
// their own, and tanH is not supported.
TEST(GraphNodeDescriptors, FullyConnectedBlocksTakeTheirActivationFromTheNeuronType) {
    auto source = NNImageNode::make();
    FullyConnectedNodeDescriptor none(source, "fc", fixtureWeights("fully_connected"), NeuronType::none);
    EXPECT_FALSE(none.activation.has_value());
    // Without an activation the output falls back to the image of the convolution itself.
    EXPECT_EQ(none.output(), none.conv->resultImage());
    EXPECT_EQ(none.conv->paddingPolicy()->paddingMethod(), unsigned(paddingMethodSizeSame));
    for (auto [type, kind] : {std::pair{NeuronType::reLU, NeuronActivationNode::Kind::relu},
                              std::pair{NeuronType::linear, NeuronActivationNode::Kind::linear},
                              std::pair{NeuronType::sigmoid, NeuronActivationNode::Kind::sigmoid}}) {
        FullyConnectedNodeDescriptor block(source, "fc", fixtureWeights("fully_connected"), type);
        ASSERT_TRUE(block.activation.has_value());
        EXPECT_EQ(block.activation->kind, kind);
        EXPECT_EQ(block.output(), block.activation->resultImage());
        // Several incoming gradients can be passed at once, and the answer is still the single
        // gradient filter of the convolution.
        EXPECT_EQ(block.gradientOutput({NNImageNode::make(), NNImageNode::make()})->forwardFilter(), block.conv);
    }
    // An unsupported type ends the process instead of returning an error. The death test runs the
    // statement in a child process, and the empty pattern accepts whatever message it prints.
    EXPECT_DEATH(FullyConnectedNodeDescriptor(source, "fc", fixtureWeights("fully_connected"), NeuronType::tanH), "");
}

// Builds a small graph with a branch, runs it once, and checks the exported intermediate and the
// final result against each other. A second graph then shows how an impossible chain is reported.
TEST(Graphs, RunTheirFiltersAndExportNamedImages) {
    // root = softmax(fc(x)), exported; result = concat(x, pad(root)) — read twice from x.
    auto device = ComputeDevice::systemDefault();
    auto source = NNImageNode::make(std::make_shared<Named>("input"));
    auto head = NNConvolutionNode::make(source, std::make_shared<ConvolutionDataSource>(fixtureWeights("conv_same")));
    auto root = NNSoftMaxNode::make(head->resultImage());
    root->resultImage()->setHandle(std::make_shared<Named>("rootPredictions"));
    // The exported image is read after the run, so it gets the default allocator and not the
    // temporary one. The handle set before it supplies the label checked below.
    root->resultImage()->setImageAllocator(NNImage::defaultAllocator());
    root->resultImage()->setExportFromGraph(true);
    // Three channels are added at the end, which turns the 5 of the soft-max into 8. Together with
    // the 3 channels of the source, the stack has 11.
    auto padded = NNPadNode::make(root->resultImage(), {0, 0, 0}, {0, 0, 3}, NNImageEdgeMode::constant);
    auto stacked = NNConcatenationNode::make({source, padded->resultImage()});
    auto graph = NNGraph::make(device, stacked->resultImage(), true);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->sourceImageHandles().front()->label(), "input");
    // Both the convolution and the concatenation read the source. A caller that passes a temporary
    // image needs this count to keep it alive for both.
    EXPECT_EQ(graph->readCountForSourceImageAtIndex(0), 2u);
    // The four are the convolution, the soft-max, the padding and the concatenation.
    EXPECT_EQ(graph->filters().size(), 4u);

    auto input = fixtureImage("conv_same_input", device);  // 7 × 5 × 3
    std::vector<ImageBatch> intermediates;
    ImageBatch result;
    auto buffer =
        run(device, [&](CommandBuffer& cb) { result = graph->encodeBatch(cb, {{input}}, {}, &intermediates); });
    EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);
    // One image is marked for export, so there is one batch of intermediates, and it holds one
    // image for the one input.
    ASSERT_EQ(intermediates.size(), 1u);
    const auto& exported = *intermediates.front().front();
    EXPECT_EQ(exported.label(), "rootPredictions");
    // Each pixel of the soft-max sums to 1; the stack holds x, then the padded soft-max.
    const auto probabilities = valuesOf(exported);
    // The image has 7 * 5 = 35 pixels with 5 channels each, so pixel p starts at p * 5.
    for (std::size_t p = 0; p < 35; ++p) {
        float sum = 0;
        for (std::size_t k = 0; k < 5; ++k) sum += probabilities[p * 5 + k];
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
    const auto stack = valuesOf(*result.front());
    const auto x = valuesOf(*input);
    // This check is fatal because the indices below assume 11 values per pixel.
    ASSERT_EQ(result.front()->featureChannels(), 3 + 8);
    for (std::size_t p = 0; p < 35; ++p) {
        // In each pixel of the stack, channels 0 to 2 are the input, 3 to 7 the soft-max and 8 to
        // 10 the padding. The comparison is exact because these filters only copy values.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(stack[p * 11 + k], x[p * 3 + k]);
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(stack[p * 11 + 3 + k], probabilities[p * 5 + k]);
        for (std::size_t k = 8; k < 11; ++k) EXPECT_EQ(stack[p * 11 + k], 0.0f);
    }
    // A filter without a gradient cannot be part of a backward chain.
    std::string reason;
    auto ones = NNInitialGradientNode::make(head->resultImage());
    // make() reports the failure by a null graph and writes the cause into the string passed last.
    EXPECT_EQ(NNGraph::make(device, ones->gradientFilter(NNImageNode::make())->resultImage(), true, &reason), nullptr);
    EXPECT_NE(reason.find("gradient of initial gradient"), std::string::npos);
}

// Checks each gradient numerically, so the formulas are not repeated in the test. One layer object
// is used again and again, which works because each forward pass replaces the images stored by the
// one before.
TEST(ActivationLayers, InferenceAndTrainingFormsAndTheirGradients) {
    auto device = ComputeDevice::systemDefault();
    auto relu = ReLULayer::reLUForInference(device);
    auto sigmoidTraining = SigmoidLayer::sigmoidForTraining(device);
    auto softMaxTraining = SoftMaxLayer::softMaxForTraining(device);
    EXPECT_FALSE(relu->isTraining());
    EXPECT_TRUE(sigmoidTraining->isTraining());
    // Inference outputs and training gradients are both created as temporary images, so a caller
    // that wants to keep them longer has to arrange it.
    EXPECT_EQ(relu->destinationImageAllocator(), NNImage::temporaryImageAllocator());
    EXPECT_EQ(softMaxTraining->gradientKernel()->destinationImageAllocator(), NNImage::temporaryImageAllocator());

    // The nearest value to zero is -0.25, well beyond the step of 0.01, so no difference straddles
    // the kink of the rectifier.
    const std::vector<float> x = {-1.0f, 0.5f, 2.0f, -0.25f};
    // These stand for the gradient arriving from the next layer. Their different sizes and signs
    // make a mix-up between channels visible.
    const std::vector<float> g = {0.3f, -0.7f, 0.2f, 1.0f};
    // The gradients against central differences of the forward pass.
    struct Case {
        const char* name;
        std::shared_ptr<NeuralNetworkTrainableLayer> layer;
    };
    for (const auto& c : {Case{"sigmoid", sigmoidTraining}, Case{"soft-max", softMaxTraining},
                          Case{"relu", ReLULayer::reLUForTraining(device)}}) {
        // Runs the forward pass on its own command buffer and returns the values. It overwrites
        // the layer's stored input and output, so results needed from an earlier pass must be read
        // first.
        auto forward = [&](const std::vector<float>& values) {
            auto image = imageOf(device, 1, 1, 4, values);
            run(device, [&](CommandBuffer& cb) {
                c.layer->prepareForwardBatch({image});
                c.layer->encodeForwardBatch({image}, cb);
            });
            return valuesOf(*c.layer->forwardOutput().front());
        };
        auto input = imageOf(device, 1, 1, 4, x);
        auto gradient = imageOf(device, 1, 1, 4, g);
        run(device, [&](CommandBuffer& cb) {
            // The order matters: prepare sets up the read counts, the forward pass stores its
            // images in the layer, and the gradient pass then uses them.
            c.layer->prepareForwardBatch({input});
            c.layer->encodeForwardBatch({input}, cb);
            c.layer->encodeGradientBatch({gradient}, cb);
        });
        // The layer keeps the very image it was given and not a copy.
        EXPECT_EQ(c.layer->forwardInput().front(), input) << c.name;
        // The values are copied out here because the calls of forward() below reuse the same
        // layer.
        const auto analytic = valuesOf(*c.layer->gradientOutput().front());
        for (std::size_t i = 0; i < 4; ++i) {
            auto plus = x, minus = x;
            plus[i] += 1e-2f;
            minus[i] -= 1e-2f;
            const auto up = forward(plus), down = forward(minus);
            float numeric = 0;
            // This is the chain rule by central differences: the change of each output j, weighted
            // by its incoming gradient g[j], divided by the full distance 2 * 0.01. Summing over j
            // matters for the soft-max, where one input moves all four outputs.
            for (std::size_t j = 0; j < 4; ++j) numeric += g[j] * (up[j] - down[j]) / 2e-2f;
            // The bound leaves room for the error of the finite step and for the rounding of
            // single precision differences.
            EXPECT_NEAR(analytic[i], numeric, 2e-3f) << c.name << " " << i;
        }
    }
    // A layer made for inference has no gradient kernel to run, so asking for one ends the
    // process.
    EXPECT_DEATH(relu->encodeGradientBatch({}, *device->makeCommandQueue()->makeCommandBuffer()), "inference layer");
}

// In Metal Performance Shaders the storage of a temporary image may be reused once its read count
// reaches zero. A layer that reads its input more than once must therefore raise the count before
// anything is encoded.
TEST(ReadCounts, LayersRaiseThemForTheirExtraReads) {
    auto device = ComputeDevice::systemDefault();
    auto queue = device->makeCommandQueue();
    auto buffer = queue->makeCommandBuffer();
    // Each case gets a new image, since a count raised by one layer would spoil the expectation
    // for the next.
    auto temporary = [&] {
        return NNImage::makeTemporary(*buffer, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 3, 2, 4));
    };
    auto conv =
        *ConvolutionLayer::makeForInference("conv_same", layerFixtures(), device, PaddingPolicy::same(), std::nullopt);
    auto fc = *FullyConnectedLayer::makeForInference("fully_connected", layerFixtures(), device,
                                                     PaddingPolicy::validOnly(), std::nullopt);
    auto relu = ReLULayer::reLUForInference(device);
    struct Case {
        const char* name;
        std::shared_ptr<NeuralNetworkLayer> layer;
        std::ptrdiff_t expected;
    };
    // The convolution needs the single read only, while the fully connected and the activation
    // layer read their input a second time.
    for (const auto& c : {Case{"convolution", conv, 1}, Case{"fully connected", fc, 2}, Case{"activation", relu, 2}}) {
        auto image = temporary();
        // Only the preparation is run, so the count is seen before any encoding could use it up.
        c.layer->prepareForwardBatch({image});
        EXPECT_EQ(image->readCount(), c.expected) << c.name;
    }
}

TEST(FullyConnectedLayers, ABatchThatIsNotAMultipleOfFourIsEncodedWhole) {
    auto device = ComputeDevice::systemDefault();
    auto layer = *FullyConnectedLayer::makeForInference("fully_connected", layerFixtures(), device,
                                                        PaddingPolicy::validOnly(), std::nullopt);
    ImageBatch inputs;
    // Five inputs make one group of four and a remainder of one, so the last image shows whether
    // the remainder is handled.
    for (int n = 0; n < 5; ++n) inputs.push_back(fixtureImage("fully_connected_input" + std::to_string(n), device));
    run(device, [&](CommandBuffer& cb) { layer->encodeForwardBatch(inputs, cb); });
    ASSERT_EQ(layer->forwardOutput().size(), 5u);
    const auto expected = valuesOf(*fixtureImage("fully_connected_expected", device));
    // The expected file holds 6 values for each input, so index 4 * 6 + 5 = 29 is the last value
    // of the fifth image.
    EXPECT_NEAR(valuesOf(*layer->forwardOutput()[4])[5], expected[4 * 6 + 5], 1e-5f);
    // An inference layer has no weights to update, and the call ends the process with a message
    // that mentions training.
    EXPECT_DEATH(layer->encodeUpdate(*device->makeCommandQueue()->makeCommandBuffer()), "training");
}

TEST(ImageFiles, ImagesAndLossLabelsRoundTrip) {
    TemporaryDirectory directory;
    auto device = ComputeDevice::systemDefault();
    std::vector<float> values(24);
    // Multiples of one half are exact in single precision, so the values read back can be compared
    // without a tolerance.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(i) * 0.5f;
    auto picture = imageOf(device, 2, 3, 4, values);
    ASSERT_TRUE(writeImage(*picture, directory.path() / "image.dat").ok());
    auto message = readMessageFile<MPSCNNImage>(directory.path() / "image.dat");
    EXPECT_EQ(message->data, values);  // channels of pixel (0, 0) first
    auto back = readImage(directory.path() / "image.dat", device);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(valuesOf(**back), values);
    // Data that does not fill the size is refused.
    ASSERT_TRUE(writeMessageFile(directory.path() / "short.dat", MPSCNNImage{2, 2, 1, {1, 2, 3}, {}}).ok());
    // The size asks for 2 * 2 * 1 = 4 values but the file has 3. Both readers return an error here
    // and do not fill up the rest.
    EXPECT_FALSE(readImage(directory.path() / "short.dat", device).ok());
    EXPECT_FALSE(readLossLabels(directory.path() / "short.dat", device).ok());
    // Sizes whose product wraps past 2^64 to the (empty) data's count are refused too.
    ASSERT_TRUE(writeMessageFile(directory.path() / "wrapped.dat", MPSCNNImage{1 << 22, 1 << 21, 1 << 21, {}, {}}).ok());
    // The exponents add up to 22 + 21 + 21 = 64, so in 64 bits the product is 0 and would match an
    // empty list if the reader only compared the two counts.
    EXPECT_FALSE(readImage(directory.path() / "wrapped.dat", device).ok());
    EXPECT_FALSE(readLossLabels(directory.path() / "wrapped.dat", device).ok());
    // Labels use the same file format as images, so the picture written above can be read as
    // labels. The reader also supplies a loss image, which is separate from the label values.
    auto labels = readLossLabels(directory.path() / "image.dat", device);
    ASSERT_TRUE(labels.ok());
    EXPECT_EQ(valuesOf(*(*labels)->labelsImage()), values);
    EXPECT_EQ((*labels)->lossImage()->width(), 1);

    // One inner list describes one image: its two label indices become two rows and the three
    // classes become the channels.
    auto batch = makeLossLabelsBatch({{2, 0}}, device, 2, 3);
    ASSERT_EQ(batch.size(), 1u);
    const auto& image = *batch.front()->labelsImage();
    EXPECT_EQ(image.width(), 1);
    EXPECT_EQ(image.height(), 2);
    EXPECT_EQ(image.featureChannels(), 3);
    // Row 0 has label 2 and is encoded as 0, 0, 1; row 1 has label 0 and is encoded as 1, 0, 0.
    EXPECT_EQ(valuesOf(image), (std::vector<float>{0, 0, 1, 1, 0, 0}));
    // No label lists give no images, which is not treated as an error.
    EXPECT_TRUE(makeLossLabelsBatch({}, device, 2, 3).empty());
    // The index comes first and the length second: position 1 of 4 is set and the others are 0.
    const Vector<float> hot = oneHotEncoded(1, 4);
    EXPECT_EQ(std::vector<float>(&hot.storage().buffer()[0], &hot.storage().buffer()[0] + 4),
              (std::vector<float>{0, 1, 0, 0}));

    auto bytes = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::unorm8, 1, 1, 1));
    // A format that cannot be stored ends the process, while unreadable files, as seen above, are
    // reported through the result.
    EXPECT_DEATH((void)writeImage(*bytes, directory.path() / "x.dat"), "Trying to save unsupported image format");
}

TEST(ImageFiles, DumpPrintsTheSizeAndValuesOnCompletion) {
    auto device = ComputeDevice::systemDefault();
    auto picture = imageOf(device, 1, 5, 16, std::vector<float>(80, 0.5f));
    // The capture has to start before the commit, because the text is printed when the buffer
    // completes and not when dump() is called.
    testing::internal::CaptureStdout();
    auto queue = device->makeCommandQueue();
    auto buffer = queue->makeCommandBuffer();
    // The flag is atomic because a completion handler may run on another thread than the one
    // waiting for it.
    std::atomic<bool> done{false};
    dump(picture, *buffer);
    // This handler is added after dump() has added its own, and the test counts on handlers
    // running in that order: once the flag is set, the text has been printed.
    buffer->addCompletedHandler([&](CommandBuffer&) { done = true; });
    buffer->commit();
    while (!done) std::this_thread::yield();
    const std::string text = testing::internal::GetCapturedStdout();
    // The first line gives the label, or a placeholder when the image has none, followed by width,
    // height and channels.
    EXPECT_EQ(text.substr(0, text.find('\n')), "<unnamed> {1, 5, 16}:");
    const std::string values = text.substr(text.find('\n') + 1);
    // The image has 1 * 5 * 16 = 80 values, and 79 commas separate them with none at the end.
    EXPECT_EQ(std::count(values.begin(), values.end(), ','), 79);
}

namespace {
// A label source with printable names. It knows two labels, and anything other than "A" or index 0
// falls to the second.
struct Chords {
    using Label = std::string;
    std::int64_t labelCount() const { return 2; }
    std::int64_t labelIndex(const std::string& label) const { return label == "A" ? 0 : 1; }
    std::string label(std::int64_t index) const { return index == 0 ? "A" : "B"; }
};
// The label type is empty and cannot be turned into text, so the matrix has to print indices
// instead. The number of labels can be chosen, which allows a matrix of size zero.
struct Unnamed {
    struct Label {};
    std::int64_t n;
    std::int64_t labelCount() const { return n; }
    std::int64_t labelIndex(const Label&) const { return 0; }
    Label label(std::int64_t) const { return {}; }
};
}  // namespace

TEST(ConfusionMatrices, CountMergeAndPrint) {
    ConfusionMatrix<Chords> m{Chords{}};
    // noteLabelIndex() and markOccurrence() both add one to a cell. The first index selects the
    // row and the second the column.
    for (int i = 0; i < 3; ++i) m.noteLabelIndex(0, 0);
    m.markOccurrence(0, 1);
    m.noteLabelIndex(1, 1);
    m.noteLabelIndex(1, 1);
    // Row A has three hits in column A and one in column B; row B has two in column B. Each cell
    // is followed by a tab, including the last one of a row.
    EXPECT_EQ(m.description(), "\tA \tB \nA:\t3\t1\t\nB:\t0\t2\t\n");
    // Merging a matrix with itself must double each cell, here 3 + 3 = 6, which holds only if no
    // cell is read again after it has been changed.
    m.merge(m);
    EXPECT_EQ(m.count(0, 0), 6);
    ConfusionMatrix<Unnamed> indices{Unnamed{3}};
    indices.noteLabelIndex(2, 0);
    // Cells are stored row by row, so row 2 and column 0 of a matrix with three labels is at 2 * 3
    // + 0 = 6.
    EXPECT_EQ(indices.matrix()[6], 1);
    EXPECT_EQ(indices.description(), "\t0 \t1 \t2 \n0:\t0\t0\t0\t\n1:\t0\t0\t0\t\n2:\t1\t0\t0\t\n");
    // With no labels only the line break of the empty header is left.
    EXPECT_EQ(ConfusionMatrix<Unnamed>{Unnamed{0}}.description(), "\n");
    // Valid indices are 0 to 2 here. Index 3 ends the process, where a plain array access would
    // silently hit another cell or memory outside.
    EXPECT_DEATH(indices.markOccurrence(3, 0), "outside");
}

TEST(ImageAllocators, ForceTheirFormatAndSurviveAnArchive) {
    auto device = ComputeDevice::systemDefault();
    auto buffer = device->makeCommandQueue()->makeCommandBuffer();
    // The allocator is archived as a root object, so it has to be decoded under the key "root"
    // further down.
    auto archived = Platform::KeyedArchiver::archivedDataWithRootObject(
        std::make_shared<ImageAllocator>(ImageFeatureChannelFormat::float32));
    ASSERT_TRUE(archived.ok());
    auto unarchiver = Platform::KeyedUnarchiver::initForReadingFromData(*archived);
    ASSERT_TRUE(unarchiver.ok());
    auto allocator = unarchiver->decodeObjectOfClass<std::shared_ptr<ImageAllocator>>("root");
    // Two things can be missing: the decoded value as a whole and the pointer inside it. Both are
    // checked before the pointer is used.
    ASSERT_TRUE(allocator && *allocator);
    ImageDescriptor asked = ImageDescriptor::make(ImageFeatureChannelFormat::float16, 2, 2, 3);
    auto image = (*allocator)->image(*buffer, asked, nullptr);
    EXPECT_EQ(image->featureChannelFormat(), ImageFeatureChannelFormat::float32);
    // The forced format is also written into the caller's descriptor, so a descriptor used again
    // after the call no longer holds what was asked for at first.
    EXPECT_EQ(asked.featureChannelFormat, ImageFeatureChannelFormat::float32);
    EXPECT_FALSE(image->isTemporary());
    // The format none means that nothing is forced, and the format asked for is kept.
    ImageAllocator keeping(ImageFeatureChannelFormat::none);
    EXPECT_EQ(keeping.image(*buffer, ImageDescriptor::make(ImageFeatureChannelFormat::float16, 1, 1, 1), nullptr)
                  ->featureChannelFormat(),
              ImageFeatureChannelFormat::float16);
}

TEST(ComposableConvolutions, InferenceContextsEncodeAndFailWithTheirReader) {
    auto device = ComputeDevice::systemDefault();
    auto missing =
        MPSConvolution2DInferenceContext::make("absent", layerFixtures(), device, PaddingPolicy::same(), std::nullopt);
    ASSERT_FALSE(missing.ok());
    // The error of the failed file access reaches the caller with its POSIX domain, so the cause
    // is not hidden behind a general failure.
    EXPECT_EQ(missing.error().domain, Platform::POSIXErrorDomain);
    auto made = MPSConvolution2DInferenceContext::make("conv_same", layerFixtures(), device, PaddingPolicy::same(),
                                                       std::nullopt);
    ASSERT_TRUE(made.ok());
    // The context carries the state of a run, while the conv2d record below holds only the
    // functions. The same record can therefore serve several contexts.
    MPSInferenceContext<NNCNNConvolution> context{made->kernel, {}};
    auto conv2d = MPSInferrable<MPSInferenceContext<NNCNNConvolution>>::conv2d();
    auto input = fixtureImage("conv_same_input", device);
    ImageBatch first;
    run(device, [&](CommandBuffer& cb) {
        conv2d.encodeForwardBatch(context, {input}, cb);
        // The first batch is saved before the second call replaces it. Keeping it alive also
        // ensures that the second image cannot reuse its address, which the pointer comparison
        // below depends on.
        first = context.forwardOutput;
        conv2d.encodeForwardBatch(context, {input}, cb);
    });
    // A second encoding replaces the output and does not append to it, so the size stays at one.
    ASSERT_EQ(context.forwardOutput.size(), 1u);
    EXPECT_NE(context.forwardOutput.front(), first.front());
    expectImageNear(*context.forwardOutput.front(), *fixtureImage("conv_same_expected", device), 1e-5f, "composable");
}

// Runs maximum and average pooling as one-node graphs and compares them with stored results.
TEST(Graphs, PoolingNodesKeepWholeWindows) {
    auto device = ComputeDevice::systemDefault();
    struct Case {
        const char* name;
        bool maximum;
        std::ptrdiff_t kw, kh;
    };
    for (const auto& c : {Case{"pool_max", true, 3, 1}, Case{"pool_average", false, 13, 3}}) {
        auto source = NNImageNode::make();
        // The window size is passed again as the stride, so neighbouring windows touch but do not
        // overlap.
        auto pool = c.maximum ? NNPoolingNode::maximum(source, c.kw, c.kh, c.kw, c.kh)
                              : NNPoolingNode::average(source, c.kw, c.kh, c.kw, c.kh);
        auto graph = NNGraph::make(device, pool->resultImage(), true);
        ASSERT_NE(graph, nullptr);
        // The case name selects the input and the expected fixture, so a new case needs a pair of
        // files with matching names.
        auto input = fixtureImage(std::string(c.name) + "_input", device);
        ImageBatch result;
        run(device, [&](CommandBuffer& cb) { result = graph->encodeBatch(cb, {{input}}); });
        expectImageNear(*result.front(), *fixtureImage(std::string(c.name) + "_expected", device), 1e-5f, c.name);
    }
}
