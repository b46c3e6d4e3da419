#pragma once

// Helpers the document's sources share.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UndoManager.h"

// Registration stays off while it lives, whichever way a read ends.
class TeskUndoRegistrationOff {
public:
    explicit TeskUndoRegistrationOff(std::shared_ptr<Platform::UndoManager> manager) : manager_(std::move(manager)) {
        manager_->disableUndoRegistration();
    }
    ~TeskUndoRegistrationOff() { manager_->enableUndoRegistration(); }
    TeskUndoRegistrationOff(const TeskUndoRegistrationOff&) = delete;
    TeskUndoRegistrationOff& operator=(const TeskUndoRegistrationOff&) = delete;

private:
    std::shared_ptr<Platform::UndoManager> manager_;
};

// Names the step being recorded, as the Edit menu shows it ("Undo <name>"); undo
// and redo keep the name the step was made under. Unless `overNamed`, only a step
// without a name yet: a command names its own step after its changes, and a kind
// that names itself wins over one that has only this default.
inline void TeskNameUndoStep(Platform::UndoManager& undo, const std::string& name, bool overNamed) {
    if (undo.isUndoing() || undo.isRedoing()) return;
    if (!overNamed && !undo.undoActionName().empty()) return;
    undo.setActionName(name);
}

// The locations of entries, in their order.
template <typename E>
std::vector<std::int64_t> TeskLocationsOf(const std::vector<std::shared_ptr<E>>& entries) {
    std::vector<std::int64_t> frames;
    frames.reserve(entries.size());
    for (const auto& entry : entries) frames.push_back(entry->location());
    return frames;
}

// Frame and count arithmetic on values from outside (bindings, files): sums,
// differences and products held at the 64-bit limits instead of wrapping.

namespace TeskSaturating {

inline std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (!__builtin_add_overflow(a, b, &result)) return result;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t subtract(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t multiply(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (!__builtin_mul_overflow(a, b, &result)) return result;
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace TeskSaturating
