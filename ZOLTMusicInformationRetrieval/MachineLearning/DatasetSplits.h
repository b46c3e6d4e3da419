#pragma once

// Preparing the examples of a training run: groups of a fixed size taken lazily from a
// sequence, k consecutive folds of a list, and (train, test) splits for cross-validation,
// optionally after shuffling. The splits follow the samples' order (or the shuffled
// order); they do not look at labels.
//
// Values; nothing here keeps state of its own beyond a grouped sequence's position.

#include <cstddef>
#include <iterator>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RandomNumberGenerator.h"

namespace ZOLTMIR {

// Groups of `groupCount` elements read one group at a time from an iterator; the last
// group holds the remainder. A count of 0 gives no groups.
template <class Iterator, class Sentinel = Iterator>
class GroupingState {
public:
    using Element = typename std::iterator_traits<Iterator>::value_type;

    GroupingState(Iterator iterator, Sentinel end, std::ptrdiff_t groupCount)
        : iterator_(std::move(iterator)), end_(std::move(end)), groupCount_(groupCount) {
        PLATFORM_ASSERT(groupCount >= 0);
    }

    std::ptrdiff_t groupCount() const { return groupCount_; }

    // The next group; none once the elements are used up.
    std::optional<std::vector<Element>> next() {
        std::vector<Element> group;
        for (std::ptrdiff_t i = 0; i < groupCount_ && iterator_ != end_; ++i, ++iterator_) group.push_back(*iterator_);
        if (group.empty()) return std::nullopt;
        return group;
    }

    // Range-for over the remaining groups.
    class iterator {
    public:
        using value_type = std::vector<Element>;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(GroupingState* state) : state_(state) { ++*this; }
        const value_type& operator*() const { return *current_; }
        iterator& operator++() {
            current_ = state_->next();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& i, std::default_sentinel_t) { return !i.current_; }

    private:
        GroupingState* state_ = nullptr;
        std::optional<value_type> current_;
    };
    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    Iterator iterator_;
    Sentinel end_;
    std::ptrdiff_t groupCount_;
};

// The range must outlive the grouped sequence.
template <class Range>
auto grouped(Range& range, std::ptrdiff_t count) {
    return GroupingState<decltype(std::begin(range)), decltype(std::end(range))>(std::begin(range), std::end(range),
                                                                                 count);
}

// k folds of n / k consecutive elements each; the n mod k left over join the last fold.
template <class T>
std::vector<std::vector<T>> generateKFolds(const std::vector<T>& elements, std::ptrdiff_t k) {
    PLATFORM_ASSERT(k >= 1);
    const std::size_t foldSize = elements.size() / std::size_t(k);
    std::vector<std::vector<T>> folds;
    auto at = elements.begin();
    for (std::ptrdiff_t i = 0; i < k; ++i, at += std::ptrdiff_t(foldSize))
        folds.emplace_back(at, at + std::ptrdiff_t(foldSize));
    folds.back().insert(folds.back().end(), at, elements.end());
    return folds;
}

template <class T>
struct TrainTestSplit {
    std::vector<T> train;
    std::vector<T> test;
    friend bool operator==(const TrainTestSplit&, const TrainTestSplit&) = default;
};

// One split per fold, in fold order: the fold is the test set, the other folds (in order)
// the training set.
template <class T>
std::vector<TrainTestSplit<T>> generateTrainTestSplits(const std::vector<std::vector<T>>& folds) {
    std::vector<TrainTestSplit<T>> splits;
    for (std::size_t i = 0; i < folds.size(); ++i) {
        TrainTestSplit<T> split;
        split.test = folds[i];
        for (std::size_t j = 0; j < folds.size(); ++j)
            if (j != i) split.train.insert(split.train.end(), folds[j].begin(), folds[j].end());
        splits.push_back(std::move(split));
    }
    return splits;
}

struct StratifiedKFoldsGenerator {
    std::ptrdiff_t numberOfSplits = 1;
    bool shuffle = false;

    // numberOfSplits splits of the samples (shuffled first when asked, from the system's
    // random generator, or from the given one for a reproducible order).
    template <class T>
    std::vector<TrainTestSplit<T>> allSplits(std::vector<T> samples) const {
        if (shuffle) shuffleWithSystemRandom(samples);
        return generateTrainTestSplits(generateKFolds(samples, numberOfSplits));
    }
    template <class T>
    std::vector<TrainTestSplit<T>> allSplits(std::vector<T> samples, AnyRandomNumberGenerator& rng) const {
        if (shuffle) shuffleWith(samples, rng);
        return generateTrainTestSplits(generateKFolds(samples, numberOfSplits));
    }
    // The first of them: the first fold is the test set.
    template <class T>
    TrainTestSplit<T> split(std::vector<T> samples) const {
        if (shuffle) shuffleWithSystemRandom(samples);
        return firstSplit(generateKFolds(samples, numberOfSplits));
    }
    template <class T>
    TrainTestSplit<T> split(std::vector<T> samples, AnyRandomNumberGenerator& rng) const {
        if (shuffle) shuffleWith(samples, rng);
        return firstSplit(generateKFolds(samples, numberOfSplits));
    }

private:
    template <class T>
    static TrainTestSplit<T> firstSplit(const std::vector<std::vector<T>>& folds) {
        TrainTestSplit<T> split;
        if (folds.empty()) return split;
        split.test = folds.front();
        for (std::size_t j = 1; j < folds.size(); ++j)
            split.train.insert(split.train.end(), folds[j].begin(), folds[j].end());
        return split;
    }
    template <class T>
    static void shuffleWith(std::vector<T>& samples, AnyRandomNumberGenerator& rng) {
        for (std::size_t i = samples.size(); i > 1; --i) {
            const std::size_t j = rng.next(std::uint32_t(i));
            std::swap(samples[i - 1], samples[j]);
        }
    }
    template <class T>
    static void shuffleWithSystemRandom(std::vector<T>& samples) {
        std::random_device device;
        std::mt19937_64 engine((std::uint64_t(device()) << 32) | device());
        std::shuffle(samples.begin(), samples.end(), engine);
    }
};

}  // namespace ZOLTMIR
