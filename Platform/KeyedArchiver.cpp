/*
 * Writes and reads object graphs as binary property lists in the NSKeyedArchiver layout: a flat
 * "$objects" array whose entries refer to one another by index (UID), and a "$top" dictionary with
 * the root keys. The archiver gathers values in the innermost open object and turns everything
 * into bytes once, at the end. The unarchiver checks the header first, then follows references on
 * demand, testing classes against the caller's list and counting depth and work. Both keep the
 * first error they meet, and a process-wide registry ties class names to superclasses and
 * decoders.
 */
#include "Platform/KeyedArchiver.h"

#include <mutex>
#include <unordered_map>

#include "Platform/Assert.h"
#include "Platform/Log.h"

namespace Platform {

namespace {

// Both constants are written by encodedData and demanded by initForReadingFromData, so changing
// either makes archives written before unreadable.
constexpr std::int64_t ArchiveVersion = 100000;
constexpr const char* ArchiverName = "NSKeyedArchiver";
// Keyed archives are shallow ($top or $objects, an object, a list of UIDs); a
// deeper property list is not one.
constexpr std::size_t MaxPropertyListDepth = 32;
// A class chain longer than this is a registration loop.
constexpr int MaxClassChain = 64;

const char* const ReadFailure = "The data couldn't be read because it isn't in the correct format.";

// The outer error carries the general description, the nested one the detail for diagnosis. Both
// have the same domain and code, so code that tests for a kind of error, as dropRecoverableError
// does, need not look inside.
Error archiveError(KeyedArchiveErrorCode code, std::string detail) {
    return Error(PropertyListErrorDomain, std::int64_t(code), ReadFailure, {},
                 std::make_shared<Error>(PropertyListErrorDomain, std::int64_t(code), std::move(detail)));
}

// Keys of our own that begin with "$" are escaped with another "$", so that
// they never clash with "$class".
std::string escapedKey(std::string_view key) {
    // "$class" becomes "$$class", while "name" and the empty key stay as they are. allKeys takes
    // the extra "$" off again, so the two must change together.
    std::string escaped;
    if (!key.empty() && key.front() == '$') escaped += '$';
    escaped += key;
    return escaped;
}

// Holds one ArchiveClass per name and never removes or replaces one, so references and pointers
// handed out stay valid and classes can be compared by address. The mutex guards the map, since
// classes may be registered and looked up from different threads.
class ClassRegistry {
public:
    static ClassRegistry& shared() {
        static ClassRegistry* registry = new ClassRegistry();  // never destroyed: classes outlive everything
        return *registry;
    }

    const ArchiveClass& add(std::string name, std::string superclassName, ArchiveClass::Decoder decoder) {
        std::lock_guard lock(mutex_);
        // The first registration wins: the caller gets the class already there, and the superclass
        // and decoder it passed are dropped. Replacing the entry would leave dangling the pointers
        // handed out earlier.
        if (auto it = classes_.find(name); it != classes_.end()) {
            logger().error("class {} registered twice", name);
            return *it->second;
        }
        // The name is copied here because it is moved into the map as the key two steps later.
        auto cls = std::make_unique<ArchiveClass>(name, std::move(superclassName), std::move(decoder));
        const ArchiveClass& result = *cls;
        classes_.emplace(std::move(name), std::move(cls));
        return result;
    }

    const ArchiveClass* find(std::string_view name) const {
        std::lock_guard lock(mutex_);
        // The map compares with std::less<>, so a string_view is looked up without building a
        // string.
        auto it = classes_.find(name);
        return it == classes_.end() ? nullptr : it->second.get();
    }

