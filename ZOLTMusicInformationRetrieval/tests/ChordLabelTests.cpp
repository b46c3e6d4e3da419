// Chord labels, vocabularies, timed label lines and interval edits; the numbered
// labelings and the label texts, which mir_eval reads as we mean them.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/ChordLabels/ChordLabel.h"

using namespace ZOLTMIR;
using P = PitchClass;
using I = Interval;
using Q = ChordQuality;

namespace {

ChordLabel chordLabel(PitchClass root, ChordQuality quality, Interval inversion = I::perfectUnison) {
    return ChordLabel::chord(Chord(root, quality, inversion));
}

// Lists the marked entries in rising order. The comparison with 1.0f is exact, so an entry with
// any other value is not listed.
std::vector<int> ones(const std::array<float, 24>& chroma) {
    std::vector<int> positions;
    for (std::size_t i = 0; i < chroma.size(); ++i)
        if (chroma[i] == 1.0f) positions.push_back(int(i));
    return positions;
}

// Runs a shell command and returns what it prints, with error output merged in. Failures come back
// as text too, so a caller that compares the whole string sees the reason in the test message.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot run " + command;
    // fgets takes at most 511 characters at a time; a longer line arrives in pieces, which the
    // appending joins again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // Closing waits for the command to end, so it has to follow the reading. The status is the raw
    // one from pclose, which need not equal the exit code.
    const int status = ::pclose(pipe);
    return status == 0 ? output : output + "\nexit status " + std::to_string(status);
}

}  // namespace

TEST(ChordLabel, RootsBassesChromaAndDescriptions) {
    // The inversion is an interval above the root: a minor third over A gives C as the bass. The
    // description leaves the bass out.
    const ChordLabel aMinorOverC = chordLabel(P::a, Q::minor, I::minorThird);
    EXPECT_EQ(*aMinorOverC.root(), P::a);
    EXPECT_EQ(*aMinorOverC.bass(), P::c);
    EXPECT_EQ(aMinorOverC.description(), "Am");

    // An unknown label may carry a chord, but its root, bass and chroma are withheld as if there
    // were none. The chord still counts in comparisons, as the equality checks below show.
    const ChordLabel unknownWithChord = ChordLabel::unknown(Chord(P::c, Q::major, I::perfectUnison));
    EXPECT_FALSE(unknownWithChord.root());
    EXPECT_FALSE(unknownWithChord.bass());
    EXPECT_TRUE(ones(unknownWithChord.extendedChroma()).empty());
    EXPECT_EQ(unknownWithChord.description(), "X");
    EXPECT_EQ(ChordLabel::noChord().description(), "N");
    EXPECT_TRUE(ones(ChordLabel::noChord().extendedChroma()).empty());

    EXPECT_EQ(ones(chordLabel(P::c, Q::major).extendedChroma()), (std::vector<int>{0, 4, 7}));
    // The ninth is marked at 14, in the second octave, and not at 2. The 24 entries thus keep a
    // ninth apart from a second.
    EXPECT_EQ(ones(chordLabel(P::c, Q::add9).extendedChroma()), (std::vector<int>{0, 4, 7, 14}));
    // The bass is marked like any tone; enharmonic spellings share entries.
    EXPECT_EQ(ones(ChordLabel::chord(Chord(P::c, Q::major, I::majorSecond)).extendedChroma()),
              (std::vector<int>{0, 2, 4, 7}));
    EXPECT_EQ(ones(chordLabel(P::df, Q::dominant7).extendedChroma()), ones(chordLabel(P::cs, Q::dominant7).extendedChroma()));

    // Equality: case and chord; an unknown label with or without a chord.
    EXPECT_EQ(ChordLabel::unknown(), ChordLabel::unknown());
    EXPECT_NE(ChordLabel::unknown(), unknownWithChord);
    EXPECT_EQ(unknownWithChord, ChordLabel::unknown(Chord(P::c, Q::major, I::perfectUnison)));
    // Labels compare by spelling, so C# and Db major differ here although enharmonic chords have
    // equal chroma. Code that wants them to be one chord has to go through a labeling's index.
    EXPECT_NE(chordLabel(P::cs, Q::major), chordLabel(P::df, Q::major));
    EXPECT_NE(ChordLabel::noChord(), ChordLabel::unknown());
}

