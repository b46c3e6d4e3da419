#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MeterChoice.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"

namespace ZOLTMIR {

bool barsOfSixAreCompound(const std::vector<double>& strengths, std::size_t downbeat) {
    std::array<double, 6> bar{};
    std::size_t bars = 0;
    for (std::size_t start = downbeat; start + 6 <= strengths.size(); start += 6, ++bars) {
        for (std::size_t eighth = 0; eighth < 6; ++eighth) bar[eighth] += strengths[start + eighth];
    }
    if (bars == 0) return false;
    // The bar's pulse: its component that repeats every three eighths (two dotted
    // quarters) against the one that repeats every two (three quarters). Their sizes
    // do not depend on which eighth the bar search took as the downbeat.
    std::complex<double> dottedQuarters = 0;
    double quarters = 0, total = 0;
    for (std::size_t eighth = 0; eighth < 6; ++eighth) {
        dottedQuarters += bar[eighth] * std::polar(1.0, -2.0 * std::numbers::pi * double(eighth) / 3.0);
        quarters += eighth % 2 == 0 ? bar[eighth] : -bar[eighth];
        total += std::abs(bar[eighth]);
    }
    // Equal sizes are a tie, whatever the rounding of the sum of rotations leaves.
    return std::abs(dottedQuarters) - std::abs(quarters) > 1e-9 * total;
}

BeatAlignmentOperation::BeatAlignmentOperation()
    : _progress(makeOperationProgress(ProgressText::estimatingDownbeat)) {}

DownbeatAlignment BeatAlignmentOperation::alignDownbeat(const std::vector<std::int64_t>& beatLocations,
                                                        const std::vector<std::int64_t>& chordChangeLocations) {
    PLATFORM_ASSERT(!beatLocations.empty());
    const std::size_t n = beatLocations.size();
    std::vector<std::uint8_t> marked(n, 0);
    for (std::int64_t change : chordChangeLocations) {
        const auto after = std::upper_bound(beatLocations.begin(), beatLocations.end(), change);
        if (after == beatLocations.begin()) continue;
        marked[static_cast<std::size_t>(after - beatLocations.begin()) - 1] = 1;
    }
    DownbeatAlignment best;
    std::size_t bestStarts = 0;
    bool first = true;
    for (std::int64_t length : candidateTatumCounts) {
        const auto period = static_cast<std::size_t>(length);
        // A phase's score never falls below that of the phase one bar later, so the
        // phases of the first bar decide.
        DownbeatAlignment candidate{0, length, -1};
        for (std::size_t phase = 0; phase < std::min(period, n); ++phase) {
            std::int64_t score = 0;
            for (std::size_t beat = phase; beat < n; beat += period) score += marked[beat];
            if (score > candidate.score) candidate = DownbeatAlignment{phase, length, score};
        }
        // Bar lengths are compared by the share of their bar starts that carry a change:
        // shorter bars have more starts, and a count would let changes that fall
        // anywhere (a recording's passing chords) read steady 4/4 in 3.
        const std::size_t starts = (n - candidate.phase + period - 1) / period;
        if (first || std::uint64_t(candidate.score) * bestStarts > std::uint64_t(best.score) * starts) {
            best = candidate;
            bestStarts = starts;
        }
        first = false;
    }
    return best;
}

void BeatAlignmentOperation::main() {
    auto delegate = _delegate.lock();
    if (delegate) delegate->beatAlignmentOperationDidBeginIn(*this);
    delegate = _delegate.lock();
    std::vector<std::int64_t> beats;
    if (delegate && delegate->requiresBeatAlignmentFor(*this)) {
        delegate = _delegate.lock();
        if (delegate) beats = delegate->beatLocationsFor(*this);
    }
    if (!delegate || beats.empty()) {
        delegate.reset();
        _progress->setCompletedUnitCount(1);
        if (auto current = _delegate.lock()) current->beatAlignmentOperationDidEndIn(*this);
        return;
    }
    delegate.reset();
    delegate = _delegate.lock();
    if (!delegate) return;
    const std::vector<std::int64_t> changes = delegate->chordChangeLocationsFor(*this);
    delegate->beatAlignmentOperationDidBeginProcessingIn(*this);
    delegate.reset();
    _progress->setTotalUnitCount(1);
    // The delegate's list is taken in order; a list out of order is sorted first,
    // so that the search for each change's beat holds.
    if (!std::is_sorted(beats.begin(), beats.end())) std::sort(beats.begin(), beats.end());
    std::shared_ptr<const MeterEvidence> evidence;
    double rate = 0;
    if (auto current = _delegate.lock()) {
        evidence = current->meterEvidenceFor(*this);
        rate = current->sampleRateFor(*this);
    }
    if (evidence && rate > 0 && std::isfinite(rate)) {
        // The chords' changes, where the chord step has run (it runs before this step).
        MeterEvidence withChords = *evidence;
        withChords.chordChanges.reserve(changes.size());
        for (std::int64_t change : changes) withChords.chordChanges.push_back(double(change) / rate);
        std::sort(withChords.chordChanges.begin(), withChords.chordChanges.end());
        if (auto choice = chooseMeter(withChords)) {
            _meterChoice = std::make_shared<const MeterChoice>(std::move(*choice));
            _progress->setCompletedUnitCount(1);
            if (auto current = _delegate.lock()) current->beatAlignmentOperationDidChooseMeter(*this, *_meterChoice);
            if (auto current = _delegate.lock()) current->beatAlignmentOperationDidEndIn(*this);
            return;
        }
    }
    const DownbeatAlignment alignment = alignDownbeat(beats, changes);
    _progress->setCompletedUnitCount(1);
    if (auto current = _delegate.lock()) {
        current->beatAlignmentOperation(*this, beats[alignment.phase], alignment.tatumCount);
    }
    if (auto current = _delegate.lock()) current->beatAlignmentOperationDidEndIn(*this);
}

}  // namespace ZOLTMIR