    static const Logger& logger() {
        static Logger log("com.quorvane.Platform", "KeyedArchive");
        return log;
    }

private:
    // The built-in classes have no decoder: their values are read by plainObjectAt and the typed
    // readers. They are registered so that they have a class chain to write and can be matched
    // against the allowed lists.
    ClassRegistry() {
        const std::pair<const char*, const char*> foundation[] = {
            {"NSObject", ""},
            {"NSString", "NSObject"},
            {"NSMutableString", "NSString"},
            {"NSValue", "NSObject"},
            {"NSNumber", "NSValue"},
            {"NSData", "NSObject"},
            {"NSMutableData", "NSData"},
            {"NSDate", "NSObject"},
            {"NSArray", "NSObject"},
            {"NSMutableArray", "NSArray"},
            {"NSDictionary", "NSObject"},
            {"NSMutableDictionary", "NSDictionary"},
            {"NSOrderedSet", "NSObject"},
            {"NSMutableOrderedSet", "NSOrderedSet"},
        };
        // A superclass is stored by name and looked up when asked for, so the order of the table
        // does not matter. No lock is needed, as nobody else can reach the registry before its
        // constructor returns.
        for (auto [name, superclass] : foundation)
            classes_.emplace(name, std::make_unique<ArchiveClass>(name, superclass, nullptr));
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<ArchiveClass>, std::less<>> classes_;
};

// For names in the built-in table; another name trips the assertion. The accessors below keep the
// result in a static, so the registry is locked and searched once per class and the same address
// comes back on each call, which elementsAt relies on.
const ArchiveClass& foundationClass(const char* name) {
    const ArchiveClass* cls = ClassRegistry::shared().find(name);
    PLATFORM_ASSERT(cls != nullptr);
    return *cls;
}

}  // namespace

// ---- ArchiveClass ----

const ArchiveClass* ArchiveClass::superclass() const {
    // None for a root class, and also for a superclass that is not registered. Since the lookup
    // happens at each call, a class may be registered before its superclass.
    if (superclassName_.empty()) return nullptr;
    return ClassRegistry::shared().find(superclassName_);
}

std::vector<std::string> ArchiveClass::classChain() const {
    // The class itself comes first and the root last: NSMutableString gives NSMutableString,
    // NSString, NSObject. The first pass always adds a name, so back() below has something to look
    // at.
    std::vector<std::string> chain;
    const ArchiveClass* cls = this;
    for (int i = 0; cls && i < MaxClassChain; ++i, cls = cls->superclass()) chain.push_back(cls->className());
    // A chain that breaks off at an unregistered superclass, or is cut at MaxClassChain, is still
    // closed with the root class.
    if (chain.back() != "NSObject") chain.push_back("NSObject");
    return chain;
}

// A class counts as a subclass of itself, so allowing NSArray admits both NSArray and
// NSMutableArray. The comparison is by address, and the step limit ends the walk when classes name
// each other as superclass.
bool ArchiveClass::isSubclassOfClass(const ArchiveClass& other) const {
    const ArchiveClass* cls = this;
    for (int i = 0; cls && i < MaxClassChain; ++i, cls = cls->superclass())
        if (cls == &other) return true;
    return false;
}

std::any ArchiveClass::decode(KeyedUnarchiver& coder) const {
    // The empty value tells objectAt that nothing was decoded.
    if (!decoder_) return {};
    return decoder_(coder);
}

const ArchiveClass& ArchiveClass::registerClass(std::string name, std::string superclassName, Decoder decoder) {
    return ClassRegistry::shared().add(std::move(name), std::move(superclassName), std::move(decoder));
}

const ArchiveClass* ArchiveClass::classNamed(std::string_view name) { return ClassRegistry::shared().find(name); }

const ArchiveClass& ArchiveClass::object() {
    static const ArchiveClass& cls = foundationClass("NSObject");
    return cls;
}
const ArchiveClass& ArchiveClass::string() {
    static const ArchiveClass& cls = foundationClass("NSString");
    return cls;
}
const ArchiveClass& ArchiveClass::number() {
    static const ArchiveClass& cls = foundationClass("NSNumber");
    return cls;
}
const ArchiveClass& ArchiveClass::data() {
    static const ArchiveClass& cls = foundationClass("NSData");
    return cls;
}
const ArchiveClass& ArchiveClass::date() {
    static const ArchiveClass& cls = foundationClass("NSDate");
    return cls;
}
const ArchiveClass& ArchiveClass::array() {
    static const ArchiveClass& cls = foundationClass("NSArray");
    return cls;
}
const ArchiveClass& ArchiveClass::dictionary() {
    static const ArchiveClass& cls = foundationClass("NSDictionary");
    return cls;
}
const ArchiveClass& ArchiveClass::orderedSet() {
    static const ArchiveClass& cls = foundationClass("NSOrderedSet");
    return cls;
}

// ---- KeyedArchiver ----

struct KeyedArchiver::Impl {
    // An object between beginObject and endObject. Its values are collected here, while the slot
    // at uid in "$objects" holds a placeholder.
    struct OpenObject {
        std::uint64_t uid;
        const ArchiveClass* cls;
        PropertyList::Dictionary values;
    };
    // An object that may be referred to more than once. While finished is false its contents are
    // still being encoded, so meeting it again means that it contains itself.
    struct Shared {
        std::uint64_t uid;
        bool finished;
    };

    // Slot 0 is taken by "$null", so a reference with UID 0 means no object, and real objects
    // start at 1.
    PropertyList::Array objects{PropertyList("$null")};
    PropertyList::Dictionary top;
    // Innermost object last; objects must be ended in the reverse order of their beginning.
    std::vector<OpenObject> open;
    std::unordered_map<std::string, std::uint64_t> strings;
    // One class description per class and archive, shared by all the objects of that class.
    std::unordered_map<const ArchiveClass*, std::uint64_t> classes;
    std::unordered_map<const void*, Shared> shared;
    std::optional<Error> error;
    bool finished = false;

    // With no object open, values go to "$top", which is how root keys are written. The reference
    // points into the vector of open objects, so do not hold it across beginObject or endObject.
    PropertyList::Dictionary& current() { return open.empty() ? top : open.back().values; }

