#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatStateModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace ZOLTMIR {

namespace {

constexpr double floorProbability = 1e-6;
// Beyond a fifth of the period's length, a change of tempo at one beat costs more than any
// frame's evidence can pay (exp(-20) at the default weight).
constexpr double maximumTempoChange = 0.2;


// The distinct periods (frames) of `count` tempi spaced evenly in log-period.
std::vector<std::int64_t> periods(double frameRate, const BeatStateModelParameters& parameters) {
    const double shortest = std::floor(60.0 * frameRate / parameters.fastestBeatsPerMinute);
    const double longest = std::ceil(60.0 * frameRate / parameters.slowestBeatsPerMinute);
    std::vector<std::int64_t> result;
    if (!(shortest >= 1) || !(longest >= shortest)) return result;
    const int count = std::max(2, parameters.tempi);
    for (int i = 0; i < count; ++i) {
        const double period =
            std::exp(std::log(shortest) + (std::log(longest) - std::log(shortest)) * double(i) / double(count - 1));
        const auto rounded = std::int64_t(std::llround(period));
        if (result.empty() || result.back() != rounded) result.push_back(rounded);
    }
    return result;
}

}  // namespace

double boundedProbability(double p) {
    return std::isnan(p) ? 0.5 : std::clamp(p, floorProbability, 1.0 - floorProbability);
}

std::vector<double> decodeBeats(const std::vector<float>& activation, double frameRate,
                                const BeatStateModelParameters& parameters) {
    return decodeBeatPath(activation, frameRate, parameters).frames;
}

namespace {

// The beat model over the frames [begin, end) of the activation; beats are frames of the
// whole activation.
DecodedBeats decodeSpan(const std::vector<float>& activation, std::size_t begin, std::size_t end, double frameRate,
                        const BeatStateModelParameters& parameters) {
    const auto skipped = double(begin);
    std::vector<float> beatActivation(activation.begin() + std::ptrdiff_t(begin), activation.begin() + std::ptrdiff_t(end));
    // A whole power by products: the same bits whichever libm kernel the processor picks.
    for (float& a : beatActivation) {
        const float base = a;
        for (int i = 1; i < parameters.activationExponent; ++i) a *= base;
    }
    const std::int64_t frames = std::int64_t(beatActivation.size());
    const std::vector<std::int64_t> period = periods(frameRate, parameters);
    if (frames < 2 || period.empty()) return {};
    const std::size_t tempi = period.size();
    // State s of tempo k is position s - offset[k] of its period.
    std::vector<std::int64_t> offset(tempi + 1, 0);
    for (std::size_t k = 0; k < tempi; ++k) offset[k + 1] = offset[k] + period[k];
    const std::int64_t states = offset[tempi];
    std::vector<double> logTransition(tempi * tempi);
    for (std::size_t from = 0; from < tempi; ++from) {
        double sum = 0;
        for (std::size_t to = 0; to < tempi; ++to) {
            const double ratio = double(period[to]) / double(period[from]);
            sum += logTransition[from * tempi + to] = std::exp(-parameters.tempoChangeWeight * std::fabs(ratio - 1.0));
        }
        for (std::size_t to = 0; to < tempi; ++to) {
            logTransition[from * tempi + to] = std::log(std::max(logTransition[from * tempi + to] / sum, 1e-300));
        }
    }
    // The tempi a period can end into with a chance the search can tell from none: the
    // others lie more than maximumTempoChange away.
    std::vector<std::pair<std::size_t, std::size_t>> reachable(tempi);
    for (std::size_t to = 0; to < tempi; ++to) {
        std::size_t first = to, last = to + 1;
        while (first > 0 && std::fabs(double(period[to]) / double(period[first - 1]) - 1.0) <= maximumTempoChange) --first;
        while (last < tempi && std::fabs(double(period[to]) / double(period[last]) - 1.0) <= maximumTempoChange) ++last;
        reachable[to] = {first, last};
    }
    // How many of a period's first positions are at the beat.
    std::vector<std::int64_t> beatRegion(tempi);
    for (std::size_t k = 0; k < tempi; ++k) {
        beatRegion[k] = std::max<std::int64_t>(1, std::int64_t(std::ceil(double(period[k]) / parameters.beatRegionDivisor)));
    }
    const double offBeatShare = std::max(parameters.beatRegionDivisor - 1.0, 1.0);
    std::vector<double> score(std::size_t(states), -std::log(double(states)));
    std::vector<double> next(static_cast<std::size_t>(states));
    // For every frame and tempo, the tempo whose period ended into its first position.
    std::vector<std::uint16_t> cameFrom(std::size_t(frames) * tempi, 0);
    const auto observe = [&](std::int64_t t, std::vector<double>& into) {
        const double a = boundedProbability(beatActivation[std::size_t(t)]);
        const double at = std::log(a), off = std::log((1.0 - a) / offBeatShare);
        for (std::size_t k = 0; k < tempi; ++k) {
            for (std::int64_t p = 0; p < period[k]; ++p) into[std::size_t(offset[k] + p)] += p < beatRegion[k] ? at : off;
        }
    };
    observe(0, score);
    for (std::int64_t t = 1; t < frames; ++t) {
        for (std::size_t k = 0; k < tempi; ++k) {
            for (std::int64_t p = 1; p < period[k]; ++p) next[std::size_t(offset[k] + p)] = score[std::size_t(offset[k] + p - 1)];
        }
        for (std::size_t to = 0; to < tempi; ++to) {
            double best = -std::numeric_limits<double>::infinity();
            std::size_t bestFrom = 0;
            for (std::size_t from = reachable[to].first; from < reachable[to].second; ++from) {
                const double candidate = score[std::size_t(offset[from + 1] - 1)] + logTransition[from * tempi + to];
                if (candidate > best) {
                    best = candidate;
                    bestFrom = from;
                }
            }
            next[std::size_t(offset[to])] = best;
            cameFrom[std::size_t(t) * tempi + to] = std::uint16_t(bestFrom);
        }
        observe(t, next);
        std::swap(score, next);
    }
    DecodedBeats decoded;
    const auto last = std::max_element(score.begin(), score.end());
    decoded.logLikelihood = *last;
    std::int64_t state = std::int64_t(last - score.begin());
    std::size_t tempo = std::size_t(std::upper_bound(offset.begin(), offset.end(), state) - offset.begin() - 1);
    std::int64_t position = state - offset[tempo];
    std::vector<std::int64_t> starts;
    for (std::int64_t t = frames - 1; t >= 0; --t) {
        if (position == 0) {
            starts.push_back(t);
            if (t > 0) {
                tempo = cameFrom[std::size_t(t) * tempi + tempo];
                position = period[tempo] - 1;
            }
        } else if (t > 0) {
            --position;
        }
    }
    // A path that starts inside a beat has heard that beat begin just before the first
    // frame decoded.
    if (position > 0 && position < beatRegion[tempo]) starts.push_back(0);
    std::reverse(starts.begin(), starts.end());
    std::vector<double>& beats = decoded.frames;
    beats.reserve(starts.size());
    for (std::int64_t start : starts) {
        const std::int64_t lo = std::max<std::int64_t>(0, start - 2), hi = std::min(frames, start + 3);
        std::int64_t peak = lo;
        for (std::int64_t f = lo; f < hi; ++f) {
            if (beatActivation[std::size_t(f)] > beatActivation[std::size_t(peak)]) peak = f;
        }
        double shift = 0;
        if (peak > 0 && peak + 1 < frames) {
            const double y0 = beatActivation[std::size_t(peak - 1)], y1 = beatActivation[std::size_t(peak)],
                         y2 = beatActivation[std::size_t(peak + 1)];
            const double curvature = y0 - 2 * y1 + y2;
            if (curvature < 0) shift = std::clamp((y0 - y2) / (2 * curvature), -0.5, 0.5);
        }
        const double beat = skipped + double(peak) + shift;
        if (beats.empty() || beat > beats.back()) beats.push_back(beat);
    }
    return decoded;
}

}  // namespace

