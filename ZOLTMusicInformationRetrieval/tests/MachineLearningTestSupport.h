#pragma once

// Helpers of the neural-network tests: fixture paths, running encoded work, comparing
// images with stated tolerances (on a mismatch the actual image is written beside the
// test's temporary files for a person to look at).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/JSON.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageFiles.h"

namespace mltest {

using namespace ZOLTMIR;

inline std::filesystem::path layerFixtures() {
    return std::filesystem::path(TESK_TEST_DATA_DIR) / "layers";
}

inline std::filesystem::path trainingFixtures() {
    return std::filesystem::path(TESK_TEST_DATA_DIR) / "training";
}

// A JSON fixture of the training tests (tests/data/training/make_training_fixtures.py).
inline nlohmann::json trainingFixture(const std::string& name) {
    auto json = Platform::JSONObjectWithContentsOfFile(trainingFixtures() / (name + ".json"));
    EXPECT_TRUE(json.ok()) << name;
    return json.ok() ? *json : nlohmann::json::object();
}

inline std::vector<float> floatsOf(const nlohmann::json& array) {
    std::vector<float> values;
    for (const auto& v : array) values.push_back(v.get<float>());
    return values;
}

// Every value within `relative` of the expected one, measured against the larger of its
// own size and a hundredth of the largest expected value (so that values near zero are
// held to the scale of the whole tensor).
inline void expectRelativelyNear(const std::vector<float>& actual, const std::vector<float>& expected, double relative,
                                 const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    double largest = 0;
    for (float e : expected) largest = std::max(largest, std::fabs(double(e)));
    std::size_t bad = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const double scale = std::max(std::fabs(double(expected[i])), 0.01 * largest);
        if (!(std::fabs(double(actual[i]) - expected[i]) <= relative * scale) && bad++ < 5)
            ADD_FAILURE() << what << ": value " << i << " is " << actual[i] << ", expected " << expected[i];
    }
    EXPECT_EQ(bad, 0u) << what << ": values differ by more than " << relative << " relative";
}

inline std::shared_ptr<NNImage> fixtureImage(const std::string& name, const std::shared_ptr<ComputeDevice>& device) {
    auto image = readImage(layerFixtures() / (name + ".dat"), device);
    EXPECT_TRUE(image.ok()) << name << ": " << (image.ok() ? "" : image.error().debugDescription());
    return image.ok() ? *image : nullptr;
}

// Encodes with `encode` into a fresh buffer of the queue, commits and waits.
inline std::shared_ptr<CommandBuffer> run(const std::shared_ptr<CommandQueue>& queue,
                                          const std::function<void(CommandBuffer&)>& encode, bool continuable = false) {
    auto buffer = continuable ? queue->makeContinuableCommandBuffer() : queue->makeCommandBuffer();
    encode(*buffer);
    buffer->commit();
    buffer->waitUntilCompleted();
    return buffer;
}

// The same on a fresh queue.
inline std::shared_ptr<CommandBuffer> run(const std::shared_ptr<ComputeDevice>& device,
                                          const std::function<void(CommandBuffer&)>& encode, bool continuable = false) {
    auto queue = device->makeCommandQueue();
    auto buffer = continuable ? queue->makeContinuableCommandBuffer() : queue->makeCommandBuffer();
    encode(*buffer);
    buffer->commit();
    buffer->waitUntilCompleted();
    return buffer;
}

inline std::vector<float> valuesOf(const NNImage& image, std::ptrdiff_t imageIndex = 0) {
    std::vector<float> values(std::size_t(image.width() * image.height() * image.featureChannels()));
    readImageFloats(image, values.data(), DataLayout::heightWidthFeatureChannels, imageIndex);
    return values;
}

// Same size and every value within `tolerance` of the expected one.
inline void expectImageNear(const NNImage& actual, const NNImage& expected, float tolerance, const std::string& what) {
    ASSERT_EQ(actual.width(), expected.width()) << what;
    ASSERT_EQ(actual.height(), expected.height()) << what;
    ASSERT_EQ(actual.featureChannels(), expected.featureChannels()) << what;
    const auto a = valuesOf(actual), e = valuesOf(expected);
    std::size_t bad = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - e[i]) <= tolerance)) {
            if (bad++ < 5) ADD_FAILURE() << what << ": value " << i << " is " << a[i] << ", expected " << e[i];
        }
    if (bad) {
        const auto file = std::filesystem::temp_directory_path() / (what + "_actual.dat");
        (void)writeImage(actual, file);
        ADD_FAILURE() << what << ": " << bad << " values differ; the actual image is in " << file;
    }
}

// A fresh directory under the system's temporary folder, removed at the end of the test.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        path_ = std::filesystem::temp_directory_path() /
                ("tesk-ml-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

}  // namespace mltest
