// Convolutions of the chord networks: our kernel (im2col and single-precision GEMM through
// BLAS, threads of our own) against oneDNN's direct convolution (its own OpenMP threads),
// on the same shapes, on 1 thread and on 16. The per-shape ratio oneDNN/ours is printed.
//
// Shapes: the 5 × 5 and the 216-wide convolutions over a block of 1,024 constant-Q frames
// (216 bins), and a 3 × 3, 32 → 32 convolution over a batch of 8 windows of 108 × 15 as
// the frame-wise classifier uses.

#include <benchmark/benchmark.h>

#include <dnnl.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"

extern "C" void omp_set_num_threads(int);

using namespace ZOLTMIR;

namespace {

struct Shape {
    const char* name;
    int batch, width, height, inputs, outputs, kw, kh;
    bool same;
};

const Shape shapes[] = {
    {"5x5 1->1 same, 216x1024", 1, 216, 1024, 1, 1, 5, 5, true},
    {"216x1 1->72 valid, 216x1024", 1, 216, 1024, 1, 72, 216, 1, false},
    {"3x3 32->32 same, 8 x 108x15", 8, 108, 15, 32, 32, 3, 3, true},
};

std::vector<float> randomValues(std::size_t count) {
    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    std::vector<float> v(count);
    for (float& x : v) x = normal(rng);
    return v;
}

class Weights final : public NNConvolutionDataSource {
public:
    explicit Weights(const Shape& s)
        : desc_(NNConvolutionDescriptor::make(s.kw, s.kh, s.inputs, s.outputs)),
          weights_(randomValues(desc_->weightCount())),
          biases_(randomValues(std::size_t(s.outputs))) {}
    std::shared_ptr<NNConvolutionDescriptor> descriptor() const override { return desc_; }
    const float* weights() override { return weights_.data(); }
    const float* biasTerms() override { return biases_.data(); }
    bool load() override { return true; }
    void purge() override {}
    std::string label() const override { return "bench"; }
    std::shared_ptr<NNConvolutionDescriptor> desc_;
    std::vector<float> weights_, biases_;
};

// Best times by (implementation, shape and threads); the comparison is printed once at exit.
struct Results {
    std::map<std::string, std::pair<double, double>> times;  // ours, oneDNN
    ~Results() {
        for (const auto& [key, t] : times)
            if (t.first > 0 && t.second > 0)
                std::printf("convolution %s: ours %.3f ms, oneDNN %.3f ms, oneDNN/ours %.2f\n", key.c_str(),
                            t.first * 1e3, t.second * 1e3, t.second / t.first);
    }
};

Results& results() {
    static Results r;
    return r;
}

void report(bool ours, const std::string& key, double seconds) {
    auto& t = results().times[key];
    (ours ? t.first : t.second) = seconds;
}

void BM_ConvolutionOurs(benchmark::State& state) {
    const Shape& s = shapes[state.range(0)];
    const unsigned threads = unsigned(state.range(1));
    auto device = ComputeDevice::withThreadCount(threads);
    auto queue = device->makeCommandQueue();
    NNCNNConvolution kernel(device, std::make_shared<Weights>(s));
    kernel.setPadding(NNDefaultPadding::make(s.same ? paddingMethodSizeSame : paddingMethodSizeValidOnly));
    kernel.setDestinationImageAllocator(NNImage::defaultAllocator());
    ImageBatch sources;
    for (int n = 0; n < s.batch; ++n) {
        auto image = NNImage::make(
            device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, s.width, s.height, s.inputs));
        const auto values = randomValues(std::size_t(image->elementsPerImage()));
        std::copy(values.begin(), values.end(), static_cast<float*>(image->storage()));
        sources.push_back(image);
    }
    double best = 1e9;
    for (auto _ : state) {
        auto buffer = queue->makeCommandBuffer();
        const auto start = std::chrono::steady_clock::now();
        auto out = kernel.encodeBatch(*buffer, sources);
        buffer->commit();
        buffer->waitUntilCompleted();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    report(true, std::string(s.name) + ", " + std::to_string(threads) + " threads", best);
}

void BM_ConvolutionOneDNN(benchmark::State& state) {
    using namespace dnnl;
    const Shape& s = shapes[state.range(0)];
    const int threads = int(state.range(1));
    omp_set_num_threads(threads);
    engine eng(engine::kind::cpu, 0);
    stream strm(eng);
    using tag = memory::format_tag;
    using dt = memory::data_type;
    const int outW = s.same ? s.width : s.width - s.kw + 1;
    const int outH = s.same ? s.height : s.height - s.kh + 1;
    const int padL = s.same ? (s.kw - 1) - (s.kw - 1) / 2 : 0, padR = s.same ? (s.kw - 1) / 2 : 0;
    const int padT = s.same ? (s.kh - 1) - (s.kh - 1) / 2 : 0, padB = s.same ? (s.kh - 1) / 2 : 0;
    memory::desc srcMd({s.batch, s.inputs, s.height, s.width}, dt::f32, tag::nhwc);
    memory::desc weightsMd({s.outputs, s.inputs, s.kh, s.kw}, dt::f32, tag::any);
    memory::desc biasMd({s.outputs}, dt::f32, tag::x);
    memory::desc dstMd({s.batch, s.outputs, outH, outW}, dt::f32, tag::nhwc);
    convolution_forward::desc desc(prop_kind::forward_inference, algorithm::convolution_direct, srcMd, weightsMd,
                                   biasMd, dstMd, {1, 1}, {padT, padL}, {padB, padR});
    convolution_forward::primitive_desc pd(desc, eng);
    memory src(pd.src_desc(), eng), weights(pd.weights_desc(), eng), bias(pd.bias_desc(), eng), dst(pd.dst_desc(), eng);
    for (auto* m : {&src, &weights, &bias}) {
        const auto values = randomValues(m->get_desc().get_size() / sizeof(float));
        std::copy(values.begin(), values.end(), static_cast<float*>(m->get_data_handle()));
    }
    convolution_forward conv(pd);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        conv.execute(strm,
                     {{DNNL_ARG_SRC, src}, {DNNL_ARG_WEIGHTS, weights}, {DNNL_ARG_BIAS, bias}, {DNNL_ARG_DST, dst}});
        strm.wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    report(false, std::string(s.name) + ", " + std::to_string(threads) + " threads", best);
}

void shapeArguments(benchmark::internal::Benchmark* b) {
    for (int shape = 0; shape < 3; ++shape)
        for (int threads : {1, 16}) b->Args({shape, threads});
}

}  // namespace

BENCHMARK(BM_ConvolutionOurs)->Apply(shapeArguments)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolutionOneDNN)->Apply(shapeArguments)->UseManualTime()->Unit(benchmark::kMillisecond);