    // The description is written when the first object of the class ends; later objects get the
    // same UID.
    std::uint64_t classUID(const ArchiveClass& cls) {
        if (auto it = classes.find(&cls); it != classes.end()) return it->second;
        PropertyList::Array chain;
        for (auto& name : cls.classChain()) chain.emplace_back(std::move(name));
        PropertyList::Dictionary description{{"$classname", PropertyList(cls.className())},
                                             {"$classes", PropertyList(std::move(chain))}};
        // The size before appending is the index the description is about to take.
        std::uint64_t uid = objects.size();
        objects.emplace_back(std::move(description));
        classes.emplace(&cls, uid);
        return uid;
    }
};

KeyedArchiver::KeyedArchiver() : impl_(std::make_unique<Impl>()) {}
KeyedArchiver::~KeyedArchiver() = default;
KeyedArchiver::KeyedArchiver(KeyedArchiver&&) noexcept = default;
KeyedArchiver& KeyedArchiver::operator=(KeyedArchiver&&) noexcept = default;

void KeyedArchiver::setValue(std::string_view key, PropertyList value) {
    PLATFORM_ASSERT(!impl_->finished);
    // A key encoded twice in the same object keeps the last value.
    impl_->current().insert_or_assign(escapedKey(key), std::move(value));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) { setValue(key, PropertyList(value)); }
void KeyedArchiver::encodeInt32(std::int32_t value, std::string_view key) { setValue(key, PropertyList(std::int64_t(value))); }
void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) { setValue(key, PropertyList(value)); }
void KeyedArchiver::encodeUInt64(std::uint64_t value, std::string_view key) { setValue(key, PropertyList(value)); }
// Every float fits a double exactly, so widening loses nothing.
void KeyedArchiver::encodeFloat(float value, std::string_view key) { setValue(key, PropertyList(double(value))); }
void KeyedArchiver::encodeDouble(double value, std::string_view key) { setValue(key, PropertyList(value)); }

// Puts the bytes straight into the current object, whereas encodeData gives them a slot of their
// own and stores a reference. bytesAt reads both forms.
void KeyedArchiver::encodeBytes(std::span<const std::uint8_t> bytes, std::string_view key) {
    setValue(key, PropertyList(PropertyList::Data(bytes.begin(), bytes.end())));
}

void KeyedArchiver::encodeString(std::string_view value, std::string_view key) {
    setValue(key, PropertyList::UID{appendPlainObject(PropertyList(value))});
}

void KeyedArchiver::encodeData(std::span<const std::uint8_t> bytes, std::string_view key) {
    setValue(key, PropertyList::UID{appendPlainObject(PropertyList(PropertyList::Data(bytes.begin(), bytes.end())))});
}

void KeyedArchiver::encodeDate(ArchiveDate value, std::string_view key) { encodeObject(value, key); }

// Appends a value that needs no class description and returns its UID. Equal strings share one
// slot; data is appended again each time.
std::uint64_t KeyedArchiver::appendPlainObject(PropertyList value) {
    PLATFORM_ASSERT(!impl_->finished);
    if (const std::string* text = value.stringValue()) {
        // The current size is the slot a new string will take. With 5 objects so far, the first
        // "a" is noted as 5 and appended there, and the next "a" returns 5 without appending. The
        // text "$null" is not in this map at the start, so as a value it gets its own slot and is
        // not mistaken for the null in slot 0.
        auto [it, inserted] = impl_->strings.try_emplace(*text, impl_->objects.size());
        if (!inserted) return it->second;
    }
    impl_->objects.push_back(std::move(value));
    return impl_->objects.size() - 1;
}

// Opens an object and returns the UID to refer to it by. Values set from now on belong to it until
// the matching endObject, and the class must stay alive until then because its address is kept.
std::uint64_t KeyedArchiver::beginObject(const ArchiveClass& archiveClass) {
    PLATFORM_ASSERT(!impl_->finished);
    std::uint64_t uid = impl_->objects.size();
    impl_->objects.emplace_back();  // filled in by endObject, so that a parent comes before its children
    impl_->open.push_back({uid, &archiveClass, {}});
    return uid;
}

void KeyedArchiver::endObject() {
    PLATFORM_ASSERT(!impl_->open.empty());
    // The object is taken off the stack first, so that whatever is encoded next goes to its
    // parent.
    Impl::OpenObject object = std::move(impl_->open.back());
    impl_->open.pop_back();
    // Set directly, without escaping, so it cannot collide with a key of the caller's, which would
    // be stored as "$$class". classUID may append to the objects and move them in memory, which is
    // why the slot is addressed by index afterwards. An object in slot 1 with one new string in
    // slot 2 finds its new class description in slot 3.
    object.values.insert_or_assign("$class", PropertyList::UID{impl_->classUID(*object.cls)});
    impl_->objects[object.uid] = PropertyList(std::move(object.values));
}

// Index 3 gives "NS.object.3". elementsAt builds its keys with the same function when it reads a
// set stored this way.
std::string KeyedArchiver::orderedSetElementKey(std::size_t index) { return "NS.object." + std::to_string(index); }

// No value means the object has not been met and has yet to be encoded; otherwise the UID lets the
// caller refer to the copy already written. Objects are told apart by address, so they must stay
// alive while the archiver is in use.
std::optional<std::uint64_t> KeyedArchiver::uidOfSharedObject(const void* object) {
    auto it = impl_->shared.find(object);
    if (it == impl_->shared.end()) return std::nullopt;
    if (!it->second.finished) {
        // An object graph with a cycle cannot be decoded into values; refuse to write it.
        failWithError(
            Error(PropertyListErrorDomain, std::int64_t(KeyedArchiveErrorCode::Cycle),
                  "The data couldn't be written because an object contains itself."));
        // A null reference lets the encoding run on to its end; encodedData then returns the error
        // instead of the archive.
        return 0;
    }
    return it->second.uid;
}

// False when the object was begun before, in which case the UID noted first stays.
bool KeyedArchiver::beginSharedObject(const void* object, std::uint64_t uid) {
    return impl_->shared.try_emplace(object, Impl::Shared{uid, false}).second;
}

// To be called with the address given to beginSharedObject, once the contents are complete. From
// then on, meeting the object again is sharing and no longer a cycle.
void KeyedArchiver::endSharedObject(const void* object) { impl_->shared[object].finished = true; }

void KeyedArchiver::failWithError(Error error) {
    // The first error is kept, since later ones tend to follow from it.
    if (!impl_->error) impl_->error = std::move(error);
}

const std::optional<Error>& KeyedArchiver::error() const { return impl_->error; }

// Can be called once, with no object left open: the collected values are moved out, and the
// assertions on finished refuse further encoding. An error recorded at any point while encoding is
// returned here.
Result<std::vector<std::uint8_t>> KeyedArchiver::encodedData() {
    PLATFORM_ASSERT(impl_->open.empty());
    PLATFORM_ASSERT(!impl_->finished);
    impl_->finished = true;
    if (impl_->error) return *impl_->error;
    PropertyList::Dictionary archive{
        {"$archiver", PropertyList(ArchiverName)},
        {"$version", PropertyList(ArchiveVersion)},
        {"$top", PropertyList(std::move(impl_->top))},
        {"$objects", PropertyList(std::move(impl_->objects))},
    };
    return PropertyList(std::move(archive)).dataWithFormat(PropertyListFormat::Binary);
}

// ---- KeyedUnarchiver ----

struct KeyedUnarchiver::Impl {
    // Owns the whole property list. The two pointers below, the dictionaries in current and the
    // elements handed out by elementsAt and entriesAt all point into it, so it must not change
    // after setup.
    PropertyList root;
    const PropertyList::Array* objects = nullptr;
    const PropertyList::Dictionary* top = nullptr;
    KeyedUnarchiverLimits limits;
    // The objects whose decoders are running, innermost last; key lookups go to the last one, or
    // to "$top" when there is none.
    std::vector<const PropertyList::Dictionary*> current;
    // One flag per entry of "$objects", set while a Scope is inside it.
    std::vector<bool> inProgress;
    std::size_t depth = 0;
    // Counts down with each object entered and is never refilled, unlike depth, which falls again
    // on leaving.
    std::size_t decodesLeft = 0;
    // Results of objectAt by UID, so that an object referred to from several places is decoded
    // once.
    std::unordered_map<std::uint64_t, std::any> decoded;
    std::optional<Error> error;
    // The key looked up last, kept for error messages.
    std::string lastKey;

