#pragma once

// Keyed archives in the NSKeyedArchiver layout, written as binary property
// lists: {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {...},
// "$objects": ["$null", ...]}. Objects live in "$objects" and refer to each other
// by UID; each object dictionary names its class through "$class", a dictionary
// with "$classname" and "$classes" (the class and its superclasses).
//
// A class takes part by offering
//
//     static const Platform::ArchiveClass& archiveClass();   // registers it once
//     void encodeWithCoder(Platform::KeyedArchiver& coder) const;
//     static std::optional<T> initWithCoder(Platform::KeyedUnarchiver& coder);     // value types
//     static std::shared_ptr<T> initWithCoder(Platform::KeyedUnarchiver& coder);   // reference types
//
// where archiveClass() is typically
//
//     static const auto& c = Platform::ArchiveClass::registerClass<ZNote>("ZNote");
//     return c;
//
// Reference types whose archives may hold a subclass derive from
// Platform::ArchivableObject, so that encoding asks the instance for its class;
// the base's archiveClass() registers every member of the family (naming each
// one's superclass), so that decoding by the base finds them all.
// Decoding is always secure: every object decode names the classes it accepts
// (a typed decode accepts the type's class and its registered subclasses), and
// an archive that holds anything else fails with an error.
//
// Values of the coder templates: integers of any width, bool, float, double,
// std::string, Platform::ArchiveData (bytes), Platform::ArchiveDate, archivable
// classes (by value or std::shared_ptr), std::vector<T> (NSArray),
// std::map<std::string, T> and std::vector<std::pair<std::string, T>>
// (NSDictionary, the second keeps the archive's key order) and
// Platform::ArchiveOrderedSet<T> (NSOrderedSet), nested freely, and
// std::optional<T> under a key ("$null" when none).
//
// Neither class is thread-safe; use one archiver or unarchiver per thread.
// Class registration is thread-safe.

#include <any>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Error.h"
#include "Platform/PropertyList.h"

namespace Platform {

class KeyedArchiver;
class KeyedUnarchiver;

// Error codes of keyed-archive decoding, in PropertyListErrorDomain.
enum class KeyedArchiveErrorCode : std::int64_t {
    NotAnArchive = 4864,     // not a keyed archive, or its layout is damaged
    DisallowedClass = 4865,  // a class the decode did not allow, or an unknown class
    WrongType = 4866,        // a value of the wrong type under a key
    Cycle = 4867,            // objects that refer to themselves
    LimitExceeded = 4868,    // nesting, object count or work beyond the limits
    EncodingFailed = 4869,
    Missing = 4870,          // the root object is missing or did not decode
};

using ArchiveData = std::vector<std::byte>;
using ArchiveDate = PropertyList::Date;

template <typename T>
struct ArchiveOrderedSet {
    std::vector<T> elements;
    friend bool operator==(const ArchiveOrderedSet&, const ArchiveOrderedSet&) = default;
};

// A class that can appear in an archive: its name, its superclass and how to
// decode an instance. Registered once per process; never destroyed.
class ArchiveClass {
public:
    // Answers the decoded instance, or an empty std::any when it cannot be built.
    using Decoder = std::function<std::any(KeyedUnarchiver&)>;

    const std::string& className() const { return name_; }
    // The superclass, or null for the root class "NSObject" (and for a class
    // whose named superclass has not been registered).
    const ArchiveClass* superclass() const;
    // The class name followed by its superclasses' names, ending with "NSObject":
    // what "$classes" holds.
    std::vector<std::string> classChain() const;
    // True for the class itself and for its subclasses.
    bool isSubclassOfClass(const ArchiveClass& other) const;
    // Decodes an instance from the unarchiver's current object.
    std::any decode(KeyedUnarchiver& coder) const;
    bool canDecode() const { return static_cast<bool>(decoder_); }

    // Registers a class. The superclass is named so that a class family may
    // register its members in any order. Registering a name twice is a
    // programming error; a repeated call answers the first registration.
    static const ArchiveClass& registerClass(std::string name, std::string superclassName, Decoder decoder);
    template <typename T>
    static const ArchiveClass& registerClass(std::string name, std::string superclassName = "NSObject");
    static const ArchiveClass* classNamed(std::string_view name);

