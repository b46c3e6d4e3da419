#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "Tesk/MusicView/Core/SoundingNotes.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

using TeskMusicView::SoundingNotes;

namespace {

// The analysis's geometry (notes 22 to 108, five bins a note), `frames` long,
// every frame sounding the notes at the levels given (MIDI note, value).
std::shared_ptr<ZOLTMIR::Spectrogram> sounding(std::uint64_t frames,
                                               std::initializer_list<std::pair<int, float>> notes) {
    auto spectrogram = ZOLTMIR::Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 0);
    spectrogram->setLength(frames);
    auto block = ZOLTMutableRealMatrix::initWithRows(frames, spectrogram->frequencyBinCount());
    for (std::uint64_t frame = 0; frame < frames; ++frame)
        for (const auto& [note, value] : notes) block->mutableComponents()[frame * block->columns() + std::size_t(note - 22) * 5 + 2] = value;
    spectrogram->insertConstantQBlock(*block, 0);
    return spectrogram;
}

}  // namespace

TEST(SoundingNotes, TheLaneOpensOnTheRowsWhereMostNotesSound) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int, float>> notes;
        int rows;
        std::optional<int> lowest;  // row, from note 22
    };
    const Case cases[] = {
        {"nothing sounds", {}, 12, std::nullopt},
        {"too quiet to show", {{60, 2.0f / 255}}, 12, std::nullopt},
        // C4, E4 and G4 (rows 38, 42, 45) fill any span from 34 to 38: the middle one.
        {"a chord over a louder bass", {{36, 1.0f}, {60, 0.5f}, {64, 0.5f}, {67, 0.5f}}, 12, 36},
        // Under a tenth of the loudest the chord does not stand out: the bass (row 14) alone.
        {"a chord the bass drowns", {{36, 1.0f}, {60, 0.05f}, {64, 0.05f}, {67, 0.05f}}, 12, 8},
        {"every row in sight", {{60, 0.5f}}, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundingNotes notes;
        notes.measureAll(*sounding(1300, c.notes));
        EXPECT_EQ(notes.busiestRows(c.rows), c.lowest);
    }
}

// Segments arrive as the analysis goes; one delivered again replaces its
// counts. A whole song read at once counts its frames as the segments do,
// the trailing part of a segment too.
TEST(SoundingNotes, SegmentsCountOnceAndAWholeSongAsItsSegments) {
    const auto spectrogram = sounding(1300, {{60, 0.5f}});  // two segments of 512 frames and 276 more
    SoundingNotes bySegment;
    bySegment.measureSegment(*spectrogram, 1);
    const auto once = bySegment.counts();
    ASSERT_EQ(once.size(), 86u);
    EXPECT_EQ(once[38], 512u);
    bySegment.measureSegment(*spectrogram, 1);
    EXPECT_EQ(bySegment.counts(), once);
    bySegment.measureSegment(*spectrogram, 0);
    bySegment.measureSegment(*spectrogram, 2);
    EXPECT_EQ(bySegment.counts()[38], 1304u) << "every eighth frame counting for eight";
    EXPECT_EQ(bySegment.counts()[37], 0u);

    SoundingNotes whole;
    whole.measureAll(*spectrogram);
    EXPECT_EQ(whole.counts(), bySegment.counts());
    whole.measureSegment(*spectrogram, 7);  // none: past the end
    EXPECT_EQ(whole.counts(), bySegment.counts());
    whole.clear();
    EXPECT_EQ(whole.busiestRows(12), std::nullopt);
}
