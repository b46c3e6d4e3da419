#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/UserDefaults.h"

namespace TeskAudio {

// User-defaults keys of the stretcher's two numbers.
inline constexpr const char* kDiracLambdaDefaultsKey = "TeskDiracLambda";
inline constexpr const char* kDiracQualityDefaultsKey = "TeskDiracQuality";

// What the stretcher is made with when nothing is stored: the best level.
inline constexpr std::int64_t defaultStretcherLambda = 206;
inline constexpr std::int64_t defaultStretcherQuality = 303;

// One of the slowing qualities the user chooses from: a name and the
// stretcher's two numbers, "lambda" (the kind of material) and "quality".
// Best uses the finer engine; good and low CPU the faster one.
class TeskSlowingAudioQuality {
public:
    TeskSlowingAudioQuality(std::int64_t quality, std::int64_t lambda, std::string localizedDescription);

    static TeskSlowingAudioQuality bestQuality();   // "Best", 303, 206
    static TeskSlowingAudioQuality goodQuality();   // "Good", 300, 206
    static TeskSlowingAudioQuality lowQuality();    // "Low CPU", 300, 200

    // The levels offered on this machine, built once: best, good, low, without
    // best where the machine cannot afford it.
    static const std::vector<TeskSlowingAudioQuality>& audioQualityLevels();
    // The stored choice when it is one of the offered levels, else good.
    static TeskSlowingAudioQuality defaultAudioQuality(const Platform::UserDefaults& defaults);
    static Platform::Status setDefaultAudioQuality(const TeskSlowingAudioQuality& level, Platform::UserDefaults& defaults);

    // The machine identifier (the kernel's machine name, such as "x86_64").
    static std::string platformString();
    static bool deviceSupportsBestQualitySlowing();
    // Machine identifier to name of the machines too weak for the best level.
    static const std::map<std::string, std::string>& unsupportedDeviceDictionaryForBestQualitySlowing();

    const std::string& localizedDescription() const { return localizedDescription_; }
    std::int64_t diracLambda() const { return lambda_; }
    std::int64_t diracQuality() const { return quality_; }

    friend bool operator==(const TeskSlowingAudioQuality&, const TeskSlowingAudioQuality&) = default;

private:
    std::int64_t quality_;
    std::int64_t lambda_;
    std::string localizedDescription_;
};

// The two numbers a new stretcher is made with: the stored ones, each
// falling back to the best level's.
struct StretcherSetting {
    std::int64_t lambda = defaultStretcherLambda;
    std::int64_t quality = defaultStretcherQuality;

    static StretcherSetting stored(const Platform::UserDefaults& defaults);
};

}  // namespace TeskAudio