    // Foundation classes of the layout. Their mutable twins (NSMutableString,
    // NSMutableData, NSMutableArray, NSMutableDictionary, NSMutableOrderedSet)
    // are registered as their subclasses.
    static const ArchiveClass& object();
    static const ArchiveClass& string();
    static const ArchiveClass& number();
    static const ArchiveClass& data();
    static const ArchiveClass& date();
    static const ArchiveClass& array();
    static const ArchiveClass& dictionary();
    static const ArchiveClass& orderedSet();

    ArchiveClass(std::string name, std::string superclassName, Decoder decoder)
        : name_(std::move(name)), superclassName_(std::move(superclassName)), decoder_(std::move(decoder)) {}

private:
    std::string name_;
    std::string superclassName_;
    Decoder decoder_;
};

using ArchiveClassList = std::vector<const ArchiveClass*>;

// Base of reference types whose archives may hold any class of a family.
class ArchivableObject {
public:
    virtual ~ArchivableObject() = default;
    // The class written into the archive for this instance.
    virtual const ArchiveClass& classForCoder() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

template <typename T>
struct ArchiveCoding;  // how each kind of value is written and read; specialised below

template <typename T>
concept ArchiveEncodable = requires { ArchiveCoding<std::remove_cvref_t<T>>::isArchiveCoding; };

// Builds a keyed archive. Keys encoded straight on the archiver land in "$top";
// keys encoded inside an object's encodeWithCoder land in that object.
class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(KeyedArchiver&&) noexcept;
    KeyedArchiver& operator=(KeyedArchiver&&) noexcept;
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // Always true: archives are written for secure decoding.
    bool requiresSecureCoding() const { return true; }

