#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/KeyedArchiver.h"
#include "TeskFoundation/TeskUserEntry.h"

namespace TeskTest {

inline ZChord chord(const char* text) { return *ZChord::chordWithString(text); }

// Archives written under an entry class's name with keys of our choosing, as a
// damaged or foreign document would hold them.
class RawObject : public Platform::ArchivableObject {
public:
    RawObject(const Platform::ArchiveClass& cls, std::function<void(Platform::KeyedArchiver&)> write)
        : cls_(cls), write_(std::move(write)) {}
    const Platform::ArchiveClass& classForCoder() const override { return cls_; }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override { write_(coder); }
    static const Platform::ArchiveClass& archiveClass() { return TeskUserEntry::archiveClass(); }

private:
    const Platform::ArchiveClass& cls_;
    std::function<void(Platform::KeyedArchiver&)> write_;
};

template <typename T>
std::vector<std::uint8_t> archive(const T& value) {
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(value);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().debugDescription());
    return data.ok() ? *data : std::vector<std::uint8_t>{};
}

// The entry decoded from an archive whose root is `object`; null when it does not decode.
template <typename E = TeskUserEntry>
std::shared_ptr<E> decodeEntry(const std::vector<std::uint8_t>& data) {
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<E>>(data);
    return decoded.ok() ? *decoded : nullptr;
}

// Runs a Python script with the given arguments; its standard output, or none when
// it fails.
inline std::optional<std::string> runPython(const std::string& script, const std::vector<std::string>& arguments = {}) {
    std::string command = "/usr/bin/python3 -";
    for (const auto& argument : arguments) command += " '" + argument + "'";
    command += " <<'PYTHON_SCRIPT'\n" + script + "\nPYTHON_SCRIPT\n";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

}  // namespace TeskTest