    const PropertyList::Dictionary& currentObject() const { return current.empty() ? *top : *current.back(); }
};

KeyedUnarchiver::KeyedUnarchiver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyedUnarchiver::~KeyedUnarchiver() = default;
KeyedUnarchiver::KeyedUnarchiver(KeyedUnarchiver&&) noexcept = default;
KeyedUnarchiver& KeyedUnarchiver::operator=(KeyedUnarchiver&&) noexcept = default;

Result<KeyedUnarchiver> KeyedUnarchiver::initForReadingFromData(std::span<const std::uint8_t> data,
                                                                const KeyedUnarchiverLimits& limits) {
    // Size and signature are checked before parsing, so that unsuitable data is refused without
    // building any objects.
    if (data.size() > limits.maxDataSize) return archiveError(KeyedArchiveErrorCode::LimitExceeded, "archive too large");
    if (data.size() < 8 || std::string_view(reinterpret_cast<const char*>(data.data()), 6) != "bplist")
        return archiveError(KeyedArchiveErrorCode::NotAnArchive, "not a binary property list");
    PropertyListReadLimits plistLimits;
    plistLimits.maxDataSize = limits.maxDataSize;
    plistLimits.maxObjects = limits.maxObjects;
    plistLimits.maxDepth = MaxPropertyListDepth;
    auto plist = PropertyList::propertyListWithData(data, plistLimits);
    if (!plist) return plist.error();

    auto impl = std::make_unique<Impl>();
    impl->root = std::move(*plist);
    impl->limits = limits;
    const PropertyList* archiver = impl->root.find("$archiver");
    const PropertyList* version = impl->root.find("$version");
    const PropertyList* top = impl->root.find("$top");
    const PropertyList* objects = impl->root.find("$objects");
    if (!archiver || !archiver->isString() || *archiver->stringValue() != ArchiverName)
        return archiveError(KeyedArchiveErrorCode::NotAnArchive, "no \"$archiver\"");
    if (!version || version->int64Value() != ArchiveVersion)
        return archiveError(KeyedArchiveErrorCode::NotAnArchive, "unknown \"$version\"");
    if (!top || !top->isDictionary()) return archiveError(KeyedArchiveErrorCode::NotAnArchive, "no \"$top\"");
    if (!objects || !objects->isArray() || objects->arrayValue()->empty())
        return archiveError(KeyedArchiveErrorCode::NotAnArchive, "no \"$objects\"");
    // Taken after the list was moved into the Impl, because they point into its root. The Impl is
    // on the heap and stays put when the unarchiver itself is moved.
    impl->top = top->dictionaryValue();
    impl->objects = objects->arrayValue();
    impl->inProgress.assign(impl->objects->size(), false);
    std::size_t count = impl->objects->size();
    // The total number of object entries allowed: 10 objects with 4 decodes each give 10 * 4 +
    // 1024 = 1064. A limit of 0 counts as 1, which also keeps the division valid. When the product
    // would overflow, the largest size_t is used instead.
    impl->decodesLeft = count > (std::size_t(-1) - 1024) / std::max<std::size_t>(limits.maxDecodesPerObject, 1)
                            ? std::size_t(-1)
                            : count * std::max<std::size_t>(limits.maxDecodesPerObject, 1) + 1024;
    return KeyedUnarchiver(std::move(impl));
}

Error KeyedUnarchiver::missingRootError() {
    return archiveError(KeyedArchiveErrorCode::Missing, "the root object is missing or could not be decoded");
}

void KeyedUnarchiver::failWithError(Error error) {
    if (!impl_->error) impl_->error = std::move(error);
}

// Lets a caller carry on after a value it can do without. The decoders return nothing while an
// error is set, so without this one bad optional value would end the whole decode.
void KeyedUnarchiver::dropRecoverableError() {
    // A limit stays: the archive is beyond what we read at all.
    if (!impl_->error) return;
    if (impl_->error->domain == PropertyListErrorDomain &&
        impl_->error->code == std::int64_t(KeyedArchiveErrorCode::LimitExceeded))
        return;
    impl_->error.reset();
}

const std::optional<Error>& KeyedUnarchiver::error() const { return impl_->error; }

// Elements of arrays and dictionaries have no key of their own, so the message names the key
// looked up last.
void KeyedUnarchiver::failWithType(std::string_view what) {
    failWithError(archiveError(KeyedArchiveErrorCode::WrongType,
                               "unexpected value under \"" + impl_->lastKey + "\": expected " + std::string(what)));
}

// Returns the raw value, which may be a reference still to be resolved. None means that the key is
// absent; a key that holds a null reference is found, so containsValueForKey is true for it.
const PropertyList* KeyedUnarchiver::valueForKey(std::string_view key) const {
    impl_->lastKey = key;
    const auto& object = impl_->currentObject();
    auto it = object.find(escapedKey(key));
    return it == object.end() ? nullptr : &it->second;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return valueForKey(key) != nullptr; }

std::vector<std::string> KeyedUnarchiver::allKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : impl_->currentObject()) {
        if (key == "$class") continue;
        // Undoes escapedKey: "$$class" comes back as "$class", while the archive's own "$class"
        // was skipped above.
        keys.push_back(key.starts_with("$$") ? key.substr(1) : key);
    }
    return keys;
}