    // Scalars are stored inline under their key.
    void encodeBool(bool value, std::string_view key);
    void encodeInt32(std::int32_t value, std::string_view key);
    void encodeInt64(std::int64_t value, std::string_view key);
    void encodeUInt64(std::uint64_t value, std::string_view key);
    template <std::integral T>
    void encodeInteger(T value, std::string_view key) {
        if constexpr (std::is_same_v<T, bool>) encodeBool(value, key);
        else if constexpr (std::is_signed_v<T>) encodeInt64(value, key);
        else encodeUInt64(value, key);
    }
    void encodeFloat(float value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    // Bytes stored inline (as encodeBytes:length:forKey: does).
    void encodeBytes(std::span<const std::uint8_t> bytes, std::string_view key);

    // Objects are stored in "$objects" and referred to by UID.
    void encodeString(std::string_view value, std::string_view key);
    void encodeData(std::span<const std::uint8_t> bytes, std::string_view key);
    void encodeDate(ArchiveDate value, std::string_view key);
    // Any value of the coder templates: an archivable class, a container, a
    // string... A null std::shared_ptr is stored as "$null".
    template <ArchiveEncodable T>
    void encodeObject(const T& value, std::string_view key) {
        setValue(key, PropertyList::UID{ArchiveCoding<std::remove_cvref_t<T>>::encode(*this, value)});
    }
    template <typename Range>
    void encodeOrderedSet(const Range& elements, std::string_view key) {
        using Element = std::remove_cvref_t<decltype(*std::begin(elements))>;
        encodeObject(ArchiveOrderedSet<Element>{{std::begin(elements), std::end(elements)}}, key);
    }

    // Makes the encoding fail; encodedData() answers this error.
    void failWithError(Error error);
    const std::optional<Error>& error() const;

    // Finishes the archive and answers it as a binary property list. The
    // archiver cannot be used afterwards.
    Result<std::vector<std::uint8_t>> encodedData();

    // The archive of one object stored under "$top" "root".
    template <ArchiveEncodable T>
    static Result<std::vector<std::uint8_t>> archivedDataWithRootObject(const T& object) {
        KeyedArchiver archiver;
        archiver.encodeObject(object, "root");
        return archiver.encodedData();
    }

    // Building blocks of the coder templates; classes do not call these.
    std::uint64_t appendPlainObject(PropertyList value);
    std::uint64_t beginObject(const ArchiveClass& archiveClass);
    void endObject();
    void setValue(std::string_view key, PropertyList value);
    std::optional<std::uint64_t> uidOfSharedObject(const void* object);
    static std::string orderedSetElementKey(std::size_t index);
    bool beginSharedObject(const void* object, std::uint64_t uid);
    void endSharedObject(const void* object);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Limits applied to archives read from outside.
struct KeyedUnarchiverLimits {
    std::size_t maxDataSize = std::size_t(512) << 20;
    std::size_t maxObjects = std::size_t(4) << 20;
    std::size_t maxDepth = 200;
    // Object decodes allowed per object in the archive; bounds the work of
    // archives that share objects many times over.
    std::size_t maxDecodesPerObject = 16;
};

// Reads a keyed archive. Decode calls answer none when the key is absent; a
// value of the wrong type, a disallowed class, a cycle or a broken reference
// also answers none and records the first such error, which error() reports
// and the static helpers return; every decode after it answers none, unless it
// happened inside decodeAllowingFailure.
class KeyedUnarchiver {
public:
    // Checks the layout ("$archiver", "$version", "$top", "$objects") and the limits.
    static Result<KeyedUnarchiver> initForReadingFromData(std::span<const std::uint8_t> data,
                                                          const KeyedUnarchiverLimits& limits = {});

    ~KeyedUnarchiver();
    KeyedUnarchiver(KeyedUnarchiver&&) noexcept;
    KeyedUnarchiver& operator=(KeyedUnarchiver&&) noexcept;
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // Always true: every object decode names its classes.
    bool requiresSecureCoding() const { return true; }

    bool containsValueForKey(std::string_view key) const;
    // The keys of the current object (or "$top"), without the "$class" entry.
    std::vector<std::string> allKeys() const;

    // Numbers are read whether stored inline or as number objects; integer and
    // real values convert into each other when the value fits the asked type.
    std::optional<bool> decodeBoolForKey(std::string_view key);
    std::optional<std::int32_t> decodeInt32ForKey(std::string_view key);
    std::optional<std::int64_t> decodeInt64ForKey(std::string_view key);
    std::optional<std::uint64_t> decodeUInt64ForKey(std::string_view key);
    template <std::integral T>
    std::optional<T> decodeIntegerForKey(std::string_view key) {
        return decodeObjectOfClass<T>(key);
    }
    std::optional<float> decodeFloatForKey(std::string_view key);
    std::optional<double> decodeDoubleForKey(std::string_view key);
    // Inline bytes or a data object.
    std::optional<std::vector<std::uint8_t>> decodeBytesForKey(std::string_view key);
    std::optional<std::vector<std::uint8_t>> decodeDataForKey(std::string_view key) { return decodeBytesForKey(key); }
    std::optional<std::string> decodeStringForKey(std::string_view key);
    std::optional<ArchiveDate> decodeDateForKey(std::string_view key);

    // A value of type T: T's class (or a registered subclass) for archivable
    // classes, NSArray of T for std::vector<T>, and so on. Every element of a
    // container must decode, or the whole decode fails.
    template <typename T>
    std::optional<T> decodeObjectOfClass(std::string_view key) {
        return decodeTyped<T>(key, nullptr);
    }
    // The same with the archivable classes given explicitly (containers are
    // implied by T): for a family, such as std::shared_ptr<Base> limited to
    // some of its subclasses.
    template <typename T>
    std::optional<T> decodeObjectOfClasses(std::string_view key, const ArchiveClassList& classes) {
        return decodeTyped<T>(key, &classes);
    }
    // A typed list.
    template <typename T>
    std::optional<std::vector<T>> decodeArrayOfObjectsOfClass(std::string_view key) {
        return decodeObjectOfClass<std::vector<T>>(key);
    }

    // A plain decode, as an object of any of `classes` (containers, strings,
    // numbers, data and dates must be named too, e.g. ArchiveClass::array()).
    // Answers std::any holding: std::int64_t (std::uint64_t above its range),
    // double or bool for numbers; std::string; std::vector<std::uint8_t> for
    // data; ArchiveDate; std::vector<std::any> for arrays;
    // ArchiveOrderedSet<std::any>; std::vector<std::pair<std::string, std::any>>
    // for dictionaries; and for archivable classes whatever their decoder
    // answers (std::shared_ptr<ArchivableObject> for reference families).
    std::optional<std::any> decodeObjectOfClasses(std::string_view key, const ArchiveClassList& classes);
    // A plain list: the fallback when a typed list does not decode.
    std::optional<std::vector<std::any>> decodeArrayOfObjectsOfClasses(std::string_view key,
                                                                      const ArchiveClassList& classes);

    // Makes decoding fail; the first error is kept.
    void failWithError(Error error);
    const std::optional<Error>& error() const;

    // Runs `decode` (one or more decodes on this unarchiver) for a value the
    // caller can do without, such as a list left empty or a setting left at its
    // default: when `decode` records an error, the error is dropped and none
    // (`{}`) is answered, so that the keys after it still decode. An error
    // recorded earlier stays and gives none; so does a limit reached inside.
    template <typename F>
    auto decodeAllowingFailure(F&& decode) -> decltype(decode()) {
        if (error()) return {};
        auto result = decode();
        if (!error()) return result;
        dropRecoverableError();
        return {};
    }

    // The object under "$top" "root" of an archive made by
    // archivedDataWithRootObject; an error when it is missing or does not decode.
    template <typename T>
    static Result<T> unarchivedObjectOfClass(std::span<const std::uint8_t> data, const KeyedUnarchiverLimits& limits = {}) {
        return unarchivedRoot<T>(data, limits, nullptr);
    }
    template <typename T>
    static Result<T> unarchivedObjectOfClasses(const ArchiveClassList& classes, std::span<const std::uint8_t> data,
                                               const KeyedUnarchiverLimits& limits = {}) {
        return unarchivedRoot<T>(data, limits, &classes);
    }

    // Building blocks of the coder templates; classes do not call these.
    class Scope;
    const PropertyList* valueForKey(std::string_view key) const;
    // Follows a UID into "$objects" (inline values stand for themselves).
    const PropertyList* resolve(const PropertyList& reference);
    // The class of an object dictionary, checked against `allowed` (by name
    // and registration, never by the archive's own "$classes").
    const ArchiveClass* allowedClassOf(const PropertyList& object, const ArchiveClassList& allowed);
    std::optional<PropertyList> numberAt(const PropertyList& reference);
    std::optional<std::string> stringAt(const PropertyList& reference);
    std::optional<std::vector<std::uint8_t>> bytesAt(const PropertyList& reference);
    std::optional<ArchiveDate> dateAt(const PropertyList& reference);
    // Element references of an array ("NS.objects") or ordered set (indexed
    // keys, or "NS.objects" as earlier archives of ours have them), or keys and
    // values of a dictionary.
    std::optional<std::vector<const PropertyList*>> elementsAt(const PropertyList& reference,
                                                               const ArchiveClass& containerClass, Scope& scope);
    std::optional<std::vector<std::pair<const PropertyList*, const PropertyList*>>> entriesAt(
        const PropertyList& reference, Scope& scope);
    // An archivable object through its registered decoder.
    std::optional<std::any> objectAt(const PropertyList& reference, const ArchiveClassList& allowed);
    std::optional<std::any> plainObjectAt(const PropertyList& reference, const ArchiveClassList& allowed);
    void failWithType(std::string_view what);

    // Marks one nesting level of containers for the depth and cycle checks.
    class Scope {
    public:
        explicit Scope(KeyedUnarchiver& coder) : coder_(coder) {}
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool enter(std::uint64_t uid);

    private:
        KeyedUnarchiver& coder_;
        std::optional<std::uint64_t> uid_;
    };

private:
    struct Impl;
    explicit KeyedUnarchiver(std::unique_ptr<Impl> impl);

    template <typename T>
    std::optional<T> decodeTyped(std::string_view key, const ArchiveClassList* classes) {
        const PropertyList* value = valueForKey(key);
        if (!value || error()) return std::nullopt;
        return ArchiveCoding<T>::decode(*this, *value, classes);
    }

    template <typename T>
    static Result<T> unarchivedRoot(std::span<const std::uint8_t> data, const KeyedUnarchiverLimits& limits,
                                    const ArchiveClassList* classes) {
        auto coder = initForReadingFromData(data, limits);
        if (!coder) return coder.error();
        std::optional<T> object = coder->template decodeTyped<T>("root", classes);
        if (coder->error()) return *coder->error();
        if (!object) return missingRootError();
        return std::move(*object);
    }
    static Error missingRootError();
    void dropRecoverableError();

    std::unique_ptr<Impl> impl_;
};

// ---- the coder templates ----

namespace ArchiveCodingDetail {
template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};

template <typename T>
concept ArchivableClass = requires(const T& value, KeyedArchiver& archiver) {
    { T::archiveClass() } -> std::same_as<const ArchiveClass&>;
    value.encodeWithCoder(archiver);
};

template <typename T>
const ArchiveClassList& defaultClasses() {
    static const ArchiveClassList list{&T::archiveClass()};
    return list;
}
}  // namespace ArchiveCodingDetail

template <typename T>
    requires(std::is_arithmetic_v<T>)
struct ArchiveCoding<T> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, T value) {
        if constexpr (std::is_same_v<T, bool>) return archiver.appendPlainObject(PropertyList(value));
        else if constexpr (std::is_floating_point_v<T>) return archiver.appendPlainObject(PropertyList(double(value)));
        else if constexpr (std::is_signed_v<T>) return archiver.appendPlainObject(PropertyList(std::int64_t(value)));
        else return archiver.appendPlainObject(PropertyList(std::uint64_t(value)));
    }
    static std::optional<T> decode(KeyedUnarchiver& coder, const PropertyList& reference, const ArchiveClassList*) {
        auto number = coder.numberAt(reference);
        if (!number) return std::nullopt;
        if constexpr (std::is_same_v<T, bool>) {
            if (auto b = number->boolValue()) return *b;
            if (auto i = number->int64Value()) return *i != 0;
            if (number->uint64Value()) return true;  // above the signed range, so not zero
            if (auto r = number->realValue()) return *r != 0.0;
        } else if constexpr (std::is_floating_point_v<T>) {
            if (auto r = number->realValue()) return T(*r);
            if (auto i = number->int64Value()) return T(*i);
            if (auto u = number->uint64Value()) return T(*u);
            if (auto b = number->boolValue()) return T(*b ? 1 : 0);
        } else {
            if (auto i = number->int64Value()) {
                if (std::in_range<T>(*i)) return T(*i);
            } else if (auto u = number->uint64Value()) {
                if (std::in_range<T>(*u)) return T(*u);
            } else if (auto b = number->boolValue()) {
                return T(*b ? 1 : 0);
            } else if (auto r = number->realValue()) {
                // Truncates toward zero, as a number object's integer value does.
                double t = std::trunc(*r);
                if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
                    if (std::in_range<T>(static_cast<std::int64_t>(t))) return T(static_cast<std::int64_t>(t));
                } else if (t >= 0 && t < 18446744073709551616.0) {
                    if (std::in_range<T>(static_cast<std::uint64_t>(t))) return T(static_cast<std::uint64_t>(t));
                }
            }
        }
        coder.failWithType("number out of range");
        return std::nullopt;
    }
};

