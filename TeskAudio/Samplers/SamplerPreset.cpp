/*
 * Reads a preset file and picks the first of its sources whose SoundFont is present. named finds
 * the file among the library's resources and passes it to fromFile, which checks the top level
 * first and then the sources one by one. A malformed source ends the search with an error, whereas
 * a well-formed one whose file is absent lets it go on. Sources after the chosen one are not
 * examined.
 */
#include <cerrno>

#include <nlohmann/json.hpp>

#include "Platform/Bundle.h"
#include "Platform/FileSystem.h"
#include "TeskAudio/Samplers/NoteSampler.h"

namespace TeskAudio {

namespace {

Platform::Error presetError(const std::filesystem::path& path, const std::string& problem) {
    return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::samplerPresetUnreadable),
                           "The sampler preset “" + path.filename().string() + "” " + problem);
}

// Presets are small; anything larger is not one.
constexpr std::size_t maximumPresetBytes = 64 * 1024;

}  // namespace

Platform::Result<SamplerPreset> SamplerPreset::fromFile(const std::filesystem::path& path) {
    auto bytes = Platform::readWholeFile(path, maximumPresetBytes);
    if (!bytes) {
        return presetError(path, bytes.error().code == EFBIG ? "is too large to be a preset." : "could not be read.");
    }
    // With exceptions off, bad JSON comes back as a discarded value, which the next line tests.
    const nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return presetError(path, "is not a JSON object.");
    const auto name = json.find("name");
    const auto sources = json.find("sources");
    if (name == json.end() || !name->is_string() || sources == json.end() || !sources->is_array() || sources->empty()) {
        return presetError(path, "needs a \"name\" and a list of \"sources\".");
    }
    const Platform::Bundle bundle("TeskAudio");
    for (std::size_t i = 0; i < sources->size(); ++i) {
        const nlohmann::json& source = (*sources)[i];
        const std::string where = "source " + std::to_string(i + 1);
        if (!source.is_object()) return presetError(path, "has a " + where + " that is not an object.");
        const auto bank = source.find("bank");
        const auto program = source.find("program");
        // Compared as 64-bit values, so a bank of 4294967296 is refused here and does not become 0
        // in the later cast to int. A number written as 5.0 is not an integer to the library and
        // is refused too.
        if (bank == source.end() || !bank->is_number_integer() || bank->get<std::int64_t>() < 0 || bank->get<std::int64_t>() > 16383 ||
            program == source.end() || !program->is_number_integer() || program->get<std::int64_t>() < 0 ||
            program->get<std::int64_t>() > 127) {
            return presetError(path, "has a " + where + " without a bank (0-16383) and a program (0-127).");
        }
        std::optional<std::filesystem::path> file;
        // A source with both keys uses soundFont alone, even if that file is absent.
        if (const auto soundFont = source.find("soundFont"); soundFont != source.end() && soundFont->is_string()) {
            std::error_code error;
            // A relative path is resolved against the process's working directory, not the
            // preset's folder. Passing error keeps a file system failure from throwing; the file
            // then counts as absent.
            if (std::filesystem::is_regular_file(soundFont->get<std::string>(), error)) file = soundFont->get<std::string>();
        } else if (const auto resource = source.find("resource"); resource != source.end() && resource->is_string()) {
            // A resource is a file of the library's own folder, nothing outside it.
            const std::string name = resource->get<std::string>();
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
                return presetError(path, "has a " + where + " whose resource is not a file name.");
            }
            file = bundle.pathForResource(name);
        } else {
            return presetError(path, "has a " + where + " with neither a \"soundFont\" nor a \"resource\".");
        }
        // name is again the iterator to the preset's name; the string in the resource branch only
        // hid it there.
        if (file) return SamplerPreset{name->get<std::string>(), *file, int(bank->get<std::int64_t>()), int(program->get<std::int64_t>())};
    }
    return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::soundFontUnavailable),
                           "None of the SoundFonts of the sampler preset “" + path.filename().string() + "” is there.");
}

Platform::Result<SamplerPreset> SamplerPreset::named(const std::string& name) {
    const auto path = Platform::Bundle("TeskAudio").pathForResource(name, "samplerpreset");
    if (!path) {
        return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::samplerPresetUnreadable),
                               "There is no sampler preset “" + name + "”.");
    }
    return fromFile(*path);
}

}  // namespace TeskAudio