TEST(ChordVocabulary, SortedListsAndQualityMatching) {
    // Reduces a vocabulary to its qualities in stored order, so that the lists below can be
    // compared directly.
    const auto order = [](const ChordVocabulary& vocabulary) {
        std::vector<Q::Case> qualities;
        for (const auto& pair : vocabulary.supportedQualityIntervals()) qualities.push_back(pair.quality.quality());
        return qualities;
    };
    // Triads come before four-note chords, and within each group the semitones decide: sus2 (0, 2,
    // 7) precedes diminished (0, 3, 6), then minor (0, 3, 7). This is not the order of label
    // indices, where the labeling of this vocabulary puts minor first.
    EXPECT_EQ(order(ChordVocabulary::vesko()),
              (std::vector<Q::Case>{Q::sus2, Q::diminished, Q::minor, Q::major, Q::augmented, Q::sus4, Q::diminished7,
                                    Q::halfDiminished7, Q::minor6, Q::minor7, Q::minorMajor7, Q::major6, Q::dominant7,
                                    Q::major7}));
    EXPECT_EQ(order(ChordVocabulary::moderate()),
              (std::vector<Q::Case>{Q::sus2, Q::minor, Q::major, Q::sus4, Q::minor7, Q::dominant7, Q::major7}));

    struct Case {
        std::vector<Interval> intervals;
        std::optional<Q::Case> vesko;
        std::optional<Q::Case> moderate;
    };
    // The expected quality is the most detailed one contained in the intervals, so a dominant
    // ninth matches dominant7. Intervals that hold both a major and a sus4 triad match nothing,
    // nor does a bare fifth. Diminished and augmented chords match only in the larger vocabulary.
    const Case cases[] = {
        {{I::perfectUnison, I::majorThird, I::perfectFifth, I::minorSeventh, I::majorNinth}, Q::dominant7, Q::dominant7},
        {{I::perfectUnison, I::majorThird, I::perfectFifth}, Q::major, Q::major},
        {{I::perfectUnison, I::majorThird, I::perfectFourth, I::perfectFifth}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
        {{I::perfectUnison, I::perfectFifth}, std::nullopt, std::nullopt},
        {{I::perfectUnison, I::minorThird, I::diminishedFifth, I::diminishedSeventh}, Q::diminished7, std::nullopt},
        {{I::perfectUnison, I::majorThird, I::augmentedFifth}, Q::augmented, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto vesko = ChordVocabulary::vesko().qualityMatching(c.intervals);
        const auto moderate = ChordVocabulary::moderate().qualityMatching(c.intervals);
        EXPECT_EQ(vesko ? std::optional(vesko->quality()) : std::nullopt, c.vesko);
        EXPECT_EQ(moderate ? std::optional(moderate->quality()) : std::nullopt, c.moderate);
    }
}

TEST(Region, LabLines) {
    struct Case {
        const char* line;
        bool parses;
        double start, end;
        const char* label;
    };
    // One whitespace character separates the fields, and it may be a tab or a Unicode space. Two
    // in a row, a leading space or a fourth field reject the line. Numbers may be hexadecimal, so
    // 0x1p1 is 2, but a decimal comma or trailing letters fail. A final newline is kept as part of
    // the label.
    const Case cases[] = {
        {"0.000 2.612 N", true, 0.0, 2.612, "N"},
        {"1.5\t3.25\tC:min/b3", true, 1.5, 3.25, "C:min/b3"},
        {"0x1p1 1e1 A", true, 2.0, 10.0, "A"},
        {"1,5 2 C", false, 0, 0, ""},
        {" 0 1 C", false, 0, 0, ""},
        {"0 1 C extra", false, 0, 0, ""},
        {"start 1 C", false, 0, 0, ""},
        {"0  1 C", false, 0, 0, ""},
        {"0 1", false, 0, 0, ""},
        {"0 1 G\n", true, 0, 1, "G\n"},
        {"0\u00A01\u2003D", true, 0, 1, "D"},
        {"0 1.5x E", false, 0, 0, ""},
        {"0 1 ", true, 0, 1, ""},
    };
    for (const Case& c : cases) {
        const auto region = Region::fromString(c.line);
        // The assertion ends the test on a mismatch, so the region is not read when it is absent.
        // For rejected lines the expected numbers and label are fillers that nothing compares.
        ASSERT_EQ(region.has_value(), c.parses) << c.line;
        if (!region) continue;
        EXPECT_EQ(region->start, c.start) << c.line;
        EXPECT_EQ(region->end, c.end) << c.line;
        EXPECT_EQ(region->label, c.label) << c.line;
    }
}

TEST(IntervalChange, InsertingAndRemovingIntervals) {
    const Chord cMajor(P::c, Q::major, I::perfectUnison);
    EXPECT_EQ(applying(cMajor, {IntervalChange::remove(I::perfectFifth)}).intervals(),
              (std::vector<Interval>{I::perfectUnison, I::majorThird}));
    // A chord built by edits equals one built from a quality when the intervals agree, so the
    // description finds the name C7 as well.
    const Chord seventh = applying(cMajor, {IntervalChange::insert(I::minorSeventh)});
    EXPECT_EQ(seventh, Chord(P::c, Q::dominant7, I::perfectUnison));
    EXPECT_EQ(seventh.description(), "C7");
    // Removing the unison or the inversion interval does not last; changes apply in order.
    const Chord inverted(P::c, Q::major, I::majorThird);
    EXPECT_EQ(applying(inverted, {IntervalChange::remove(I::perfectUnison), IntervalChange::remove(I::majorThird)}),
              inverted);
    // Inserting first and removing second gives the plain triad back; the opposite order would
    // leave the sixth in the chord.
    EXPECT_EQ(applying(cMajor, {IntervalChange::insert(I::majorSixth), IntervalChange::remove(I::majorSixth)}), cMajor);
    // The fifth is in the list of removals but is also the inversion interval, so it stays; the
    // third has no such hold and is gone.
    EXPECT_EQ(makeChord(P::d, {IntervalChange::remove(I::majorThird), IntervalChange::remove(I::perfectFifth)},
                        I::perfectFifth)
                  .intervals(),
              (std::vector<Interval>{I::perfectUnison, I::perfectFifth}));
    // The minor third is both inserted and removed in this list, yet the expected A minor has it.
    // The outcome differs from that of the sixth in `applying` above, so the two functions are not
    // interchangeable for such lists.
    EXPECT_EQ(makeChord(P::a, {IntervalChange::insert(I::minorThird), IntervalChange::remove(I::minorThird),
                               IntervalChange::insert(I::perfectFifth)},
                        I::perfectUnison),
              Chord(P::a, Q::minor, I::perfectUnison));
}

TEST(QualityChordLabeling, IndicesOfTheThreeLabelings) {
    // Index 0 is no chord, the last index is unknown, and between them each quality has twelve
    // roots. The label count is therefore 12 * qualities + 2: 14 qualities give 170 and 7 give 86.
    const QualityChordLabeling vesko(ChordVocabulary::vesko(), "Vesko");
    EXPECT_EQ(vesko.labelCount(), 170);
    EXPECT_EQ(QualityChordLabeling::moderateVocabularyLabeling().labelCount(), 86);
    EXPECT_EQ(QualityChordLabeling::expandedVocabularyLabeling().labelCount(), 134);
    EXPECT_EQ(QualityChordLabeling::moderateVocabularyLabeling().cacheFileExtension(), "cModPlusUnknown");

    struct Case {
        std::int64_t index;
        ChordLabel label;
    };
    // A chord's index is 12 * quality + root + 1, so 168 = 12 * 13 + 11 + 1 is B in the last
    // quality. Indices outside the range, such as 170 and -1, read as unknown instead of failing.
    const Case cases[] = {
        {0, ChordLabel::noChord()},
        {1, chordLabel(P::c, Q::minor)},
        {2, chordLabel(P::cs, Q::minor)},
        {13, chordLabel(P::c, Q::major)},
        {14, chordLabel(P::cs, Q::major)},
        {168, chordLabel(P::b, Q::sus4)},
        {169, ChordLabel::unknown()},
        {170, ChordLabel::unknown()},
        {-1, ChordLabel::unknown()},
    };
    for (const Case& c : cases) EXPECT_EQ(vesko.label(c.index), c.label) << c.index;
    // The quality order belongs to the labeling: here major comes first, while in the one above
    // index 1 is C minor. An index has no meaning without its labeling.
    EXPECT_EQ(QualityChordLabeling::moderateVocabularyLabeling().label(1), chordLabel(P::c, Q::major));
    EXPECT_EQ(QualityChordLabeling::moderateVocabularyLabeling().label(13), chordLabel(P::c, Q::minor));

    EXPECT_FALSE(vesko.rootIndex(0));
    EXPECT_FALSE(vesko.rootIndex(169));
    // Taking away 1 for the no-chord label leaves 24, which is quality 2 and root 0.
    EXPECT_EQ(*vesko.rootIndex(25), 0);
    // A missing quality is -1 and not an empty optional, unlike the root index above, so callers
    // must check for it before using the value as an index.
    for (std::int64_t index : {0, -5, 169}) EXPECT_EQ(vesko.qualityIndex(index), -1);
    EXPECT_EQ(vesko.qualityIndex(25), 2);

    // With no qualities just the two special labels remain, and unknown moves to index 1. Its
    // index is the label count minus 1 and not a fixed number.
    const QualityChordLabeling empty(std::vector<ChordQuality>{}, "");
    EXPECT_EQ(empty.labelCount(), 2);
    EXPECT_EQ(empty.label(0), ChordLabel::noChord());
    EXPECT_EQ(empty.label(1), ChordLabel::unknown());
    EXPECT_EQ(empty.adjustedLabel(chordLabel(P::c, Q::major)), ChordLabel::unknown());
    EXPECT_EQ(empty.labelIndex(chordLabel(P::c, Q::major)), 1);
}

TEST(QualityChordLabeling, AnnotatedChordsGetTheirMostDetailedQuality) {
    const QualityChordLabeling vesko(ChordVocabulary::vesko(), "Vesko");
    const auto& moderate = QualityChordLabeling::moderateVocabularyLabeling();
    EXPECT_EQ(vesko.labelIndex(ChordLabel::noChord()), 0);
    EXPECT_EQ(vesko.labelIndex(ChordLabel::unknown()), 169);
    EXPECT_EQ(vesko.labelIndex(chordLabel(P::e, Q::minor7)), 12 * 6 + 4 + 1);
    EXPECT_EQ(vesko.labelIndex(chordLabel(P::df, Q::major)), vesko.labelIndex(chordLabel(P::cs, Q::major)));
    // A dominant ninth is counted under dominant7, quality 9 here: 108 + 7 + 1 = 116 for G. The
    // next check shows that an inversion does not change the index.
    EXPECT_EQ(vesko.labelIndex(chordLabel(P::g, Q::dominant9)), 12 * 9 + 7 + 1);
    EXPECT_EQ(vesko.labelIndex(chordLabel(P::c, Q::major, I::majorThird)), 13);
    // The moderate labeling has no augmented quality, so the chord goes to unknown, index 85, and
    // is not forced into the major one.
    EXPECT_EQ(moderate.labelIndex(chordLabel(P::c, Q::augmented)), 85);
    EXPECT_EQ(moderate.adjustedLabel(chordLabel(P::c, Q::augmented)), ChordLabel::unknown());
    // A power chord holds no quality of either labeling.
    EXPECT_EQ(vesko.labelIndex(chordLabel(P::c, Q::power)), 169);

    // Vetting answers the chord first vetted under a root's sound and intervals.
    QualityChordLabeling fresh(ChordVocabulary::vesko(), "Vesko");
    // This call has to come first, because it fills the memo with the Db spelling that the C# call
    // after it must then return. It needs a labeling that has not yet vetted either spelling.
    EXPECT_EQ(fresh.adjustedLabel(chordLabel(P::df, Q::major)), chordLabel(P::df, Q::major));
    EXPECT_EQ(fresh.adjustedLabel(chordLabel(P::cs, Q::major)), chordLabel(P::df, Q::major));
    // Copies carry the memo; the memo is safe to fill from several threads.
    const QualityChordLabeling copy = fresh;
    EXPECT_EQ(copy.adjustedLabel(chordLabel(P::cs, Q::major)), chordLabel(P::df, Q::major));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread visits all twelve roots from a different start, so the threads look up and
        // fill the same entries at overlapping times. The memo is shared by reference, while t is
        // copied because the loop goes on changing it.
        threads.emplace_back([&fresh, t] {
            for (int r = 0; r < 12; ++r)
                fresh.labelIndex(ChordLabel::chord(Chord(*PitchClass::fromValue((r + t) % 12, false),
                                                         ChordQuality::dominant7, Interval::perfectUnison)));
        });
    }
    // All threads must have ended before the memo is read below and before `fresh` goes out of
    // scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(fresh.labelIndex(chordLabel(P::d, Q::dominant7)), 12 * 9 + 2 + 1);
}

TEST(QualityChordLabeling, LabelTexts) {
    const auto& vesko = ChordVocabulary::vesko();
    // `bass` is a pitch class from 0 to 11, not an interval. The vocabulary is held by pointer, so
    // it has to outlive the cases; withPower is a local declared before them for that reason.
    struct Case {
        ChordLabel label;
        std::optional<std::int64_t> bass;
        const ChordVocabulary* vocabulary;
        const char* text;
    };
    const ChordVocabulary withPower({Q::power, Q::major});
    // The degree after the slash follows the spelling: 0 under A minor is b3, but 3 under C minor
    // is #2. A bass of 3 under D gives no degree at all and the text stays "D". A bass equal to
    // the root is still written, as /1. The chord's own inversion is not printed; the bass
    // argument decides.
    const Case cases[] = {
        {ChordLabel::noChord(), 4, &vesko, "N"},
        {ChordLabel::unknown(), std::nullopt, &vesko, "X"},
        {chordLabel(P::c, Q::major), std::nullopt, &vesko, "C"},
        {chordLabel(P::cs, Q::minor), std::nullopt, &vesko, "C#:min"},
        {chordLabel(P::as, Q::halfDiminished7), std::nullopt, &vesko, "A#:hdim7"},
        {chordLabel(P::c, Q::power), std::nullopt, &withPower, "C:<unknown>"},
        {chordLabel(P::c, Q::augmented), std::nullopt, &ChordVocabulary::moderate(), "C"},
        {chordLabel(P::c, Q::major), 4, &vesko, "C/3"},
        {chordLabel(P::c, Q::major), 7, &vesko, "C/5"},
        {chordLabel(P::a, Q::minor), 0, &vesko, "A:min/b3"},
        {chordLabel(P::c, Q::minor), 3, &vesko, "C:min/#2"},
        {chordLabel(P::c, Q::dominant7), 10, &vesko, "C:7/#6"},
        {chordLabel(P::d, Q::major), 3, &vesko, "D"},
        {chordLabel(P::c, Q::major), 0, &vesko, "C/1"},
        {chordLabel(P::bf, Q::major), 3, &vesko, "Bb/4"},
        {chordLabel(P::bf, Q::major), 2, &vesko, "Bb/3"},
        {chordLabel(P::c, Q::major, I::majorThird), std::nullopt, &vesko, "C"},
    };
    for (const Case& c : cases) EXPECT_EQ(makeLabel(c.label, *c.vocabulary, c.bass), c.text);
    EXPECT_EQ(chordlabString(P::cff), "Cbb");
    EXPECT_EQ(chordlabString(P::fss), "F##");
    EXPECT_EQ(*labString(I::augmentedEleventh), "#11");
    // Some intervals and qualities have no text in this notation and give an empty optional, so a
    // caller must check before reading it.
    EXPECT_FALSE(labString(I::diminishedSeventh));
    EXPECT_FALSE(labShorthandString(Q::add9));
    EXPECT_EQ(*labShorthandString(Q::major), "");
}

TEST(QualityChordLabeling, CountsConfusionsOfAnnotatedChords) {
    const auto& labeling = QualityChordLabeling::moderateVocabularyLabeling();
    ConfusionMatrix<QualityChordLabeling> confusion(labeling);
    EXPECT_EQ(confusion.labelCount(), 86);
    // The chord given first is the first index of count: C major is 1 and A minor is 1 + 12 + 9 =
    // 22. In the second note the add9 chord falls under C major, so it lands on the diagonal at
    // (1, 1).
    confusion.noteLabelIndex(labeling.labelIndex(chordLabel(P::c, Q::major)),
                             labeling.labelIndex(chordLabel(P::a, Q::minor)));
    confusion.noteLabelIndex(labeling.labelIndex(chordLabel(P::c, Q::add9)), labeling.labelIndex(chordLabel(P::c, Q::major)));
    EXPECT_EQ(confusion.count(1, 1 + 12 + 9), 1);
    EXPECT_EQ(confusion.count(1, 1), 1);
}

TEST(QualityChordLabeling, ZChordsOfLabels) {
    const QualityChordLabeling vesko(ChordVocabulary::vesko(), "Vesko");
    // Index 14 is quality 1 on root 1, C# major. The second argument is a bass pitch class,
    // written after the slash when present: 3 under C minor becomes d#.
    EXPECT_EQ(vesko.zChord(14, std::nullopt)->stringValue(), "c#");
    EXPECT_EQ(vesko.zChord(1, 3)->stringValue(), "cm/d#");
    EXPECT_EQ(vesko.zChord(12 * 8 + 1, std::nullopt)->chordIntervals().mID, 14u);
    // The labels without a root, 0 and the last one, give no chord.
    EXPECT_FALSE(vesko.zChord(0, std::nullopt));
    EXPECT_FALSE(vesko.zChord(169, std::nullopt));
}

// Every text the three labelings print, with every bass, means in mir_eval what we mean:
// the same root, the same tones and the same bass.
TEST(QualityChordLabeling, MirEvalReadsEveryLabelText) {
    // Pairs a labeling with the vocabulary used to print its labels. For the expanded labeling the
    // vocabulary is built from its own qualities, so each label's quality can be found in it.
    struct Set {
        const QualityChordLabeling* labeling;
        ChordVocabulary vocabulary;
    };
    const QualityChordLabeling vesko(ChordVocabulary::vesko(), "Vesko");
    const auto& expanded = QualityChordLabeling::expandedVocabularyLabeling();
    const Set sets[] = {
        {&vesko, ChordVocabulary::vesko()},
        {&QualityChordLabeling::moderateVocabularyLabeling(), ChordVocabulary::moderate()},
        {&expanded, ChordVocabulary(expanded.labelQualities())},
    };
    const std::filesystem::path folder = std::filesystem::path(TESK_TEST_OUTPUT_DIR) / "chord-labels";
    std::filesystem::create_directories(folder);
    const std::filesystem::path listing = folder / "labels.tsv";
    std::ofstream out(listing);
    std::set<std::string> written;
    for (const Set& set : sets) {
        for (std::int64_t index = 0; index < set.labeling->labelCount(); ++index) {
            const ChordLabel label = set.labeling->label(index);
            // The value -1 stands for no bass, so each label is printed thirteen times: once plain
            // and once for each pitch class.
            for (std::int64_t bass = -1; bass < 12; ++bass) {
                const auto inversion = bass < 0 ? std::nullopt : std::optional(bass);
                const std::string text = makeLabel(label, set.vocabulary, inversion);
                // Labelings share many texts, and a bass that cannot be written repeats the plain
                // text. Just the first occurrence gets a row, which keeps the number of rows equal
                // to the size of the set.
                if (!written.insert(text).second) continue;
                // Expected: root, the tones relative to it (bass included), the bass.
                std::string bitmap = "-1", rootText = "-1", bassText = "-1";
                // No chord expects twelve zeros, while an unknown label keeps -1 in all three
                // columns, so the script can tell the two apart.
                if (label.kind() == ChordLabel::Kind::noChord) bitmap = "000000000000";
                if (label.kind() == ChordLabel::Kind::chord) {
                    const int root = label.root()->value();
                    std::string bits(12, '0');
                    // Intervals beyond an octave fold into twelve positions relative to the root,
                    // so a ninth of 14 semitones sets position 2.
                    for (Interval i : label.attachedChord()->intervals()) bits[std::size_t(i.semitones() % 12)] = '1';
                    int relative = 0;
                    // The printed text decides whether a bass is expected: if the slash was
                    // dropped, the bass stays at the root, position 0. For A with bass C it is (0
                    // - 9 + 12) % 12 = 3; adding 12 keeps the operand of % from being negative.
                    if (text.find('/') != std::string::npos) relative = int((*inversion - root + 12) % 12);
                    // The bass counts as a tone even when the chord lacks it, so C major over D
                    // expects positions 0, 2, 4 and 7.
                    bits[std::size_t(relative)] = '1';
                    bitmap = bits;
                    rootText = std::to_string(root);
                    bassText = std::to_string(relative);
                }
                out << text << '\t' << rootText << '\t' << bitmap << '\t' << bassText << '\n';
            }
        }
    }
    // Closing writes out the buffered rows; without it the script could read a listing that is cut
    // short.
    out.close();
    // Guards against an empty or shrunken listing, which the script could accept while checking
    // almost nothing.
    EXPECT_GT(written.size(), 1000u);
    const std::string script = std::string(TESK_TEST_DATA_DIR) + "/check_chord_texts.py";
    const std::string output = run("/usr/bin/python3 '" + script + "' labels '" + listing.string() + "'");
    // The whole output must match, including the number of rows checked. A warning on the error
    // stream or a nonzero exit status changes the text and fails the test.
    EXPECT_EQ(output, "ok " + std::to_string(written.size()) + "\n");
}
