/*
 * Offers the slowing quality levels a machine can run and keeps the user's choice as two numbers
 * in user defaults. The machine name from uname is checked against a table of unsupported devices,
 * which decides whether the best level joins the list. A stored choice is turned back into a level
 * by searching that list, while a new stretcher's setting is read straight from the same two keys
 * without it. The list and the table are built on first use and then shared for the life of the
 * process.
 */
#include "TeskAudio/AudioEngine/TeskSlowingAudioQuality.h"

#include <sys/utsname.h>

#include <optional>

#include "Platform/Bundle.h"

namespace TeskAudio {

namespace {

std::string localized(const char* key) { return Platform::localizedString("TeskAudio", "Localizable", key); }

// A stored number; none when the key holds nothing or no number.
std::optional<std::int64_t> storedNumber(const Platform::UserDefaults& defaults, const char* key) {
    // The object's type is checked before the integer is read, so a stored 0 still counts as a
    // number.
    const auto value = defaults.objectForKey(key);
    if (!value || !value->is_number()) return std::nullopt;
    return defaults.integerForKey(key);
}

}  // namespace

// Quality comes before lambda here, and both have the same type, so swapped arguments would still
// compile.
TeskSlowingAudioQuality::TeskSlowingAudioQuality(std::int64_t quality, std::int64_t lambda, std::string localizedDescription)
    : quality_(quality), lambda_(lambda), localizedDescription_(std::move(localizedDescription)) {}

TeskSlowingAudioQuality TeskSlowingAudioQuality::bestQuality() { return {303, 206, localized("Best")}; }
TeskSlowingAudioQuality TeskSlowingAudioQuality::goodQuality() { return {300, 206, localized("Good")}; }
TeskSlowingAudioQuality TeskSlowingAudioQuality::lowQuality() { return {300, 200, localized("Low CPU")}; }

const std::vector<TeskSlowingAudioQuality>& TeskSlowingAudioQuality::audioQualityLevels() {
    // The localized names are looked up once, at the first call, and stay as they were then.
    static const std::vector<TeskSlowingAudioQuality> levels = [] {
        std::vector<TeskSlowingAudioQuality> all;
        if (deviceSupportsBestQualitySlowing()) all.push_back(bestQuality());
        all.push_back(goodQuality());
        all.push_back(lowQuality());
        return all;
    }();
    return levels;
}

TeskSlowingAudioQuality TeskSlowingAudioQuality::defaultAudioQuality(const Platform::UserDefaults& defaults) {
    const auto lambda = storedNumber(defaults, kDiracLambdaDefaultsKey);
    const auto quality = storedNumber(defaults, kDiracQualityDefaultsKey);
    // Both numbers must match the same level: 200 with 303 matches none and gives good, as does
    // 206 with 303 where best is not offered.
    if (lambda && quality) {
        for (const TeskSlowingAudioQuality& level : audioQualityLevels()) {
            if (level.diracLambda() == *lambda && level.diracQuality() == *quality) return level;
        }
    }
    return goodQuality();
}

Platform::Status TeskSlowingAudioQuality::setDefaultAudioQuality(const TeskSlowingAudioQuality& level, Platform::UserDefaults& defaults) {
    // Quality is written only once lambda has been stored; the first failure is returned.
    if (auto status = defaults.setInteger(level.diracLambda(), kDiracLambdaDefaultsKey); !status) return status;
    return defaults.setInteger(level.diracQuality(), kDiracQualityDefaultsKey);
}

std::string TeskSlowingAudioQuality::platformString() {
    utsname name{};
    // On failure the name is empty, which is no key in the device table, so best is then offered.
    if (uname(&name) != 0) return {};
    return name.machine;
}

const std::map<std::string, std::string>& TeskSlowingAudioQuality::unsupportedDeviceDictionaryForBestQualitySlowing() {
    static const std::map<std::string, std::string> devices = {
        {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2 (Wi-Fi)"},
        {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},
        {"iPad2,4", "iPad 2 (Wi-Fi, revised)"},
        {"iPad2,5", "iPad mini (Wi-Fi)"},
        {"iPad2,6", "iPad mini (A1454)"},
        {"iPad2,7", "iPad mini (A1455)"},
        {"iPad3,1", "iPad (3rd gen, Wi-Fi)"},
        {"iPad3,2", "iPad (3rd gen, Wi-Fi+LTE Verizon)"},
        {"iPad3,3", "iPad (3rd gen, Wi-Fi+LTE AT&T)"},
        {"iPhone1,1", "iPhone"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4 (GSM)"},
        {"iPhone3,3", "iPhone 4 (CDMA)"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5 (A1428)"},
        {"iPhone5,2", "iPhone 5 (A1429)"},
        {"iPhone5,3", "iPhone 5c (A1456/A1532)"},
        {"iPhone5,4", "iPhone 5c (A1507/A1516/A1529)"},
        {"iPod1,1", "iPod touch"},
        {"iPod2,1", "iPod touch (2nd gen)"},
        {"iPod3,1", "iPod touch (3rd gen)"},
        {"iPod4,1", "iPod touch (4th gen)"},
        {"iPod5,1", "iPod touch (5th gen)"},
    };
    return devices;
}

bool TeskSlowingAudioQuality::deviceSupportsBestQualitySlowing() {
    // Only exact identifiers are excluded, so a machine the table does not list counts as able.
    return !unsupportedDeviceDictionaryForBestQualitySlowing().contains(platformString());
}

StretcherSetting StretcherSetting::stored(const Platform::UserDefaults& defaults) {
    StretcherSetting setting;
    // Each number falls back on its own: with only lambda 200 stored the result is 200 and 303,
    // where defaultAudioQuality would give good.
    if (const auto lambda = storedNumber(defaults, kDiracLambdaDefaultsKey)) setting.lambda = *lambda;
    if (const auto quality = storedNumber(defaults, kDiracQualityDefaultsKey)) setting.quality = *quality;
    return setting;
}

}  // namespace TeskAudio
