#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Error.h"

namespace Platform {

// Error domain of property-list and keyed-archive reading and writing.
inline constexpr const char* PropertyListErrorDomain = "com.quorvane.Platform.PropertyList";

enum class PropertyListErrorCode : std::int64_t {
    ReadCorrupt = 3840,   // not a property list, or a damaged one
    LimitExceeded = 3841, // deeper, larger or with more objects than allowed
    WriteFailed = 3851,
    FileReadFailed = 260,
    FileWriteFailed = 512,
};

enum class PropertyListFormat { XML, Binary };

// Limits applied when reading a property list from outside. A file beyond any
// of them is an error before anything large is allocated.
struct PropertyListReadLimits {
    std::size_t maxDataSize = std::size_t(512) << 20;
    std::size_t maxObjects = std::size_t(4) << 20;
    std::size_t maxDepth = 256;
};

// A property-list value: a boolean, an integer (signed 64-bit, or unsigned
// 64-bit above the signed range), a real, a string, data, a date, an array, a
// dictionary or a keyed-archive UID. Dictionaries are kept sorted by key.
class PropertyList {
public:
    using Array = std::vector<PropertyList>;
    using Dictionary = std::map<std::string, PropertyList, std::less<>>;
    using Data = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;
    struct UID {
        std::uint64_t value = 0;
        friend bool operator==(UID, UID) = default;
    };
    enum class Type { Boolean, Integer, Real, String, Data, Date, Array, Dictionary, UID };

    PropertyList() : value_(Dictionary{}) {}  // an empty dictionary
    PropertyList(bool value) : value_(value) {}
    PropertyList(int value) : value_(std::int64_t(value)) {}
    PropertyList(std::int64_t value) : value_(value) {}
    PropertyList(std::uint64_t value);
    PropertyList(double value) : value_(value) {}
    PropertyList(const char* value) : value_(std::string(value)) {}
    PropertyList(std::string value) : value_(std::move(value)) {}
    PropertyList(std::string_view value) : value_(std::string(value)) {}
    PropertyList(Data value) : value_(std::move(value)) {}
    PropertyList(Date value) : value_(value) {}
    PropertyList(Array value) : value_(std::move(value)) {}
    PropertyList(Dictionary value) : value_(std::move(value)) {}
    PropertyList(UID value) : value_(value) {}

    Type type() const;
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isUID() const { return type() == Type::UID; }

    // Typed reads; none when the value is of another type or, for integers, out
    // of the range of the asked type.
    std::optional<bool> boolValue() const;
    std::optional<std::int64_t> int64Value() const;
    std::optional<std::uint64_t> uint64Value() const;
    std::optional<double> realValue() const;
    const std::string* stringValue() const;
    const Data* dataValue() const;
    std::optional<Date> dateValue() const;
    const Array* arrayValue() const;
    Array* arrayValue();
    const Dictionary* dictionaryValue() const;
    Dictionary* dictionaryValue();
    std::optional<UID> uidValue() const;

    // The value under `key` of a dictionary; null when absent or not a dictionary.
    const PropertyList* find(std::string_view key) const;

    friend bool operator==(const PropertyList& a, const PropertyList& b) { return a.value_ == b.value_; }

    // Reads XML or binary, whichever the bytes are.
    static Result<PropertyList> propertyListWithData(std::span<const std::uint8_t> data,
                                                     const PropertyListReadLimits& limits = {});
    static Result<PropertyList> propertyListWithContentsOfFile(const std::filesystem::path& path,
                                                               const PropertyListReadLimits& limits = {});

    Result<std::vector<std::uint8_t>> dataWithFormat(PropertyListFormat format) const;
    // Writes to a temporary file beside `path`, then renames it over `path`.
    Status writeToFile(const std::filesystem::path& path, PropertyListFormat format) const;

    // A date from seconds since 1 January 2001 UTC, the property-list epoch, and back.
    static Date dateWithTimeIntervalSinceReferenceDate(double seconds);
    static double timeIntervalSinceReferenceDate(Date date);

private:
    // Unsigned integers above the signed range are kept as uint64.
    std::variant<bool, std::int64_t, std::uint64_t, double, std::string, Data, Date, Array, Dictionary, UID> value_;
};

}  // namespace Platform