template <>
struct ArchiveCoding<std::string> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const std::string& value) {
        return archiver.appendPlainObject(PropertyList(value));
    }
    static std::optional<std::string> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                             const ArchiveClassList*) {
        return coder.stringAt(reference);
    }
};

template <>
struct ArchiveCoding<ArchiveData> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const ArchiveData& value) {
        auto* first = reinterpret_cast<const std::uint8_t*>(value.data());
        return archiver.appendPlainObject(PropertyList(PropertyList::Data(first, first + value.size())));
    }
    static std::optional<ArchiveData> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                             const ArchiveClassList*) {
        auto bytes = coder.bytesAt(reference);
        if (!bytes) return std::nullopt;
        auto* first = reinterpret_cast<const std::byte*>(bytes->data());
        return ArchiveData(first, first + bytes->size());
    }
};

template <>
struct ArchiveCoding<ArchiveDate> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, ArchiveDate value) {
        std::uint64_t uid = archiver.beginObject(ArchiveClass::date());
        archiver.setValue("NS.time", PropertyList(PropertyList::timeIntervalSinceReferenceDate(value)));
        archiver.endObject();
        return uid;
    }
    static std::optional<ArchiveDate> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                             const ArchiveClassList*) {
        return coder.dateAt(reference);
    }
};

