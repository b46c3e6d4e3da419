/*
 * Checks gzip packing and the chord shape cache, the latter against real files in a temporary
 * folder. The fixture points TESK_RESOURCE_PATH at that folder, and its tests write files there
 * and look shapes up by chord and tuning or by key. Order matters: curated shapes are read when a
 * cache is built, a tuning's file when a lookup misses, so a file has to exist before the step
 * meant to see it. The key of a parsed chord is its root as semitones above C plus the quality, a
 * colon, and the string notes from lowest to highest.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZOLTDataCompression.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    // The braces still pick the iterator-range constructor, because string iterators cannot
    // convert to bytes of an initializer list.
    return {text.begin(), text.end()};
}

ZChord chord(const char* name) {
    // The result is dereferenced unchecked, so pass only names that parse as chords.
    return *ZChord::chordWithString(name);
}

std::vector<std::string> fretTexts(const std::vector<ZOLTChordShape>& shapes) {
    std::vector<std::string> result;
    // The JSON library sorts object keys, so "fret" comes before "indicators" in the text and
    // whole strings can be compared.
    for (const auto& shape : shapes) result.push_back(ZOLTShapeCacheShapeObject(shape).dump());
    return result;
}

// A resource folder of our own, put in place through TESK_RESOURCE_PATH for the
// test's lifetime.
class ShapeCacheResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() / ("zoltguitar-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so leftovers of an aborted run may sit under the same name and
        // must go first.
        fs::remove_all(root_);
        fs::create_directories(root_ / "ZOLTGuitar" / "shapecaches");
        const char* old = std::getenv("TESK_RESOURCE_PATH");
        // The value is copied before setenv runs, since setenv may invalidate the pointer getenv
        // returned.
        if (old) oldPath_ = old;
        ::setenv("TESK_RESOURCE_PATH", root_.c_str(), 1);
    }
    void TearDown() override {
        // An unset variable and one set to an empty string are different states; the optional
        // keeps them apart so that each is restored as it was.
        if (oldPath_)
            ::setenv("TESK_RESOURCE_PATH", oldPath_->c_str(), 1);
        else
            ::unsetenv("TESK_RESOURCE_PATH");
        fs::remove_all(root_);
    }

    void writeFile(const fs::path& relative, const std::vector<std::uint8_t>& bytes) {
        // The stream does not create folders, so the target folder must exist; SetUp makes
        // shapecaches. The bytes are flushed when the stream is destroyed on return, so a lookup
        // right after the call sees the whole file.
        std::ofstream out(root_ / "ZOLTGuitar" / relative, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void writeShapeCache(const std::string& noteString, const json& tuning) {
        // The file name comes from noteString alone, so a test can give the dictionary inside a
        // different asciiNoteString, or none.
        writeFile(fs::path("shapecaches") / (noteString + ".shapecache"), *compressedData(bytesOf(tuning.dump())));
    }

    fs::path root_;
    // Stays empty when the variable was not set before the test.
    std::optional<std::string> oldPath_;
};

// One tuning dictionary with three kinds of entry: a chord with two shapes, a chord with an empty
// list, and a name that does not parse as a chord. Indicators start at the highest string, so
// 0,1,0,2,3,-1 is the open C with the lowest string muted.
const json kStandardFile = {
    {"asciiNoteString", "eadgbe"},
    {"chords",
     {
         {{"name", "C"},
          {"shapes",
           {{{"fret", 0}, {"indicators", {0, 1, 0, 2, 3, -1}}}, {{"fret", 3}, {"indicators", {0, 0, 1, 2, 2, 0}}}}}},
         {{"name", "Am"}, {"shapes", json::array()}},
         {{"name", "not a chord"}, {"shapes", {{{"fret", 5}, {"indicators", {0, 0, 0}}}}}},
     }},
};

}  // namespace

TEST(DataCompression, RoundTripAndEdges) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "chord shape " + std::to_string(i) + "\n";
    const auto packed = compressedData(bytesOf(text));
    ASSERT_TRUE(packed);
    ASSERT_GE(packed->size(), 2u);
    // Every gzip stream starts with the bytes 0x1f 0x8b, which tells it apart from the
    // zlib-wrapped stream used further down.
    EXPECT_EQ((*packed)[0], 0x1f);
    EXPECT_EQ((*packed)[1], 0x8b);
    EXPECT_LT(packed->size(), text.size());
    EXPECT_EQ(decompressedData(*packed), bytesOf(text));

    // Empty input gives an empty vector in both directions, not a failure and not a bare gzip
    // header.
    EXPECT_EQ(compressedData({}), std::vector<std::uint8_t>());
    EXPECT_EQ(decompressedData({}), std::vector<std::uint8_t>());
    EXPECT_FALSE(decompressedData(bytesOf("this is not a compressed stream")));
    // A lone first header byte is an incomplete stream and has to fail, unlike empty input.
    EXPECT_FALSE(decompressedData(std::vector<std::uint8_t>{0x1f}));
    // A stream cut short never reaches its end.
    EXPECT_FALSE(decompressedData(std::span(*packed).first(packed->size() / 2)));

    // A zlib-wrapped stream is read as well.
    std::vector<std::uint8_t> zlibStream(compressBound(text.size()));
    // compress2 takes the buffer's capacity in length and leaves the number of bytes written
    // there, so the vector is cut to it afterwards.
    uLongf length = zlibStream.size();
    ASSERT_EQ(compress2(zlibStream.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9), Z_OK);
    zlibStream.resize(length);
    EXPECT_EQ(decompressedData(zlibStream), bytesOf(text));
}

TEST(DataCompression, RefusesStreamsThatInflatePastTheLimit) {
    const std::vector<std::uint8_t> zeros(1000, 0);
    const auto packed = *compressedData(zeros);
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail at 999.
    EXPECT_EQ(decompressedData(packed, 1000), zeros);
    EXPECT_FALSE(decompressedData(packed, 999));

    // A small file that would fill 64 MiB and one byte more.
    const std::vector<std::uint8_t> bomb(kZOLTMaximumDecompressedSize + 1, 0);
    const auto packedBomb = *compressedData(bomb);
    // Deflate shrinks data at most about 1032 to 1, so this many zeros need roughly 65 KB, well
    // under the bound.
    EXPECT_LT(packedBomb.size(), 100u * 1024);
    EXPECT_FALSE(decompressedData(packedBomb));
}

TEST(ChordShapeCache, KeysAndTheirElements) {
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    EXPECT_EQ(ZOLTChordShapeCache::keyForChord(chord("C"), tuning), "0:eadgbe");
    EXPECT_EQ(ZOLTChordShapeCache::keyForChord(chord("Am"), tuning), "9m:eadgbe");
    // C# is root 1 and the bass note E is 4, both counted in semitones from C, hence 1m7/4.
    EXPECT_EQ(ZOLTChordShapeCache::keyForChord(chord("C#m7/E"), tuning), "1m7/4:eadgbe");
    const auto elements = ZOLTChordShapeCache::elementsFromKey("1m7/4:eadgbe");
    EXPECT_EQ(elements.name, "1m7/4");
    EXPECT_EQ(elements.asciiNoteString, "eadgbe");
}

TEST_F(ShapeCacheResources, ReadsATuningFileOnTheFirstMiss) {
    writeShapeCache("eadgbe", kStandardFile);
    ZOLTChordShapeCache cache;
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();

    const auto c = cache.shapesForChord(chord("C"), tuning);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 2u);
    EXPECT_EQ(fretTexts(*c), (std::vector<std::string>{R"({"fret":0,"indicators":[0,1,0,2,3,-1]})",
                                                       R"({"fret":3,"indicators":[0,0,1,2,2,0]})"}));
    // Shapes from a tuning file stay unscored, while the same open C gets 9 when the last test
    // reads an array with scoring on.
    EXPECT_EQ((*c)[0].badness(), 0u);
    EXPECT_EQ((*c)[1].badness(), 0u);

    // An empty list is an entry; a name that is no chord is its own key.
    const auto am = cache.shapesForChord(chord("Am"), tuning);
    ASSERT_TRUE(am);
    EXPECT_TRUE(am->empty());
    EXPECT_TRUE(cache.shapesForKey("not a chord:eadgbe"));
    // G is not in the file, so there is no value at all, whereas Am gave a value holding an empty
    // list.
    EXPECT_FALSE(cache.shapesForChord(chord("G"), tuning));

    // Shapes added later with a positive badness come after the file's.
    auto scored = ZOLTChordShape::shapeForFretNumberString("8,10,10,9,8,8");
    // Fret strings run from the lowest string up, so x,3,2,0,1,0 is the file's first shape,
    // 0,1,0,2,3,-1, reversed. It is dropped as a duplicate, and two shapes plus two added make
    // three.
    cache.addShapes({scored, ZOLTChordShape::shapeForFretNumberString("x,3,2,0,1,0")}, chord("C"), tuning);
    const auto merged = cache.shapesForChord(chord("C"), tuning);
    ASSERT_EQ(merged->size(), 3u);
    EXPECT_EQ(merged->back(), scored);
}

TEST_F(ShapeCacheResources, MissingKeysRereadTheFile) {
    ZOLTChordShapeCache cache;
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    // This miss must not be remembered, or the file written next would go unnoticed by the same
    // cache.
    EXPECT_FALSE(cache.shapesForChord(chord("C"), tuning));
    writeShapeCache("eadgbe", kStandardFile);
    EXPECT_TRUE(cache.shapesForChord(chord("C"), tuning));
}

TEST_F(ShapeCacheResources, DamagedFilesAddNothing) {
    writeFile("shapecaches/eadgbe.shapecache", bytesOf("plain text, not gzip"));
    // This one unpacks and parses, but its top level is an array where a dictionary is expected.
    writeShapeCache("dadgad", json::parse("[]"));
    writeFile("shapecaches/dgdgbd.shapecache", *compressedData(bytesOf("{ not json")));
    // Wrong types everywhere, and a fret list too long for any instrument.
    const json odd = {
        {"asciiNoteString", 7},
        {"chords",
         {{{"name", 12}, {"shapes", {{{"fret", "x"}, {"indicators", "none"}}, 5}}},
          {{"name", "D"}, {"shapes", {{{"fret", 2}, {"indicators", std::vector<int>(300, 1)}}}}}}},
    };
    writeShapeCache("dadgbe", odd);

    ZOLTChordShapeCache cache;
    EXPECT_FALSE(cache.shapesForKey("0:eadgbe"));
    EXPECT_FALSE(cache.shapesForKey("0:dadgad"));
    EXPECT_FALSE(cache.shapesForKey("0:dgdgbd"));
    // The part after the colon selects the file, so a key with path steps in it must come back
    // empty as well.
    EXPECT_FALSE(cache.shapesForKey("0:../../etc"));
    // The odd file still gives what it can: a shape of zero values under ":".
    EXPECT_FALSE(cache.shapesForKey("2:dadgbe"));
    const auto d = cache.shapesForKey("2:");
    ASSERT_TRUE(d);
    // The shape with 300 indicators is dropped, but its chord keeps an entry with an empty list.
    EXPECT_TRUE(d->empty());
    const auto zero = cache.shapesForKey(":");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->size(), 1u);
}

TEST_F(ShapeCacheResources, NumbersTooLargeForAnIntegerReadAsZero) {
    // Reals are cut to integers; those beyond any integer read as 0, as other
    // values that are no usable number do.
    const json file = {
        {"asciiNoteString", "eadgbe"},
        {"chords", {{{"name", "C"}, {"shapes", {{{"fret", 1e30}, {"indicators", {-1e300, 2.9, 1e19, -1.0}}}}}}}},
    };
    writeShapeCache("eadgbe", file);
    ZOLTChordShapeCache cache;
    const auto shapes = cache.shapesForKey("0:eadgbe");
    ASSERT_TRUE(shapes);
    ASSERT_EQ(shapes->size(), 1u);
    EXPECT_EQ(shapes->front().serializationDictionary().fret, 0);
    // 2.9 is cut to 2 and -1.0 becomes -1, while 1e19 lies above the largest signed 64-bit value,
    // about 9.22e18, and gives 0.
    EXPECT_EQ(shapes->front().serializationDictionary().indicators, (std::vector<std::int8_t>{0, 2, 0, -1}));
}

TEST_F(ShapeCacheResources, CuratedShapesAreReadWhenTheCacheIsMade) {
    const json curated = json::array({kStandardFile});
    writeFile("curatedshapes.json", bytesOf(curated.dump()));
    ZOLTChordShapeCache cache;
    // No tuning file exists in this test, so both shapes can only come from the curated list.
    EXPECT_EQ(cache.shapesForKey("0:eadgbe")->size(), 2u);

    writeFile("curatedshapes.json", bytesOf("[{"));
    // Unreadable curated JSON must leave a working cache without entries. A new object is needed
    // because the first one has already read its copy.
    ZOLTChordShapeCache broken;
    EXPECT_FALSE(broken.shapesForKey("0:eadgbe"));
}

TEST_F(ShapeCacheResources, AddingAndClearing) {
    ZOLTChordShapeCache cache;
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    cache.addShapes({}, chord("C"), tuning);
    // Adding an empty list creates no entry, unlike an empty list read from a tuning file.
    EXPECT_FALSE(cache.shapesForChord(chord("C"), tuning));

    const auto shape = ZOLTChordShape::shapeForFretNumberString("x,3,2,0,1,0");
    cache.addShapes({shape, shape}, chord("C"), tuning);
    EXPECT_EQ(cache.shapesForChord(chord("C"), tuning)->size(), 1u);
    // Enharmonic spellings share a key.
    cache.addShapes({shape}, chord("Db"), tuning);
    // Db and C# both have root 1, so the second name finds the shape added under the first.
    EXPECT_EQ(cache.shapesForChord(chord("C#"), tuning)->size(), 1u);
    cache.clearCache();
    // With no file in the folder, the miss after clearing has nothing to refill the entry from.
    EXPECT_FALSE(cache.shapesForChord(chord("C"), tuning));
}

TEST_F(ShapeCacheResources, SerializationArrayReadsBackIntoAnotherCache) {
    ZOLTChordShapeCache cache;
    const auto standard = ZStringedInstrumentTuning::stringedInstrumentTuning();
    const std::vector<ZOLTChordShape> shapes = {ZOLTChordShape::shapeForFretNumberString("x,3,2,0,1,0"),
                                                ZOLTChordShape::shapeForFretNumberString("8,10,10,9,8,8")};
    cache.addShapes(shapes, chord("C"), standard);
    cache.addShapes({ZOLTChordShape::shapeForFretNumberString("x,0,2,2,1,0")}, chord("Am/G"), standard);
    std::vector<ZPitch> dropD;
    // Pitches go from the highest string down; the last is 38 where standard tuning has 40, two
    // semitones lower.
    for (std::uint8_t midi : {64, 59, 55, 50, 45, 38}) dropD.emplace_back(midi);
    const ZStringedInstrumentTuning dropDTuning(dropD, 22, 0, "Drop D", "DADGBE", std::nullopt);
    cache.addShapes({ZOLTChordShape::shapeForFretNumberString("0,0,0,2,3,2")}, chord("D"), dropDTuning);

    const auto array = cache.serializationArray();
    // The array holds one dictionary per tuning, not per chord: C and Am/G share the standard one,
    // and D has its own.
    ASSERT_EQ(array.size(), 2u);
    ZOLTChordShapeCache copy;
    copy.clearCache();
    copy.addShapesFromJSONDataArray(array, true);
    EXPECT_EQ(copy.entries(), cache.entries());
    // Scores were computed on the way in.
    EXPECT_EQ(copy.shapesForChord(chord("C"), standard)->front().badness(), 9u);
}
