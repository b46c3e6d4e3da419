/*
 * Exercises the note samplers and the presets they are built from. A preset file names candidate
 * sound sources, the first usable one is picked, and a FluidSynth sampler is made from it; the
 * metronome click player needs no preset. Both kinds are driven through the same interface: notes
 * are started and stopped with an identifier and a frame offset counted from the next render, then
 * output is pulled in blocks and examined. The parameterised tests take a function that makes a
 * sampler, so each run begins with a fresh one and no state from an earlier note.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Bundle.h"
#include "SignalTestSupport.h"
#include "TeskAudio/Samplers/GeneratedSounds.h"
#include "TeskAudio/Samplers/NoteSampler.h"
#include "TestSupport/RealtimeChecks.h"

using namespace TeskAudio;
using namespace TeskAudioTests;

namespace {

namespace fs = std::filesystem;
// Shared by all samplers here, so frame counts convert to time the same way throughout: 44100
// frames are one second.
constexpr double rate = 44100;

// A folder that lasts as long as the object. The process number and test name in its path keep
// tests that run at the same time apart.
class TemporaryFolder {
public:
    // Must run inside a test, because GoogleTest has no current test to name otherwise.
    TemporaryFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() / ("teskaudio-" + std::to_string(::getpid()) + "-" + info->name());
        // Clears what an interrupted run with the same process number may have left, so a test
        // starts with an empty folder.
        fs::remove_all(path_);
        // The name of a parameterised test contains a slash, so the path can be more than one new
        // level deep and a single-level create would fail.
        fs::create_directories(path_);
    }
    ~TemporaryFolder() { fs::remove_all(path_); }
    fs::path write(const std::string& name, const std::string& text) const {
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path_ / name) << text;
        return path_ / name;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A sampler made from a preset of the library's resources, or the click player.
using SamplerMaker = std::function<std::unique_ptr<NoteSampler>()>;

// Returns null after recording a failure. The ASSERT macros cannot be used here because they need
// a function returning void, so callers check the pointer themselves.
std::unique_ptr<NoteSampler> fluidSynthWith(const SamplerPreset& preset) {
    auto sampler = makeFluidSynthSampler(preset, rate);
    EXPECT_TRUE(sampler) << sampler.error().debugDescription();
    return sampler ? std::move(*sampler) : nullptr;
}

// The generated plucked guitar, whatever SoundFonts are installed.
SamplerPreset pluckedGuitar() {
    auto path = Platform::Bundle("TeskAudio").pathForResource("Guitar.sf2");
    EXPECT_TRUE(path);
    return {"Guitar", path.value_or(""), 0, 0};
}

std::unique_ptr<NoteSampler> metronomeOnFluidSynth() {
    auto preset = SamplerPreset::named("Metronome");
    EXPECT_TRUE(preset) << preset.error().debugDescription();
    return preset ? fluidSynthWith(*preset) : nullptr;
}

// Pulls the frames in blocks, the last one shorter if needed: 700 frames in blocks of 512 are
// rendered as 512 and 188. The sampler keeps its position, so a second call continues where the
// first ended. The block size must not be 0, or the loop would not advance.
std::vector<float> renderLeft(NoteSampler& sampler, std::size_t frames, std::uint32_t block) {
    std::vector<float> left(frames), right(frames);
    for (std::size_t done = 0; done < frames; done += block) {
        const auto n = std::uint32_t(std::min<std::size_t>(block, frames - done));
        sampler.render(left.data() + done, right.data() + done, n);
    }
    return left;
}

TEST(SamplerPreset, EveryShippedPresetLoads) {
    for (const char* name : {"Metronome", "Guitar"}) {
        auto preset = SamplerPreset::named(name);
        ASSERT_TRUE(preset) << preset.error().debugDescription();
        EXPECT_EQ(preset->name, name);
        EXPECT_TRUE(fs::is_regular_file(preset->soundFont)) << preset->soundFont;
        EXPECT_TRUE(fluidSynthWith(*preset)) << name;
    }
    // The expected program depends on the machine: 25 when the General MIDI SoundFont is
    // installed, otherwise 0.
    const bool generalMIDI = fs::is_regular_file("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    const auto guitar = SamplerPreset::named("Guitar");
    EXPECT_EQ(guitar->program, generalMIDI ? 25 : 0);
}

TEST(SamplerPreset, FallsBackToTheNextSourceThatIsThere) {
    TemporaryFolder folder;
    const auto path = folder.write("Guitar.samplerpreset", R"({"name": "Guitar", "sources": [
        {"soundFont": "/nowhere/GM.sf2", "bank": 0, "program": 25},
        {"resource": "Guitar.sf2", "bank": 0, "program": 0}]})");
    auto preset = SamplerPreset::fromFile(path);
    ASSERT_TRUE(preset) << preset.error().debugDescription();
    EXPECT_EQ(preset->soundFont.filename(), "Guitar.sf2");
    // The program has to come from the same entry as the file. A result of 25 would mean that the
    // missing first source had leaked into the choice.
    EXPECT_EQ(preset->program, 0);
}

struct BadPreset {
    const char* name;
    const char* text;
    TeskAudioErrorCode code;
};

class BadPresets : public ::testing::TestWithParam<BadPreset> {};

// The text is written under a fixed file name, which the error message must then contain.
TEST_P(BadPresets, AreRefusedWithAnErrorNamingTheFile) {
    TemporaryFolder folder;
    const auto path = folder.write("Broken.samplerpreset", GetParam().text);
    auto preset = SamplerPreset::fromFile(path);
    ASSERT_FALSE(preset);
    EXPECT_EQ(preset.error().code, std::int64_t(GetParam().code));
    EXPECT_NE(preset.error().localizedDescription.find("Broken.samplerpreset"), std::string::npos) << preset.error().localizedDescription;
}

// The first five are faults in the preset itself, such as program 128, one past the MIDI range of
// 0 to 127, or a resource path that climbs out of its folder. The last is well formed but names a
// file that does not exist, so it reports the SoundFont and not the preset.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPresets,
    ::testing::Values(
        BadPreset{"NotJSON", "{", TeskAudioErrorCode::samplerPresetUnreadable},
        BadPreset{"NoSources", R"({"name": "X", "sources": []})", TeskAudioErrorCode::samplerPresetUnreadable},
        BadPreset{"ProgramOutOfRange", R"({"name": "X", "sources": [{"resource": "Guitar.sf2", "bank": 0, "program": 128}]})",
                  TeskAudioErrorCode::samplerPresetUnreadable},
        BadPreset{"ResourceOutsideTheLibrary", R"({"name": "X", "sources": [{"resource": "../Other/x.sf2", "bank": 0, "program": 1}]})",
                  TeskAudioErrorCode::samplerPresetUnreadable},
        BadPreset{"NeitherFileNorResource", R"({"name": "X", "sources": [{"bank": 0, "program": 1}]})",
                  TeskAudioErrorCode::samplerPresetUnreadable},
        BadPreset{"NothingThere", R"({"name": "X", "sources": [{"soundFont": "/nowhere.sf2", "bank": 0, "program": 1}]})",
                  TeskAudioErrorCode::soundFontUnavailable}),
    [](const auto& info) { return info.param.name; });

TEST(FluidSynthSampler, ASoundFontThatIsNotOneIsAnError) {
    TemporaryFolder folder;
    // Begins with the same four letters as a real SoundFont, so looking at the start of the file
    // is not enough to reject it.
    const auto path = folder.write("fake.sf2", "RIFF....not a soundfont");
    auto sampler = makeFluidSynthSampler({"Fake", path, 0, 0}, rate);
    ASSERT_FALSE(sampler);
    EXPECT_EQ(sampler.error().code, std::int64_t(TeskAudioErrorCode::soundFontUnavailable));
    // The file is valid here but has no program 77. That must fail when the sampler is made, not
    // later as silent notes.
    auto noProgram = makeFluidSynthSampler({"Guitar", pluckedGuitar().soundFont, 0, 77}, rate);
    ASSERT_FALSE(noProgram);
}

struct OnsetCase {
    const char* name;
    SamplerMaker make;
    std::uint8_t key;
    std::uint32_t tolerance;  // frames a note may sound late
};

class SamplerOnsets : public ::testing::TestWithParam<OnsetCase> {};

// A note scheduled at offset k of a render (or of a later one) sounds from
// frame k, within the sampler's tolerance, and not before.
TEST_P(SamplerOnsets, NotesStartAtTheirOffset) {
    const OnsetCase& c = GetParam();
    // Chosen around the 512-frame blocks used below: 511 is the last frame of the first block, 777
    // falls in the second and 2000 in the fourth, so later offsets must be carried across renders.
    for (const std::uint32_t offset : {0u, 1u, 100u, 511u, 777u, 2000u}) {
        auto sampler = c.make();
        ASSERT_TRUE(sampler);
        // Offsets count from the next render and not from the sampler's creation, so frame 0 of
        // the output below is the sampler's frame 300.
        renderLeft(*sampler, 300, 300);  // the synthesiser is under way
        EXPECT_EQ(sampler->startNote(float(c.key), 127, 0, offset, 42), 42u);
        const auto out = renderLeft(*sampler, 4096, 512);
        const std::int64_t onset = firstAbove(out, 1e-4f);
        ASSERT_GE(onset, 0) << "offset " << offset;
        EXPECT_GE(onset, std::int64_t(offset)) << "offset " << offset;
        EXPECT_LE(onset, std::int64_t(offset + c.tolerance)) << "offset " << offset;
    }
}

// The makers are stored here and run inside the tests, since this registration happens before
// main. The click player may be one frame late, FluidSynth up to 64.
INSTANTIATE_TEST_SUITE_P(Samplers, SamplerOnsets,
                         ::testing::Values(OnsetCase{"ClickPlayer", [] { return makeMetronomeClickPlayer(rate); }, 24, 1},
                                           OnsetCase{"ClickPlayerWoodBlock", [] { return makeMetronomeClickPlayer(rate); }, 28, 1},
                                           OnsetCase{"FluidSynthMetronome", metronomeOnFluidSynth, 26, 64},
                                           OnsetCase{"FluidSynthGuitar", [] { return fluidSynthWith(pluckedGuitar()); }, 52, 64}),
                         [](const auto& info) { return info.param.name; });

// Two overlapping notes of the same key in the same group: stopping the
// first by its identifier leaves the second sounding as if it were alone
// (a stop by key would end both).
struct StopCase {
    const char* name;
    SamplerMaker make;
    std::uint8_t key;
    std::size_t frames;  // the stopped note's release is over by half of it
};

class SamplerStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(SamplerStops, StoppingByIdentifierEndsOneNote) {
    const StopCase& c = GetParam();
    // Renders the second note with or without the first. The first runs from frame 0 and is
    // stopped at 1024, the second starts at 256, so they overlap for 768 frames. All events are
    // queued before rendering begins.
    auto play = [&](bool first) {
        auto sampler = c.make();
        if (first) {
            sampler->startNote(float(c.key), 100, 0, 0, 1);
            sampler->stopNote(0, 1, 1024);
        }
        sampler->startNote(float(c.key), 60, 0, 256, 2);
        return renderLeft(*sampler, c.frames, 256);
    };
    const auto stopped = play(true);
    const auto secondAlone = play(false);
    // Compares the second half alone, from frame 2048 for the click and 22050 for the guitar,
    // where the stopped note has died away.
    const std::size_t after = c.frames / 2;
    double difference = 0, level = 0;
    for (std::size_t i = after; i < c.frames; ++i) {
        // Absolute values are summed so that positive and negative differences cannot cancel out.
        difference += std::fabs(double(stopped[i]) - secondAlone[i]);
        level += std::fabs(double(secondAlone[i]));
    }
    // The level is the yardstick for the next check, which allows a difference of 1 percent of it;
    // near silence would make that ratio meaningless.
    EXPECT_GT(level / double(c.frames - after), 1e-4) << "the second note still sounds";
    EXPECT_LT(difference, 0.01 * level) << "what remains is the second note";
}

INSTANTIATE_TEST_SUITE_P(Samplers, SamplerStops,
                         ::testing::Values(StopCase{"ClickPlayer", [] { return makeMetronomeClickPlayer(rate); }, 26, 4096},
                                           StopCase{"FluidSynthGuitar", [] { return fluidSynthWith(pluckedGuitar()); }, 45, 44100}),
                         [](const auto& info) { return info.param.name; });

TEST(NoteSampler, EventsBeyondARenderWaitForTheNextOnes) {
    auto sampler = makeMetronomeClickPlayer(rate);
    // Frame 1000 lies beyond the first 512-frame render, so the event has to wait with 488 frames
    // left and then sound at index 488 of the second one.
    sampler->startNote(24, 127, 0, 1000, 7);
    std::vector<float> left(512), right(512);
    sampler->render(left.data(), right.data(), 512);
    EXPECT_LT(rms(left.data(), 512), 1e-9);
    sampler->render(left.data(), right.data(), 512);
    EXPECT_LT(rms(left.data(), 1000 - 512), 1e-9);
    EXPECT_GT(std::fabs(left[1000 - 512]), 0.1f) << "the click begins at full level on its frame";
    EXPECT_EQ(left, right);
    // Takes effect from the first frame of the next render, with no tail left of the click.
    sampler->allNotesOff();
    sampler->render(left.data(), right.data(), 512);
    EXPECT_LT(rms(left.data(), 512), 1e-9);
}

TEST(NoteSampler, KeysAndVelocitiesShapeTheClicks) {
    // Each click key plays its own sound; velocity scales it.
    std::vector<std::vector<float>> clicks;
    for (int i = 0; i < metronomeClickCount; ++i) {
        auto sampler = makeMetronomeClickPlayer(rate);
        sampler->startNote(float(firstMetronomeKey + i), 127, 0, 0, 1);
        clicks.push_back(renderLeft(*sampler, 2048, 2048));
        float peak = 0;
        for (float v : clicks.back()) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.9f, 0.01f);
        // Compares with all earlier clicks, so two keys that share a sound are found wherever they
        // lie in the range.
        for (int j = 0; j < i; ++j) EXPECT_NE(clicks[std::size_t(j)], clicks.back());
    }
    auto quiet = makeMetronomeClickPlayer(rate);
    quiet->startNote(24, 64, 0, 0, 1);
    const auto soft = renderLeft(*quiet, 2048, 2048);
    // Velocity scales linearly: 64 / 127 is about 0.504 of the full level. The reference is the
    // first click, so this relies on key 24 being the first metronome key.
    EXPECT_NEAR(soft[10], clicks[0][10] * 64.0f / 127.0f, 1e-6f);
    auto other = makeMetronomeClickPlayer(rate);
    other->startNote(60, 127, 0, 0, 1);
    EXPECT_LT(rms(renderLeft(*other, 512, 512).data(), 512), 1e-9) << "no click on other keys";
}

// Starting, stopping and rendering allocate nothing on the render thread.
TEST(NoteSampler, RenderingAllocatesNothing) {
    std::vector<std::unique_ptr<NoteSampler>> samplers;
    samplers.push_back(makeMetronomeClickPlayer(rate));
    samplers.push_back(metronomeOnFluidSynth());
    samplers.push_back(fluidSynthWith(pluckedGuitar()));
    for (auto& sampler : samplers) {
        ASSERT_TRUE(sampler);
        std::vector<float> left(512), right(512);
        // One render before counting starts, so that any set-up done on first use is not charged
        // to the loop. The buffers are allocated ahead of the scope for the same reason.
        sampler->render(left.data(), right.data(), 512);
        TestSupport::RealtimeScope scope;
        for (std::uint32_t i = 0; i < 100; ++i) {
            // Offsets jump about, 485 for i = 5 and then 70 for i = 6, and keys and groups vary,
            // so the event handling is tested with more than one regular pattern.
            sampler->startNote(float(24 + i % 40), 100, std::uint8_t(i % 16), (i * 97) % 512, i);
            // Stops the note started four rounds earlier, using the group it was started in: at i
            // = 5 that is note 1 in group 1. Several notes therefore overlap while others are
            // ending.
            if (i > 4) sampler->stopNote(std::uint8_t((i - 4) % 16), i - 4, (i * 31) % 512);
            sampler->render(left.data(), right.data(), 512);
        }
        EXPECT_EQ(scope.counts().allocations, 0);
        EXPECT_EQ(scope.counts().locks, 0);
        EXPECT_EQ(scope.counts().waits, 0);
    }
}

// The General MIDI guitar, when the SoundFont package is installed: only its
// program is loaded, and it sounds.
// Once a note has rung out the synthesiser is idle: its renders are silence,
// and the next note sounds as it does from a fresh synthesiser.
TEST(FluidSynthSampler, IdleBetweenNotesAndTheNextSoundsAsFromAFreshOne) {
    auto fresh = fluidSynthWith(pluckedGuitar());
    auto used = fluidSynthWith(pluckedGuitar());
    ASSERT_TRUE(fresh && used);
    used->startNote(52, 100, 0, 0, 1);
    used->stopNote(0, 1, 512);
    // Three seconds, enough for the note stopped at frame 512 to ring out completely.
    const auto ringing = renderLeft(*used, 3 * 44100, 512);
    EXPECT_GT(rms(ringing.data(), 2048), 1e-3) << "the first note sounds";
    const auto idle = renderLeft(*used, 4096, 512);
    // Exact zeros are required, not merely a very low level, so a faint remaining tail fails here.
    EXPECT_TRUE(std::all_of(idle.begin(), idle.end(), [](float v) { return v == 0.0f; })) << "silence once it has rung out";
    // The same note at the same offset goes to both samplers, so any difference comes from what
    // the used one has played before.
    used->startNote(57, 90, 0, 100, 2);
    fresh->startNote(57, 90, 0, 100, 2);
    const auto again = renderLeft(*used, 8192, 512);
    const auto first = renderLeft(*fresh, 8192, 512);
    double difference = 0, level = 0;
    for (std::size_t i = 0; i < again.size(); ++i) {
        difference += std::fabs(double(again[i]) - first[i]);
        level += std::fabs(double(first[i]));
    }
    EXPECT_GT(level, 1.0);
    EXPECT_LT(difference, 1e-2 * level);
}

TEST(FluidSynthSampler, GeneralMIDIGuitarWhenInstalled) {
    // The package is optional, so its absence skips the test and does not fail it.
    if (!fs::is_regular_file("/usr/share/sounds/sf2/FluidR3_GM.sf2")) GTEST_SKIP() << "fluid-soundfont-gm is not installed";
    auto sampler = fluidSynthWith({"Guitar", "/usr/share/sounds/sf2/FluidR3_GM.sf2", 0, 25});
    ASSERT_TRUE(sampler);
    sampler->startNote(64, 100, 3, 0, 9);
    const auto out = renderLeft(*sampler, 8192, 512);
    EXPECT_GT(rms(out.data() + 1024, 4096), 0.005);
    // E4: the strongest partial is a harmonic of 329.6 Hz.
    const double partial = dominantFrequency(std::vector<float>(out.begin() + 2048, out.begin() + 2048 + 4096), rate) / 329.6;
    // A ratio near any whole number will do, because a plucked string may be loudest at an
    // overtone: 659.2 Hz gives 2.0.
    EXPECT_NEAR(partial, std::round(partial), 0.03);
    // Rules out a ratio near 0, such as 0.02, which would pass the check above by rounding to 0.
    EXPECT_GE(std::round(partial), 1.0);
}

}  // namespace
