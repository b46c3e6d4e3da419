/*
 * Counts recognition results in one flat square array of 64-bit cells and prints them as text.
 * Writes, whether single marks or whole merges, end in one overflow-checked addition, and row and
 * column pairs go through one shared range check. Errors in sizes, positions or sums are fatal
 * rather than reported to the caller. The labeling supplies the size at construction and later the
 * names for the table; counting itself works on label indices only.
 */
#pragma once

// How often each true label was recognised as each label, for a classifier over a fixed
// vocabulary: counting, merging and a tab-separated table.

#include <concepts>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Assert.h"

namespace ZOLTMIR {

// A label vocabulary: labels numbered 0 ..< labelCount().
template <class L>
concept DataLabeling = requires(const L& labeling, const typename L::Label& label, std::int64_t index) {
    typename L::Label;
    { labeling.labelCount() } -> std::convertible_to<std::int64_t>;
    { labeling.labelIndex(label) } -> std::convertible_to<std::int64_t>;
    { labeling.label(index) } -> std::convertible_to<typename L::Label>;
};

template <DataLabeling Labeling>
class ConfusionMatrix {
public:
    explicit ConfusionMatrix(Labeling labeling) : labelCount_(labeling.labelCount()), labeling_(std::move(labeling)) {
        std::int64_t cells = 0;
        // The sign needs its own test because the square of a negative count is positive. A count
        // of zero passes and leaves an empty matrix, in which every position is fatal.
        if (labelCount_ < 0 || __builtin_mul_overflow(labelCount_, labelCount_, &cells))
            PLATFORM_FATAL("a confusion matrix needs a label count whose square fits");
        matrix_.assign(std::size_t(cells), 0);
    }

    std::int64_t labelCount() const { return labelCount_; }
    const Labeling& labeling() const { return labeling_; }
    // Row-major: row = true label, column = recognised label.
    const std::vector<std::int64_t>& matrix() const { return matrix_; }
    std::int64_t count(std::int64_t row, std::int64_t column) const { return matrix_.at(position(row, column)); }

    void markOccurrence(std::int64_t row, std::int64_t column) { add(position(row, column), 1); }
    void noteLabelIndex(std::int64_t trueIndex, std::int64_t recognizedIndex) {
        markOccurrence(trueIndex, recognizedIndex);
    }

    void merge(const ConfusionMatrix& other) {
        if (other.matrix_.size() < matrix_.size()) PLATFORM_FATAL("merge with a smaller confusion matrix");
        // Adds cell by cell at equal flat positions, so both matrices must number their labels
        // alike; the labels themselves are not compared.
        for (std::size_t p = 0; p < matrix_.size(); ++p) add(p, other.matrix_[p]);
    }

    // A header line of "\t<name> " cells, then per row "<name>:\t" and "<count>\t" cells;
    // every line ends with a line feed. Names are the labels' text, or their indices.
    std::string description() const {
        // With labels a and b and rows 1 2 and 0 3, the lines are "\ta \tb ", "a:\t1\t2\t" and
        // "b:\t0\t3\t". Without labels the text is a single line feed.
        std::string text;
        for (std::int64_t i = 0; i < labelCount_; ++i) text += "\t" + name(i) + " ";
        text += "\n";
        for (std::int64_t r = 0; r < labelCount_; ++r) {
            text += name(r) + ":\t";
            for (std::int64_t c = 0; c < labelCount_; ++c) text += std::to_string(count(r, c)) + "\t";
            text += "\n";
        }
        return text;
    }

private:
    // Turns a pair into its row-major index: with 3 labels, row 1 and column 2 give 1 * 3 + 2 = 5.
    std::size_t position(std::int64_t row, std::int64_t column) const {
        std::int64_t p = 0;
        // The sign is tested before the cast, since a negative p would turn into a huge unsigned
        // number.
        if (__builtin_mul_overflow(row, labelCount_, &p) || __builtin_add_overflow(p, column, &p) || p < 0 ||
            std::size_t(p) >= matrix_.size())
            PLATFORM_FATAL("confusion matrix position outside the matrix");
        return std::size_t(p);
    }
    void add(std::size_t p, std::int64_t n) {
        if (__builtin_add_overflow(matrix_[p], n, &matrix_[p])) PLATFORM_FATAL("confusion count overflows");
    }
    std::string name(std::int64_t index) const {
        using Label = typename Labeling::Label;
        const Label label = labeling_.label(index);
        // The first form that compiles wins: stream output, then description(), then the index. A
        // label that is itself a number therefore prints its own value, not its index.
        if constexpr (requires(std::ostream & out, const Label& l) { out << l; }) {
            std::ostringstream text;
            text << label;
            return text.str();
        } else if constexpr (requires(const Label& l) {
                                 { l.description() } -> std::convertible_to<std::string>;
                             }) {
            return label.description();
        } else {
            return std::to_string(index);
        }
    }

    std::vector<std::int64_t> matrix_;
    // Must stay declared before labeling_: members are initialised in this order, and the count is
    // read from the constructor's argument before that is moved from.
    std::int64_t labelCount_;
    Labeling labeling_;
};

}  // namespace ZOLTMIR
