#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// A 128-bit identifier; new ones are random (version 4).
class UUID {
public:
    UUID();  // a new random identifier
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // Parses "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either case.
    static std::optional<UUID> fromString(std::string_view text);

    // Upper-case, hyphenated.
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_;
};

}  // namespace Platform