template <typename T>
struct ArchiveCoding<std::vector<T>> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const std::vector<T>& value) {
        return encodeElements(archiver, ArchiveClass::array(), value);
    }
    static std::uint64_t encodeElements(KeyedArchiver& archiver, const ArchiveClass& cls, const std::vector<T>& value) {
        std::uint64_t uid = archiver.beginObject(cls);
        PropertyList::Array references;
        references.reserve(value.size());
        for (const T& element : value) references.emplace_back(PropertyList::UID{ArchiveCoding<T>::encode(archiver, element)});
        archiver.setValue("NS.objects", PropertyList(std::move(references)));
        archiver.endObject();
        return uid;
    }
    static std::optional<std::vector<T>> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                                const ArchiveClassList* classes) {
        return decodeElements(coder, ArchiveClass::array(), reference, classes);
    }
    static std::optional<std::vector<T>> decodeElements(KeyedUnarchiver& coder, const ArchiveClass& cls,
                                                        const PropertyList& reference, const ArchiveClassList* classes) {
        KeyedUnarchiver::Scope scope(coder);
        auto elements = coder.elementsAt(reference, cls, scope);
        if (!elements) return std::nullopt;
        std::vector<T> result;
        result.reserve(elements->size());
        for (const PropertyList* element : *elements) {
            auto decoded = ArchiveCoding<T>::decode(coder, *element, classes);
            if (!decoded) {
                coder.failWithType("an element that does not decode");
                return std::nullopt;
            }
            result.push_back(std::move(*decoded));
        }
        return result;
    }
};