// A value stored inline is returned as it is. None without an error stands for null, none with an
// error for an index beyond the objects. One reference is followed and no more, so references that
// point at each other cannot trap it.
const PropertyList* KeyedUnarchiver::resolve(const PropertyList& reference) {
    auto uid = reference.uidValue();
    if (!uid) return &reference;
    if (uid->value == 0) return nullptr;  // "$null"
    if (uid->value >= impl_->objects->size()) {
        failWithError(archiveError(KeyedArchiveErrorCode::NotAnArchive, "object reference out of range"));
        return nullptr;
    }
    return &(*impl_->objects)[uid->value];
}

// Finds the registered class of an archived object and accepts it when it is, or descends from,
// one of the allowed classes. The superclass list written in the archive is not consulted; the
// registry alone decides, so an unregistered name is refused whatever ancestors the archive
// claims. An empty list allows nothing, and null entries are skipped.
const ArchiveClass* KeyedUnarchiver::allowedClassOf(const PropertyList& object, const ArchiveClassList& allowed) {
    const PropertyList* classReference = object.find("$class");
    const PropertyList* description = classReference && classReference->isUID() ? resolve(*classReference) : nullptr;
    const PropertyList* name = description ? description->find("$classname") : nullptr;
    if (!name || !name->isString()) {
        if (!error()) failWithError(archiveError(KeyedArchiveErrorCode::NotAnArchive, "an object without a class"));
        return nullptr;
    }
    const ArchiveClass* cls = ArchiveClass::classNamed(*name->stringValue());
    if (!cls) {
        failWithError(archiveError(KeyedArchiveErrorCode::DisallowedClass, "unknown class \"" + *name->stringValue() + "\""));
        return nullptr;
    }
    for (const ArchiveClass* candidate : allowed)
        if (candidate && cls->isSubclassOfClass(*candidate)) return cls;
    failWithError(archiveError(KeyedArchiveErrorCode::DisallowedClass,
                               "class \"" + cls->className() + "\" not allowed under \"" + impl_->lastKey + "\""));
    return nullptr;
}

// Here and in the readers below, none without a new error means null and none with one means a
// value of the wrong kind. Booleans pass as numbers, and the value keeps its stored type.
std::optional<PropertyList> KeyedUnarchiver::numberAt(const PropertyList& reference) {
    const PropertyList* value = resolve(reference);
    if (!value) return std::nullopt;
    if (value->isInteger() || value->isReal() || value->isBoolean()) return *value;
    failWithType("a number");
    return std::nullopt;
}

