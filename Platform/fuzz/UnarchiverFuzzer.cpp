// Feeds arbitrary bytes to the keyed unarchiver: the typed, family and plain
// decodes must answer a value or an error, never crash, loop or over-allocate.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/KeyedArchiver.h"
#include "Platform/tests/ArchiveTestClasses.h"

using namespace Platform;
using namespace ArchiveTest;

// Every decode result is thrown away and the answer is 0 for any bytes, so a failing input shows
// itself only by a crash, a hang or too much memory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    (void)Entry::archiveClass();
    std::span<const std::uint8_t> data(bytes, size);

    // These bounds, 65,536 objects and 1,048,576 bytes of data, go to every reader below.
    KeyedUnarchiverLimits limits;
    limits.maxObjects = 1 << 16;
    limits.maxDataSize = 1 << 20;

    (void)KeyedUnarchiver::unarchivedObjectOfClass<Chord>(data, limits);
    (void)KeyedUnarchiver::unarchivedObjectOfClass<std::vector<std::shared_ptr<Entry>>>(data, limits);

    auto coder = KeyedUnarchiver::initForReadingFromData(data, limits);
    // Bytes that are no archive stop here. The later opens use the same bytes and limits, which is
    // why they take value() without a check.
    if (!coder) return 0;
    // One reader going over every key, as a document reader does, stepping over
    // what does not decode.
    auto tolerant = KeyedUnarchiver::initForReadingFromData(data, limits).value();
    for (const auto& key : tolerant.allKeys()) {
        (void)tolerant.decodeAllowingFailure([&] { return tolerant.decodeDoubleForKey(key); });
        (void)tolerant.decodeAllowingFailure(
            [&] { return tolerant.decodeArrayOfObjectsOfClass<std::shared_ptr<Entry>>(key); });
        (void)tolerant.decodeAllowingFailure(
            [&] { return tolerant.decodeObjectOfClass<std::vector<std::pair<std::string, ArchiveOrderedSet<Note>>>>(key); });
    }
    // This reader is shared by all keys without decodeAllowingFailure, so after its first failure
    // the remaining calls run on a reader that already holds an error.
    for (const auto& key : coder->allKeys()) {
        // A new reader for each key keeps a failure under one key from turning the decodes of the
        // next into plain none answers.
        auto typed = KeyedUnarchiver::initForReadingFromData(data, limits).value();
        (void)typed.decodeObjectOfClass<std::map<std::string, ArchiveOrderedSet<std::shared_ptr<Entry>>>>(key);
        auto numbers = KeyedUnarchiver::initForReadingFromData(data, limits).value();
        (void)numbers.decodeInt32ForKey(key);
        (void)numbers.decodeDateForKey(key);
        auto lists = KeyedUnarchiver::initForReadingFromData(data, limits).value();
        (void)lists.decodeArrayOfObjectsOfClass<Note>(key);
        (void)lists.decodeObjectOfClass<std::vector<std::pair<std::string, std::vector<double>>>>(key);
        (void)coder->decodeObjectOfClasses(
            key, {&ArchiveClass::array(), &ArchiveClass::dictionary(), &ArchiveClass::orderedSet(),
                  &ArchiveClass::string(), &ArchiveClass::number(), &ArchiveClass::data(), &ArchiveClass::date(),
                  &Entry::archiveClass(), &Chord::archiveClass(), &Note::archiveClass()});
        (void)coder->decodeBytesForKey(key);
        (void)coder->decodeStringForKey(key);
    }
    return 0;
}