// Ordered sets keep each element under its own key, "NS.object.0", "NS.object.1"...
template <typename T>
struct ArchiveCoding<ArchiveOrderedSet<T>> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const ArchiveOrderedSet<T>& value) {
        std::uint64_t uid = archiver.beginObject(ArchiveClass::orderedSet());
        for (std::size_t i = 0; i < value.elements.size(); ++i) {
            PropertyList::UID element{ArchiveCoding<T>::encode(archiver, value.elements[i])};
            archiver.setValue(KeyedArchiver::orderedSetElementKey(i), element);
        }
        archiver.endObject();
        return uid;
    }
    static std::optional<ArchiveOrderedSet<T>> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                                      const ArchiveClassList* classes) {
        auto elements = ArchiveCoding<std::vector<T>>::decodeElements(coder, ArchiveClass::orderedSet(), reference, classes);
        if (!elements) return std::nullopt;
        return ArchiveOrderedSet<T>{std::move(*elements)};
    }
};

namespace ArchiveCodingDetail {
template <typename T, typename Range>
std::uint64_t encodeDictionary(KeyedArchiver& archiver, const Range& entries) {
    std::uint64_t uid = archiver.beginObject(ArchiveClass::dictionary());
    PropertyList::Array keys;
    PropertyList::Array objects;
    for (const auto& [key, value] : entries) {
        keys.emplace_back(PropertyList::UID{ArchiveCoding<std::string>::encode(archiver, key)});
        objects.emplace_back(PropertyList::UID{ArchiveCoding<T>::encode(archiver, value)});
    }
    archiver.setValue("NS.keys", PropertyList(std::move(keys)));
    archiver.setValue("NS.objects", PropertyList(std::move(objects)));
    archiver.endObject();
    return uid;
}

template <typename T, typename Insert>
bool decodeDictionary(KeyedUnarchiver& coder, const PropertyList& reference, const ArchiveClassList* classes,
                      Insert insert) {
    KeyedUnarchiver::Scope scope(coder);
    auto entries = coder.entriesAt(reference, scope);
    if (!entries) return false;
    for (const auto& [keyReference, valueReference] : *entries) {
        auto key = coder.stringAt(*keyReference);
        if (!key) {
            coder.failWithType("a dictionary key that is not a string");
            return false;
        }
        auto value = ArchiveCoding<T>::decode(coder, *valueReference, classes);
        if (!value) {
            coder.failWithType("a dictionary value that does not decode");
            return false;
        }
        insert(std::move(*key), std::move(*value));
    }
    return true;
}
}  // namespace ArchiveCodingDetail

template <typename T, typename Compare, typename Allocator>
struct ArchiveCoding<std::map<std::string, T, Compare, Allocator>> {
    using Map = std::map<std::string, T, Compare, Allocator>;
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const Map& value) {
        return ArchiveCodingDetail::encodeDictionary<T>(archiver, value);
    }
    static std::optional<Map> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                     const ArchiveClassList* classes) {
        Map result;
        bool ok = ArchiveCodingDetail::decodeDictionary<T>(
            coder, reference, classes, [&](std::string key, T value) { result.insert_or_assign(std::move(key), std::move(value)); });
        if (!ok) return std::nullopt;
        return result;
    }
};