// Text comes either as a plain string or as an object of a string class that holds it under
// "NS.string". An object of such a class without that key is a type error.
std::optional<std::string> KeyedUnarchiver::stringAt(const PropertyList& reference) {
    const PropertyList* value = resolve(reference);
    if (!value) return std::nullopt;
    if (const std::string* text = value->stringValue()) return *text;
    if (value->isDictionary()) {
        if (!allowedClassOf(*value, {&ArchiveClass::string()})) return std::nullopt;
        if (const PropertyList* text = value->find("NS.string"); text && text->isString()) return *text->stringValue();
    }
    failWithType("a string");
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> KeyedUnarchiver::bytesAt(const PropertyList& reference) {
    const PropertyList* value = resolve(reference);
    if (!value) return std::nullopt;
    // Also matches data stored inline, because resolve hands back a value that is not a reference.
    if (const auto* data = value->dataValue()) return *data;
    if (value->isDictionary()) {
        if (!allowedClassOf(*value, {&ArchiveClass::data()})) return std::nullopt;
        if (const PropertyList* data = value->find("NS.data"); data && data->isData()) return *data->dataValue();
    }
    failWithType("data");
    return std::nullopt;
}

std::optional<ArchiveDate> KeyedUnarchiver::dateAt(const PropertyList& reference) {
    const PropertyList* value = resolve(reference);
    if (!value) return std::nullopt;
    if (auto date = value->dateValue()) return date;
    if (value->isDictionary()) {
        if (!allowedClassOf(*value, {&ArchiveClass::date()})) return std::nullopt;
        const PropertyList* time = value->find("NS.time");
        std::optional<double> seconds = time ? time->realValue() : std::nullopt;
        // A time in whole seconds may be stored as an integer, which is taken when there is no
        // real value.
        if (!seconds && time && time->int64Value()) seconds = double(*time->int64Value());
        // Times that are not finite, or 1e12 seconds (about 31,700 years) or more from the
        // reference date, are refused before the conversion and end as a type error.
        if (seconds && std::isfinite(*seconds) && std::fabs(*seconds) < 1e12)
            return PropertyList::dateWithTimeIntervalSinceReferenceDate(*seconds);
    }
    failWithType("a date");
    return std::nullopt;
}

// uid_ is set by a successful enter alone, so a scope that was refused or never entered has
// nothing to undo.
KeyedUnarchiver::Scope::~Scope() {
    if (!uid_) return;
    coder_.impl_->inProgress[*uid_] = false;
    --coder_.impl_->depth;
}

// Marks an object as being decoded until the scope ends; enter a scope once at most. All the tests
// come before the first change, so a refusal leaves the counters as they were.
bool KeyedUnarchiver::Scope::enter(std::uint64_t uid) {
    auto& impl = *coder_.impl_;
    if (uid >= impl.objects->size()) {
        coder_.failWithError(archiveError(KeyedArchiveErrorCode::NotAnArchive, "object reference out of range"));
        return false;
    }
    // Just the objects on the current path are marked, so the same object may appear twice side by
    // side, but not inside itself.
    if (impl.inProgress[uid]) {
        coder_.failWithError(archiveError(KeyedArchiveErrorCode::Cycle, "an object contains itself"));
        return false;
    }
    if (impl.depth >= impl.limits.maxDepth) {
        coder_.failWithError(archiveError(KeyedArchiveErrorCode::LimitExceeded, "objects nested too deeply"));
        return false;
    }
    // Depth alone does not bound the work: 30 arrays that each list the next one twice would mean
    // about 2^30 visits. The budget ends such an archive early.
    if (impl.decodesLeft == 0) {
        coder_.failWithError(archiveError(KeyedArchiveErrorCode::LimitExceeded, "too many object decodes"));
        return false;
    }
    --impl.decodesLeft;
    impl.inProgress[uid] = true;
    ++impl.depth;
    uid_ = uid;
    return true;
}

namespace {
// The UID of an object reference: none for "$null"; an inline value is not an object.
std::optional<std::uint64_t> objectUID(const PropertyList& reference) {
    auto uid = reference.uidValue();
    if (!uid) return std::nullopt;
    return uid->value;
}
}  // namespace

// Returns the elements of an array or ordered set as pointers into the property list, not yet
// decoded. The caller supplies the scope and must keep it until the elements are decoded; if it
// ended here, a container that holds itself would go unnoticed. A null reference gives none
// without an error.
std::optional<std::vector<const PropertyList*>> KeyedUnarchiver::elementsAt(const PropertyList& reference,
                                                                           const ArchiveClass& containerClass,
                                                                           Scope& scope) {
    auto uid = objectUID(reference);
    if (!uid) {
        failWithType("a " + containerClass.className());
        return std::nullopt;
    }
    if (*uid == 0 || !scope.enter(*uid)) return std::nullopt;
    const PropertyList& object = (*impl_->objects)[*uid];
    if (!object.isDictionary()) {
        failWithType("a " + containerClass.className());
        return std::nullopt;
    }
    if (!allowedClassOf(object, {&containerClass})) return std::nullopt;
    const PropertyList* list = object.find("NS.objects");
    std::vector<const PropertyList*> elements;
    // Comparing addresses works because the accessor always returns the same registered class.
    // Reading stops at the first index that is missing: keys for 0, 1 and 3 give two elements, and
    // no keys at all give an empty set.
    if (!list && &containerClass == &ArchiveClass::orderedSet()) {
        // Indexed keys: as many as the object holds, so bounded by its size.
        for (std::size_t i = 0;; ++i) {
            const PropertyList* element = object.find(KeyedArchiver::orderedSetElementKey(i));
            if (!element) break;
            elements.push_back(element);
        }
        return elements;
    }
    if (!list || !list->isArray()) {
        failWithType("a " + containerClass.className());
        return std::nullopt;
    }
    elements.reserve(list->arrayValue()->size());
    for (const auto& element : *list->arrayValue()) elements.push_back(&element);
    return elements;
}

// As elementsAt, with the scope held by the caller for the same reason, but for the two parallel
// lists of a dictionary.
std::optional<std::vector<std::pair<const PropertyList*, const PropertyList*>>> KeyedUnarchiver::entriesAt(
    const PropertyList& reference, Scope& scope) {
    auto uid = objectUID(reference);
    if (!uid) {
        failWithType("a dictionary");
        return std::nullopt;
    }
    if (*uid == 0 || !scope.enter(*uid)) return std::nullopt;
    const PropertyList& object = (*impl_->objects)[*uid];
    if (!object.isDictionary()) {
        failWithType("a dictionary");
        return std::nullopt;
    }
    if (!allowedClassOf(object, {&ArchiveClass::dictionary()})) return std::nullopt;
    const PropertyList* keys = object.find("NS.keys");
    const PropertyList* values = object.find("NS.objects");
    // Keys and values are paired by position, so lists of different lengths are refused; the loop
    // below would otherwise index past the end of the shorter one.
    if (!keys || !values || !keys->isArray() || !values->isArray() ||
        keys->arrayValue()->size() != values->arrayValue()->size()) {
        failWithType("a dictionary");
        return std::nullopt;
    }
    std::vector<std::pair<const PropertyList*, const PropertyList*>> entries;
    entries.reserve(keys->arrayValue()->size());
    for (std::size_t i = 0; i < keys->arrayValue()->size(); ++i)
        entries.emplace_back(&(*keys->arrayValue())[i], &(*values->arrayValue())[i]);
    return entries;
}

// Decodes an object through the decoder its class was registered with. None without an error
// stands for a null reference.
std::optional<std::any> KeyedUnarchiver::objectAt(const PropertyList& reference, const ArchiveClassList& allowed) {
    auto uid = objectUID(reference);
    if (!uid) {
        failWithType("an object");
        return std::nullopt;
    }
    if (*uid == 0) return std::nullopt;
    Scope scope(*this);
    if (!scope.enter(*uid)) return std::nullopt;
    const PropertyList& object = (*impl_->objects)[*uid];
    if (!object.isDictionary()) {
        failWithType("an object");
        return std::nullopt;
    }
    // The class is checked before the cache is asked, so an object decoded under one key is still
    // refused under another that does not allow its class.
    const ArchiveClass* cls = allowedClassOf(object, allowed);
    if (!cls) return std::nullopt;
    // The std::any is copied, so a shared_ptr inside it leads every referrer to the same object. A
    // hit still uses up one decode, as the scope was entered above.
    if (auto it = impl_->decoded.find(*uid); it != impl_->decoded.end()) return it->second;
    if (!cls->canDecode()) {
        failWithType("an archivable object, not " + cls->className());
        return std::nullopt;
    }
    // While the decoder runs, its key lookups are answered from this object. The entry must come
    // off again afterwards, or the parent would go on reading its child's keys.
    impl_->current.push_back(object.dictionaryValue());
    std::any value = cls->decode(*this);
    impl_->current.pop_back();
    // A value produced while an error is set may be incomplete, so it is neither returned nor
    // cached.
    if (error() || !value.has_value()) return std::nullopt;
    impl_->decoded.emplace(*uid, value);
    return value;
}

// Decodes a value by what it turns out to be: numbers, text, data and dates to plain C++ values,
// containers by calling itself for their contents, and anything else through objectAt. The allowed
// list applies at each level, so an array of strings needs both the array and the string class in
// it. The scopes of the containers bound the recursion.
std::optional<std::any> KeyedUnarchiver::plainObjectAt(const PropertyList& reference, const ArchiveClassList& allowed) {
    // Plain values carry no "$class", so the class they stand for is tested against the list
    // instead.
    auto permits = [&](const ArchiveClass& cls) {
        for (const ArchiveClass* candidate : allowed)
            if (candidate && cls.isSubclassOfClass(*candidate)) return true;
        failWithError(archiveError(KeyedArchiveErrorCode::DisallowedClass,
                                   "class \"" + cls.className() + "\" not allowed under \"" + impl_->lastKey + "\""));
        return false;
    };
    const PropertyList* value = resolve(reference);
    if (!value) return std::nullopt;
    switch (value->type()) {
    case PropertyList::Type::Integer:
        if (!permits(ArchiveClass::number())) return std::nullopt;
        // Integers without an int64 value come out as uint64, so a caller that casts the std::any
        // has to expect both types.
        if (auto i = value->int64Value()) return std::any(*i);
        return std::any(*value->uint64Value());
    case PropertyList::Type::Real:
        if (!permits(ArchiveClass::number())) return std::nullopt;
        return std::any(*value->realValue());
    case PropertyList::Type::Boolean:
        if (!permits(ArchiveClass::number())) return std::nullopt;
        return std::any(*value->boolValue());
    case PropertyList::Type::String:
        if (!permits(ArchiveClass::string())) return std::nullopt;
        return std::any(*value->stringValue());
    case PropertyList::Type::Data:
        if (!permits(ArchiveClass::data())) return std::nullopt;
        return std::any(*value->dataValue());
    case PropertyList::Type::Date:
        if (!permits(ArchiveClass::date())) return std::nullopt;
        return std::any(*value->dateValue());
    case PropertyList::Type::Dictionary:
        break;
    default:
        failWithType("an object");
        return std::nullopt;
    }
    // Tests the class the object really has; the typed readers called below then test just for
    // their own family.
    const ArchiveClass* cls = allowedClassOf(*value, allowed);
    if (!cls) return std::nullopt;
    if (cls->isSubclassOfClass(ArchiveClass::string())) {
        if (auto text = stringAt(reference)) return std::any(std::move(*text));
        return std::nullopt;
    }
    if (cls->isSubclassOfClass(ArchiveClass::data())) {
        if (auto bytes = bytesAt(reference)) return std::any(std::move(*bytes));
        return std::nullopt;
    }
    if (cls->isSubclassOfClass(ArchiveClass::date())) {
        if (auto date = dateAt(reference)) return std::any(*date);
        return std::nullopt;
    }
    bool isArray = cls->isSubclassOfClass(ArchiveClass::array());
    bool isOrderedSet = cls->isSubclassOfClass(ArchiveClass::orderedSet());
    if (isArray || isOrderedSet) {
        // Declared here so that the container stays marked as in progress while the loop decodes
        // its elements.
        Scope scope(*this);
        auto elements = elementsAt(reference, isArray ? ArchiveClass::array() : ArchiveClass::orderedSet(), scope);
        if (!elements) return std::nullopt;
        std::vector<std::any> result;
        result.reserve(elements->size());
        for (const PropertyList* element : *elements) {
            auto decoded = plainObjectAt(*element, allowed);
            if (!decoded) {
                // A null element decodes to none without an error, and this turns it into one.
                // When the element did report an error, that one is kept.
                failWithType("an element that decodes");
                return std::nullopt;
            }
            result.push_back(std::move(*decoded));
        }
        if (isOrderedSet) return std::any(ArchiveOrderedSet<std::any>{std::move(result)});
        return std::any(std::move(result));
    }
    if (cls->isSubclassOfClass(ArchiveClass::dictionary())) {
        Scope scope(*this);
        auto entries = entriesAt(reference, scope);
        if (!entries) return std::nullopt;
        // Pairs in the order of the archive; a key that occurs twice is kept twice.
        std::vector<std::pair<std::string, std::any>> result;
        result.reserve(entries->size());
        for (const auto& [keyReference, valueReference] : *entries) {
            // Keys must be strings, whether or not the string class is in the allowed list, which
            // covers the values. When the key fails, the value is not decoded at all.
            auto key = stringAt(*keyReference);
            auto decoded = key ? plainObjectAt(*valueReference, allowed) : std::nullopt;
            if (!decoded) {
                failWithType("a dictionary entry that decodes");
                return std::nullopt;
            }
            result.emplace_back(std::move(*key), std::move(*decoded));
        }
        return std::any(std::move(result));
    }
    // A class outside the built-in families goes to its own decoder. No scope is open for the
    // object at this point, so objectAt can enter it without seeing a cycle.
    return objectAt(reference, allowed);
}

std::optional<bool> KeyedUnarchiver::decodeBoolForKey(std::string_view key) { return decodeObjectOfClass<bool>(key); }
std::optional<std::int32_t> KeyedUnarchiver::decodeInt32ForKey(std::string_view key) {
    return decodeObjectOfClass<std::int32_t>(key);
}
std::optional<std::int64_t> KeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
    return decodeObjectOfClass<std::int64_t>(key);
}
std::optional<std::uint64_t> KeyedUnarchiver::decodeUInt64ForKey(std::string_view key) {
    return decodeObjectOfClass<std::uint64_t>(key);
}
std::optional<float> KeyedUnarchiver::decodeFloatForKey(std::string_view key) { return decodeObjectOfClass<float>(key); }
std::optional<double> KeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
    return decodeObjectOfClass<double>(key);
}