double medianSpacing(const std::vector<double>& times) {
    std::vector<double> spacing;
    for (std::size_t k = 1; k < times.size(); ++k) spacing.push_back(times[k] - times[k - 1]);
    std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
    return spacing[spacing.size() / 2];
}

DecodedBeats decodeBeatPath(const std::vector<float>& activation, double frameRate,
                            const BeatStateModelParameters& parameters) {
    const auto heard = [&](float a) { return a >= parameters.edgeActivation; };
    const auto firstHeard = std::find_if(activation.begin(), activation.end(), heard);
    if (firstHeard == activation.end()) return {};
    const auto lastHeard = std::find_if(activation.rbegin(), activation.rend(), heard).base();
    const auto first = std::size_t(firstHeard - activation.begin());
    const auto end = std::size_t(lastHeard - activation.begin());
    DecodedBeats decoded = decodeSpan(activation, first, end, frameRate, parameters);
    std::vector<double>& beats = decoded.frames;
    if (beats.size() < 3) return decoded;

    // A song that starts faintly (a quiet introduction, the drums entering later) is heard
    // from its first faint beat, where the beats there go on at the pulse of the rest and
    // into its first beat. Only the start: at the end, the model would count on through
    // the last chord's ring at the song's own pulse.
    const auto faint = std::size_t(
        std::find_if(activation.begin(), firstHeard, [&](float a) { return a >= parameters.faintEdgeActivation; }) -
        activation.begin());
    const double period = medianSpacing(beats);
    if (!(double(first) - double(faint) >= faintIntroBeats * period)) return decoded;
    // Through a bar or two of the rest, for the start to join it: not the whole song again.
    const std::size_t joined = std::min(end, first + std::size_t(std::ceil(2 * faintIntroBeats * period)));
    const std::vector<double> wide = decodeSpan(activation, faint, joined, frameRate, parameters).frames;
    std::vector<double> intro;
    for (double beat : wide) {
        if (beat < beats.front() - period / 2) intro.push_back(beat);
    }
    if (intro.size() < std::size_t(faintIntroBeats)) return decoded;
    // At the pulse of the rest, and its last bar's beats each a period after the one
    // before into the first of the rest: a start counted at another pulse, or walking
    // onto the rest's beats, is not the song's. A faint start's beats wander more than a
    // loud one's, so only the median holds them elsewhere.
    const auto atThePulse = [&](double gap) { return std::fabs(gap / period - 1.0) <= faintIntroPulseTolerance; };
    if (!atThePulse(medianSpacing(intro))) return decoded;
    intro.push_back(beats.front());
    for (std::size_t k = intro.size() - std::size_t(faintIntroBeats); k < intro.size(); ++k) {
        if (!atThePulse(intro[k] - intro[k - 1])) return decoded;
    }
    beats.insert(beats.begin(), intro.begin(), intro.end() - 1);
    return decoded;
}