template <typename T>
struct ArchiveCoding<std::vector<std::pair<std::string, T>>> {
    using Entries = std::vector<std::pair<std::string, T>>;
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const Entries& value) {
        return ArchiveCodingDetail::encodeDictionary<T>(archiver, value);
    }
    static std::optional<Entries> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                         const ArchiveClassList* classes) {
        Entries result;
        bool ok = ArchiveCodingDetail::decodeDictionary<T>(
            coder, reference, classes, [&](std::string key, T value) { result.emplace_back(std::move(key), std::move(value)); });
        if (!ok) return std::nullopt;
        return result;
    }
};

// An optional value under a key: none is stored as "$null", as a nil object is,
// and reads back as an empty optional (a missing key answers none, as ever).
// Foundation's containers hold no nil, so keep it out of lists and dictionaries.
template <typename T>
struct ArchiveCoding<std::optional<T>> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const std::optional<T>& value) {
        return value ? ArchiveCoding<T>::encode(archiver, *value) : 0;
    }
    static std::optional<std::optional<T>> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                                  const ArchiveClassList* classes) {
        if (auto uid = reference.uidValue(); uid && uid->value == 0) return std::optional<T>();
        auto value = ArchiveCoding<T>::decode(coder, reference, classes);
        if (!value) return std::nullopt;
        return std::optional<T>(std::move(*value));
    }
};

// An archivable value type.
template <ArchiveCodingDetail::ArchivableClass T>
    requires(!std::is_base_of_v<ArchivableObject, T>)
struct ArchiveCoding<T> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const T& value) {
        std::uint64_t uid = archiver.beginObject(T::archiveClass());
        value.encodeWithCoder(archiver);
        archiver.endObject();
        return uid;
    }
    static std::optional<T> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                   const ArchiveClassList* classes) {
        auto object = coder.objectAt(reference, classes ? *classes : ArchiveCodingDetail::defaultClasses<T>());
        if (!object) return std::nullopt;
        if (const T* value = std::any_cast<T>(&*object)) return *value;
        coder.failWithType(T::archiveClass().className());
        return std::nullopt;
    }
};

// A reference type, shared within one archive: the same pointer is stored once.
template <ArchiveCodingDetail::ArchivableClass T>
struct ArchiveCoding<std::shared_ptr<T>> {
    static constexpr bool isArchiveCoding = true;
    static std::uint64_t encode(KeyedArchiver& archiver, const std::shared_ptr<T>& value) {
        if (!value) return 0;
        const void* identity = static_cast<const void*>(value.get());
        if (auto uid = archiver.uidOfSharedObject(identity)) return *uid;
        const ArchiveClass* cls;
        if constexpr (std::is_base_of_v<ArchivableObject, T>) cls = &value->classForCoder();
        else cls = &T::archiveClass();
        std::uint64_t uid = archiver.beginObject(*cls);
        if (archiver.beginSharedObject(identity, uid)) {
            value->encodeWithCoder(archiver);
            archiver.endSharedObject(identity);
        }
        archiver.endObject();
        return uid;
    }
    static std::optional<std::shared_ptr<T>> decode(KeyedUnarchiver& coder, const PropertyList& reference,
                                                    const ArchiveClassList* classes) {
        auto object = coder.objectAt(reference, classes ? *classes : ArchiveCodingDetail::defaultClasses<T>());
        if (!object) return std::nullopt;
        if constexpr (std::is_base_of_v<ArchivableObject, T>) {
            if (auto* base = std::any_cast<std::shared_ptr<ArchivableObject>>(&*object)) {
                if (auto typed = std::dynamic_pointer_cast<T>(*base)) return typed;
            }
        }
        if (auto* typed = std::any_cast<std::shared_ptr<T>>(&*object)) {
            if (*typed) return *typed;
        }
        coder.failWithType(T::archiveClass().className());
        return std::nullopt;
    }
};

template <typename T>
const ArchiveClass& ArchiveClass::registerClass(std::string name, std::string superclassName) {
    return registerClass(std::move(name), std::move(superclassName), [](KeyedUnarchiver& coder) -> std::any {
        auto decoded = T::initWithCoder(coder);
        if (!decoded) return {};
        if constexpr (ArchiveCodingDetail::IsSharedPtr<decltype(decoded)>::value) {
            if constexpr (std::is_base_of_v<ArchivableObject, T>)
                return std::shared_ptr<ArchivableObject>(std::move(decoded));
            else
                return std::shared_ptr<T>(std::move(decoded));
        } else {
            return T(std::move(*decoded));
        }
    });
}

}  // namespace Platform