std::optional<std::vector<std::uint8_t>> KeyedUnarchiver::decodeBytesForKey(std::string_view key) {
    const PropertyList* value = valueForKey(key);
    // Once an error is set nothing more is decoded, so a caller may read several keys in a row and
    // test error() once at the end.
    if (!value || error()) return std::nullopt;
    return bytesAt(*value);
}

std::optional<std::string> KeyedUnarchiver::decodeStringForKey(std::string_view key) {
    return decodeObjectOfClass<std::string>(key);
}

std::optional<ArchiveDate> KeyedUnarchiver::decodeDateForKey(std::string_view key) {
    return decodeObjectOfClass<ArchiveDate>(key);
}

// An absent key and a null value both give none without an error; use containsValueForKey to tell
// them apart.
std::optional<std::any> KeyedUnarchiver::decodeObjectOfClasses(std::string_view key, const ArchiveClassList& classes) {
    const PropertyList* value = valueForKey(key);
    if (!value || error()) return std::nullopt;
    return plainObjectAt(*value, classes);
}

std::optional<std::vector<std::any>> KeyedUnarchiver::decodeArrayOfObjectsOfClasses(std::string_view key,
                                                                                   const ArchiveClassList& classes) {
    // The array class is added for the outer list, but the same list is used for the elements, so
    // arrays inside the array are accepted too.
    ArchiveClassList withArray = classes;
    withArray.push_back(&ArchiveClass::array());
    auto object = decodeObjectOfClasses(key, withArray);
    if (!object) return std::nullopt;
    // The pointer form of any_cast gives null instead of throwing. A lone string under the key,
    // with strings among the classes, decodes well but is no list and ends as the type error
    // below.
    if (auto* list = std::any_cast<std::vector<std::any>>(&*object)) return std::move(*list);
    failWithType("an array");
    return std::nullopt;
}

}  // namespace Platform
