/*
 * Counts, for each note row, the frames in which it stands out, and finds the span of rows that
 * holds the most. A segment's frames become one count per row, filed under the segment's index and
 * added to a running total, after any earlier reading of that segment has been taken out. The
 * total therefore equals the sum of the filed segments, and the span search reads nothing else.
 * Measuring a whole song empties both first.
 */
#include "Tesk/MusicView/Core/SoundingNotes.h"

#include <algorithm>
#include <numeric>

#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

namespace TeskMusicView {

namespace {

std::size_t noteCount(const ZOLTMIR::Spectrogram& spectrogram) {
    return spectrogram.endNote() > spectrogram.startNote() ? std::size_t(spectrogram.endNote() - spectrogram.startNote())
                                                           : 0;
}

}  // namespace

void SoundingNotes::measureRows(const ZOLTMIR::Spectrogram& spectrogram, std::uint64_t index, std::uint64_t step) {
    const std::size_t notes = noteCount(spectrogram);
    const std::size_t bins = spectrogram.binsPerNote();
    const std::uint64_t columns = spectrogram.frequencyBinCount();
    // Reading starts at the first multiple of the step from here on: with first 1000 and step 24,
    // (1000 + 23) / 24 x 24 = 1008.
    const std::uint64_t first = index * spectrogram.blockLength();
    const std::uint64_t end = std::min<std::uint64_t>(first + spectrogram.blockLength(), spectrogram.length());
    // The column check keeps the note and bin offsets below within one frame. A segment that fails
    // here also loses its earlier counts, as an empty replacement just removes.
    if (notes == 0 || bins == 0 || columns != notes * bins || first >= end) {
        replaceSegment(index, {});
        return;
    }
    std::vector<std::uint64_t> counts(notes, 0);
    std::vector<float> loudness(notes);
    const float* values = spectrogram.matrixRepresentation()->components();
    // The same frames whichever segment is read, so that a segment read again counts alike.
    for (std::uint64_t row = (first + step - 1) / step * step; row < end; row += step) {
        const float* frame = values + row * columns;
        float loudest = 0;
        for (std::size_t note = 0; note < notes; ++note) {
            loudness[note] = *std::max_element(frame + note * bins, frame + (note + 1) * bins);
            loudest = std::max(loudest, loudness[note]);
        }
        // A frame whose loudest note is 0.5 asks for 0.05; one at 0.1 would ask for 0.01, so the
        // audible value, about 0.0157, takes over and silence counts for nothing.
        const float floor = std::max(float(audibleValue), float(shareOfLoudest) * loudest);
        for (std::size_t note = 0; note < notes; ++note)
            if (loudness[note] >= floor) counts[note] += step;
    }
    replaceSegment(index, std::move(counts));
}

void SoundingNotes::replaceSegment(std::uint64_t index, std::vector<std::uint64_t> counts) {
    if (auto old = segments_.find(index); old != segments_.end()) {
        // The total is at least as long as any filed segment and contains its counts, so this
        // neither runs past the end nor wraps below zero.
        for (std::size_t note = 0; note < old->second.size(); ++note) total_[note] -= old->second[note];
        segments_.erase(old);
    }
    if (counts.empty()) return;
    if (total_.size() < counts.size()) total_.resize(counts.size(), 0);
    for (std::size_t note = 0; note < counts.size(); ++note) total_[note] += counts[note];
    segments_.emplace(index, std::move(counts));
}

void SoundingNotes::measureSegment(const ZOLTMIR::Spectrogram& spectrogram, std::uint64_t index) {
    measureRows(spectrogram, index, frameStep);
}

void SoundingNotes::measureAll(const ZOLTMIR::Spectrogram& spectrogram) {
    clear();
    const std::uint64_t length = spectrogram.length();
    // 300000 frames give a spread of 19, rounded up to a step of 24, so 12500 frames are read;
    // short songs keep the step of 8.
    const std::uint64_t spread = (length + framesReadAtOnce - 1) / framesReadAtOnce;
    const std::uint64_t step = std::max(frameStep, (spread + frameStep - 1) / frameStep * frameStep);
    for (std::uint64_t index = 0; index * spectrogram.blockLength() < length; ++index)
        measureRows(spectrogram, index, step);
}

std::optional<int> SoundingNotes::busiestRows(int rows) const {
    const auto& total = total_;
    // This also holds for an empty total, so the code below has at least one row.
    if (std::all_of(total.begin(), total.end(), [](std::uint64_t c) { return c == 0; })) return std::nullopt;
    const auto span = std::size_t(std::max(1, rows));
    if (span >= total.size()) return 0;
    std::vector<std::uint64_t> sums(total.size() - span + 1);
    sums[0] = std::accumulate(total.begin(), total.begin() + std::ptrdiff_t(span), std::uint64_t(0));
    for (std::size_t start = 1; start < sums.size(); ++start)
        sums[start] = sums[start - 1] + total[start + span - 1] - total[start - 1];
    // Of the first run of spans that hold the most, the middle one: what sounds in the middle of the lane.
    const auto first = std::max_element(sums.begin(), sums.end());
    // Sums of 3, 7, 7, 7, 2 have their first best run at 1 to 3, and 1 + (4 - 1 - 1) / 2 = 2 picks
    // its middle.
    const auto end = std::find_if(first, sums.end(), [&](std::uint64_t sum) { return sum != *first; });
    return int((first - sums.begin()) + (end - first - 1) / 2);
}

}  // namespace TeskMusicView