std::vector<double> downbeatShares(const BeatActivation& activation, const std::vector<double>& beatFrames) {
    std::vector<double> shares;
    shares.reserve(beatFrames.size());
    const auto frames = std::int64_t(activation.beat.size());
    for (double beat : beatFrames) {
        const auto at = std::int64_t(std::llround(beat));
        double down = 0, plain = 0;
        for (std::int64_t f = std::max<std::int64_t>(0, at - 1); f <= at + 1 && f < frames; ++f) {
            down = std::max(down, double(activation.downbeat[std::size_t(f)]));
            plain = std::max(plain, double(activation.beat[std::size_t(f)] - activation.downbeat[std::size_t(f)]));
        }
        shares.push_back(down + plain > 0 ? down / (down + plain) : 0.5);
    }
    return shares;
}

BarReading decodeBars(const std::vector<double>& shares, const std::vector<int>& lengths,
                      const BeatStateModelParameters& parameters) {
    BarReading reading;
    reading.logLikelihoodOfLength.assign(lengths.size(), -std::numeric_limits<double>::infinity());
    if (shares.empty() || lengths.empty()) return reading;
    struct State {
        std::size_t length;
        int position;
    };
    std::vector<State> states;
    for (std::size_t l = 0; l < lengths.size(); ++l) {
        for (int p = 0; p < lengths[l]; ++p) states.push_back({l, p});
    }
    const std::size_t count = states.size();
    const double stay = std::log(1.0 - parameters.barChangeProbability);
    const double change = parameters.barChangeProbability > 0 ? std::log(parameters.barChangeProbability)
                                                              : -std::numeric_limits<double>::infinity();
    const auto observation = [&](std::size_t beat, const State& state) {
        const double d = boundedProbability(shares[beat]);
        return state.position == 0 ? std::log(d) : std::log(1.0 - d);
    };
    // The decoding once with changes allowed, once per bar length kept throughout.
    const auto decode = [&](std::optional<std::size_t> only, std::vector<std::size_t>* path) {
        std::vector<double> score(count, -std::numeric_limits<double>::infinity());
        std::size_t allowed = 0;
        for (std::size_t s = 0; s < count; ++s) allowed += !only || states[s].length == *only;
        for (std::size_t s = 0; s < count; ++s) {
            if (!only || states[s].length == *only) score[s] = -std::log(double(allowed)) + observation(0, states[s]);
        }
        std::vector<std::uint16_t> back(shares.size() * count, 0);
        std::vector<double> next(count);
        for (std::size_t b = 1; b < shares.size(); ++b) {
            for (std::size_t to = 0; to < count; ++to) {
                double best = -std::numeric_limits<double>::infinity();
                std::size_t from = 0;
                const State& target = states[to];
                for (std::size_t s = 0; s < count; ++s) {
                    const State& source = states[s];
                    double step = -std::numeric_limits<double>::infinity();
                    if (source.length == target.length && (source.position + 1) % lengths[source.length] == target.position) {
                        step = stay;
                    } else if (!only && source.length != target.length &&
                               source.position == lengths[source.length] - 1 && target.position == 0) {
                        step = change;
                    }
                    if (score[s] + step > best) {
                        best = score[s] + step;
                        from = s;
                    }
                }
                next[to] = best + observation(b, target);
                back[b * count + to] = std::uint16_t(from);
            }
            std::swap(score, next);
        }
        const std::size_t last = std::size_t(std::max_element(score.begin(), score.end()) - score.begin());
        if (path) {
            path->assign(shares.size(), 0);
            std::size_t s = last;
            for (std::size_t b = shares.size(); b-- > 0;) {
                (*path)[b] = s;
                if (b > 0) s = back[b * count + s];
            }
        }
        return score[last];
    };
    std::vector<std::size_t> path;
    reading.logLikelihood = decode(std::nullopt, &path);
    for (std::size_t l = 0; l < lengths.size(); ++l) reading.logLikelihoodOfLength[l] = decode(l, nullptr);
    std::map<int, std::size_t> beatsIn;
    for (std::size_t b = 0; b < path.size(); ++b) {
        const State& state = states[path[b]];
        if (state.position == 0) reading.downbeats.push_back(b);
        ++beatsIn[lengths[state.length]];
    }
    reading.beatsPerBar = std::max_element(beatsIn.begin(), beatsIn.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first;
    return reading;
}

}  // namespace ZOLTMIR
