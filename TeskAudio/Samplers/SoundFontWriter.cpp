/*
 * Builds a whole SoundFont 2 file in memory and writes it in one go. Chunks are made from the
 * inside out, since each puts its body's size before the body. The tables refer to each other by
 * running index: a preset or instrument record holds its first zone, a zone record its first
 * generator, and each range ends where the next record's begins. That is why these tables close
 * with an extra record.
 */
#include "TeskAudio/Samplers/SoundFontWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace TeskAudio {

namespace {

// Generator operators.
constexpr std::uint16_t generatorReleaseVolEnv = 38;
constexpr std::uint16_t generatorInstrument = 41;
constexpr std::uint16_t generatorKeyRange = 43;
constexpr std::uint16_t generatorSampleModes = 54;
constexpr std::uint16_t generatorSampleID = 53;
constexpr std::uint16_t generatorOverridingRootKey = 58;

// Zero samples the format asks for after each sample.
constexpr std::size_t sampleGuard = 46;

class Bytes {
public:
    void u8(std::uint8_t v) { data_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(std::uint8_t(v & 0xff));
        u8(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(std::uint16_t(v & 0xffff));
        u16(std::uint16_t(v >> 16));
    }
    void tag(const char* fourCC) { data_.insert(data_.end(), fourCC, fourCC + 4); }
    // A fixed-width name, cut and zero-padded.
    void name(const std::string& text, std::size_t width) {
        // The last byte stays 0, so a width of 20 holds 19 characters.
        for (std::size_t i = 0; i < width; ++i) u8(i + 1 < width && i < text.size() ? std::uint8_t(text[i]) : 0);
    }
    void append(const Bytes& other) { data_.insert(data_.end(), other.data_.begin(), other.data_.end()); }
    std::size_t size() const { return data_.size(); }
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

Bytes chunk(const char* fourCC, const Bytes& body) {
    Bytes out;
    out.tag(fourCC);
    // The size leaves out the padding byte added below for an odd body.
    out.u32(std::uint32_t(body.size()));
    out.append(body);
    if (body.size() % 2) out.u8(0);
    return out;
}

Bytes list(const char* type, const std::vector<Bytes>& chunks) {
    Bytes body;
    body.tag(type);
    for (const Bytes& c : chunks) body.append(c);
    return chunk("LIST", body);
}

Bytes zeroTerminated(const std::string& text) {
    Bytes out;
    for (char ch : text) out.u8(std::uint8_t(ch));
    out.u8(0);
    // The padding here is part of the text and counts in the chunk's size: "Guitar" takes 6 + 1 +
    // 1 = 8 bytes.
    if (out.size() % 2) out.u8(0);
    return out;
}

}  // namespace

std::vector<std::int16_t> sixteenBitSamples(const std::vector<float>& samples) {
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // 0.9 becomes 29490; anything beyond full scale is held at the limit, where a bare cast
        // could wrap to the opposite sign.
        out[i] = std::int16_t(std::lround(std::clamp(double(samples[i]) * 32767.0, -32768.0, 32767.0)));
    }
    return out;
}

Platform::Status writeSoundFont(const std::filesystem::path& path, const SoundFontContent& content) {
    Bytes version;
    version.u16(2);
    version.u16(1);
    const Bytes info = list("INFO", {chunk("ifil", version), chunk("isng", zeroTerminated("EMU8000")),
                                     chunk("INAM", zeroTerminated(content.name))});

    Bytes samples;
    std::vector<std::uint32_t> starts;
    std::uint32_t position = 0;
    for (const SoundFontSample& sample : content.samples) {
        starts.push_back(position);
        for (std::int16_t v : sample.data) samples.u16(std::uint16_t(v));
        for (std::size_t i = 0; i < sampleGuard; ++i) samples.u16(0);
        // Positions count samples, not bytes, and include the guard: after a first sound of 100
        // samples, the second starts at 146.
        position += std::uint32_t(sample.data.size() + sampleGuard);
    }
    const Bytes sdta = list("sdta", {chunk("smpl", samples)});

    Bytes phdr, pbag, pgen, inst, ibag, igen, shdr, pmod, imod;
    std::uint16_t presetGenerators = 0;
    for (std::size_t i = 0; i < content.presets.size(); ++i) {
        const SoundFontPreset& preset = content.presets[i];
        phdr.name(preset.name, 20);
        phdr.u16(preset.program);
        phdr.u16(preset.bank);
        // Each preset has exactly one zone, so its zone index equals i.
        phdr.u16(std::uint16_t(i));
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
        pbag.u16(presetGenerators);
        pbag.u16(0);
        pgen.u16(generatorInstrument);
        pgen.u16(preset.instrument);
        ++presetGenerators;
    }
    phdr.name("EOP", 20);
    // The third word is the zone index, one past the last preset's zone.
    for (int i = 0; i < 3; ++i) phdr.u16(i == 2 ? std::uint16_t(content.presets.size()) : 0);
    for (int i = 0; i < 3; ++i) phdr.u32(0);
    pbag.u16(presetGenerators);
    pbag.u16(0);
    pgen.u32(0);
    for (int i = 0; i < 5; ++i) pmod.u16(0);

    std::uint16_t zones = 0;
    std::uint16_t instrumentGenerators = 0;
    for (const SoundFontInstrument& instrument : content.instruments) {
        inst.name(instrument.name, 20);
        inst.u16(zones);
        for (const SoundFontZone& zone : instrument.zones) {
            ibag.u16(instrumentGenerators);
            ibag.u16(0);
            igen.u16(generatorKeyRange);
            igen.u8(zone.keyLow);
            igen.u8(zone.keyHigh);
            igen.u16(generatorOverridingRootKey);
            // at throws when a zone names a sample that is not there; nothing has been written to
            // disk by then.
            igen.u16(content.samples.at(zone.sample).rootKey);
            igen.u16(generatorReleaseVolEnv);
            // Timecents are 1200 times the base-2 logarithm of the seconds, so -1200 is half a
            // second. The cast keeps the two's complement bits: -1200 is stored as 64336.
            igen.u16(std::uint16_t(zone.releaseTimecents));
            igen.u16(generatorSampleModes);
            igen.u16(0);
            // The format wants the key range first in a zone and the sample last; readers ignore
            // what follows it.
            igen.u16(generatorSampleID);
            igen.u16(zone.sample);
            // Must match the number of generators written above: five zones get the indices 0, 5,
            // 10, 15 and 20, and the closing record gets 25.
            instrumentGenerators += 5;
            ++zones;
        }
    }
    inst.name("EOI", 20);
    inst.u16(zones);
    ibag.u16(instrumentGenerators);
    ibag.u16(0);
    igen.u32(0);
    for (int i = 0; i < 5; ++i) imod.u16(0);

    for (std::size_t i = 0; i < content.samples.size(); ++i) {
        const SoundFontSample& sample = content.samples[i];
        const std::uint32_t start = starts[i];
        const std::uint32_t end = start + std::uint32_t(sample.data.size());
        shdr.name(sample.name, 20);
        shdr.u32(start);
        shdr.u32(end);
        // A loop inside the sample keeps readers that check loops content;
        // the zones do not loop.
        shdr.u32(sample.data.size() > 32 ? start + 8 : start);
        shdr.u32(sample.data.size() > 32 ? end - 8 : end);
        shdr.u32(sample.sampleRate);
        shdr.u8(sample.rootKey);
        shdr.u8(0);
        shdr.u16(0);
        shdr.u16(1);  // mono
    }
    shdr.name("EOS", 20);
    // Fills the closing record to the same 46 bytes as the others: 20 + 5 * 4 + 3 * 2.
    for (int i = 0; i < 5; ++i) shdr.u32(0);
    for (int i = 0; i < 3; ++i) shdr.u16(0);

    const Bytes pdta = list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod), chunk("pgen", pgen),
                                     chunk("inst", inst), chunk("ibag", ibag), chunk("imod", imod), chunk("igen", igen),
                                     chunk("shdr", shdr)});
    Bytes body;
    body.tag("sfbk");
    body.append(info);
    body.append(sdta);
    body.append(pdta);
    const Bytes file = chunk("RIFF", body);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data().data()), std::streamsize(file.size()));
    out.close();
    // close flushes the buffer, so a failure to open, write or flush shows up in this one test.
    if (!out) return Platform::posixError(errno, "writing the SoundFont " + path.string());
    return {};
}

}  // namespace TeskAudio
