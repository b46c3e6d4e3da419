/*
 * Checks how stored defaults turn into a slowing quality level and a stretcher setting. Each test
 * works on its own in-memory UserDefaults, so nothing carries over between cases. The
 * parameterised test writes raw values under the two Dirac keys and reads them back by two routes:
 * the named level, which needs a matching pair, and the StretcherSetting, which takes lambda and
 * quality one by one. The plain tests cover saving a level and the list of levels on offer.
 */
#include <gtest/gtest.h>

#include <optional>

#include "TeskAudio/AudioEngine/TeskSlowingAudioQuality.h"

using namespace TeskAudio;

namespace {

struct StoredCase {
    const char* name;
    // An empty optional leaves the key unset. JSON rather than an integer lets a case store text
    // where a number belongs.
    std::optional<nlohmann::json> lambda;
    std::optional<nlohmann::json> quality;
    const char* level;               // what defaultAudioQuality answers
    std::int64_t stretcherLambda;    // what a new stretcher is made with
    std::int64_t stretcherQuality;
};

class StoredQuality : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredQuality, ChoosesTheLevelAndTheStretcherSetting) {
    const StoredCase& c = GetParam();
    auto defaults = Platform::UserDefaults::inMemory();
    if (c.lambda) {
        ASSERT_TRUE(defaults->setObject(*c.lambda, kDiracLambdaDefaultsKey));
    }
    if (c.quality) {
        ASSERT_TRUE(defaults->setObject(*c.quality, kDiracQualityDefaultsKey));
    }
    // The two answers can differ: 206 with 301 matches no level, so the name falls back to "Good",
    // yet the stretcher still gets 206 and 301. With only lambda 200 stored, the missing quality
    // becomes 303.
    EXPECT_EQ(TeskSlowingAudioQuality::defaultAudioQuality(*defaults).localizedDescription(), c.level);
    const StretcherSetting setting = StretcherSetting::stored(*defaults);
    EXPECT_EQ(setting.lambda, c.stretcherLambda);
    EXPECT_EQ(setting.quality, c.stretcherQuality);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredQuality,
                         ::testing::Values(StoredCase{"NothingStored", std::nullopt, std::nullopt, "Good", 206, 303},
                                           StoredCase{"Low", 200, 300, "Low CPU", 200, 300},
                                           StoredCase{"Best", 206, 303, "Best", 206, 303},
                                           StoredCase{"NoSuchLevel", 206, 301, "Good", 206, 301},
                                           StoredCase{"OnlyTheLambda", 200, std::nullopt, "Good", 200, 303},
                                           StoredCase{"NotNumbers", "fast", "high", "Good", 206, 303}),
                         [](const auto& info) { return info.param.name; });

TEST(TeskSlowingAudioQuality, StoringALevelGivesItBack) {
    auto defaults = Platform::UserDefaults::inMemory();
    for (const auto& level : TeskSlowingAudioQuality::audioQualityLevels()) {
        ASSERT_TRUE(TeskSlowingAudioQuality::setDefaultAudioQuality(level, *defaults));
        EXPECT_EQ(TeskSlowingAudioQuality::defaultAudioQuality(*defaults), level);
    }
    // The loop's last write was "Low CPU", the final level in the list, so its raw numbers are
    // what remain under the keys.
    EXPECT_EQ(defaults->integerForKey(kDiracLambdaDefaultsKey), 200);
    EXPECT_EQ(defaults->integerForKey(kDiracQualityDefaultsKey), 300);
}

TEST(TeskSlowingAudioQuality, ADesktopMachineIsOfferedEveryLevel) {
    EXPECT_FALSE(TeskSlowingAudioQuality::platformString().empty());
    EXPECT_TRUE(TeskSlowingAudioQuality::deviceSupportsBestQualitySlowing());
    const auto& levels = TeskSlowingAudioQuality::audioQualityLevels();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0], TeskSlowingAudioQuality::bestQuality());
    // The initialiser takes quality first and lambda second, the reverse of StoredCase.
    EXPECT_EQ(levels[2], (TeskSlowingAudioQuality{300, 200, "Low CPU"}));
    EXPECT_EQ(TeskSlowingAudioQuality::unsupportedDeviceDictionaryForBestQualitySlowing().size(), 26u);
    EXPECT_EQ(TeskSlowingAudioQuality::unsupportedDeviceDictionaryForBestQualitySlowing().at("iPhone4,1"), "iPhone 4S");
}

}  // namespace
