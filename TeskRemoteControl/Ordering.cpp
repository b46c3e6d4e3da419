/*
 * Ranks keyboard and MIDI triggers for sorted lists. Comparisons go from coarse to fine: a class
 * or kind rank first, then the fields within it, and the first difference decides. Equal ranks
 * also imply that both sides hold the same label or payload type, which the later accesses depend
 * on, so a change to a rank function can break more than the order.
 */
#include "TeskRemoteControl/Ordering.h"

#include "TeskRemoteControl/Core/UnicodeTables.h"

namespace TeskRemoteControl {

namespace {

template <typename T>
Ordering compareValues(const T& a, const T& b) {
    if (a < b) return Ordering::ascending;
    if (b < a) return Ordering::descending;
    return Ordering::same;
}

// The first result that is not `same`.
template <typename... Orderings>
Ordering lexicographic(Orderings... orderings) {
    // Once a result differs from same, the fold skips the rest, so same, descending, ascending
    // gives descending. The arguments are all evaluated before the call, so each must be valid
    // even when an earlier one already decides.
    Ordering result = Ordering::same;
    ((result == Ordering::same ? (result = orderings, 0) : 0), ...);
    return result;
}

// Rank of a named key: its raw value's first scalar.
char32_t namedRank(NamedLabel label) {
    switch (label) {
    case NamedLabel::space: return U' ';
    case NamedLabel::upArrow: return 0xF700;
    case NamedLabel::downArrow: return 0xF701;
    case NamedLabel::leftArrow: return 0xF702;
    case NamedLabel::rightArrow: return 0xF703;
    }
    return 0;
}

// Maps the label's variant index to list order, as the two differ: named keys have index 2 but
// come first. Each index needs its own rank, because compare() reads b's label with a's index once
// the ranks are equal.
int keyClassRank(const CharacterKey& key) {
    switch (key.caseIndex()) {
    case 2: return 0;  // named
    case 0: return 1;  // alphanumeric
    case 1: return 2;  // symbolic
    default: return 3;  // function
    }
}

using MD = MIDIMessageDescriptor;

template <typename V>
Ordering compareParameter(const MD::OptionalConstantParameter<V>& a, const MD::OptionalConstantParameter<V>& b) {
    // The variant index puts a fixed value (0) before an ignored one (1). With equal indices, a
    // fixed value in a implies one in b, so b's pointer is not null.
    auto order = compareValues(a.storage.index(), b.storage.index());
    if (order != Ordering::same) return order;
    if (auto va = a.matchedValue()) return compareValues(va->value, b.matchedValue()->value);
    return Ordering::same;
}

// Variables compare as the same whatever their type.
template <typename V>
Ordering compareParameter(const MD::OptionalVariableParameter<V>& a, const MD::OptionalVariableParameter<V>& b) {
    auto order = compareValues(a.storage.index(), b.storage.index());
    if (order != Ordering::same) return order;
    if (auto va = a.matchedValue()) return compareValues(va->value, b.matchedValue()->value);
    return Ordering::same;
}

template <typename V>
Ordering compareParameter(const MD::RequiredVariableParameter<V>& a, const MD::RequiredVariableParameter<V>& b) {
    // Index 0 is a fixed value and 1 a variable, so a control change on value 127 still comes
    // before one that reads a variable.
    auto order = compareValues(a.storage.index(), b.storage.index());
    if (order != Ordering::same) return order;
    if (auto va = a.matchedValue()) return compareValues(va->value, b.matchedValue()->value);
    return Ordering::same;
}

// Both note kinds share rank 0, so that pitch and channel group them before on and off are told
// apart.
int kindRank(MD::Kind kind) {
    switch (kind) {
    case MD::Kind::noteOff:
    case MD::Kind::noteOn: return 0;
    case MD::Kind::controlChange: return 1;
    case MD::Kind::programChange: return 2;
    case MD::Kind::startSequence: return 3;
    case MD::Kind::stopSequence: return 4;
    }
    return 5;
}

}  // namespace

Ordering compareText(std::string_view a, std::string_view b) {
    std::u32string sa, sb;
    // If either text fails to decode, both are compared as raw bytes, so the two sides are still
    // measured the same way.
    if (!Unicode::decodeUTF8(a, sa) || !Unicode::decodeUTF8(b, sb)) return compareValues(a, b);
    return compareValues(Unicode::canonicalDecomposition(sa), Unicode::canonicalDecomposition(sb));
}

Ordering compare(const CharacterKey& a, const CharacterKey& b) {
    auto order = compareValues(keyClassRank(a), keyClassRank(b));
    if (order != Ordering::same) return order;
    switch (a.caseIndex()) {
    case 0: return compareText(std::get<0>(a.label).rawValue(), std::get<0>(b.label).rawValue());
    case 1: return compareText(std::get<1>(a.label).rawValue(), std::get<1>(b.label).rawValue());
    case 2: return compareValues(namedRank(std::get<2>(a.label)), namedRank(std::get<2>(b.label)));
    default: return compareText(std::get<3>(a.label).rawValue(), std::get<3>(b.label).rawValue());
    }
}

// Each modifier sets its own hex digit, so the highest one present decides first: command and
// shift give 0x11, below option alone at 0x100, and control at 0x1000 exceeds the other three
// together at 0x111. No modifiers give 0.
std::uint32_t modifierSortWeight(const std::set<KeyboardModifier>& modifiers) {
    std::uint32_t weight = 0;
    for (KeyboardModifier m : modifiers) {
        switch (m) {
        case KeyboardModifier::command: weight |= 0x1; break;
        case KeyboardModifier::shift: weight |= 0x10; break;
        case KeyboardModifier::option: weight |= 0x100; break;
        case KeyboardModifier::control: weight |= 0x1000; break;
        }
    }
    return weight;
}

Ordering compare(const KeyboardKey& a, const KeyboardKey& b) {
    return lexicographic(compare(a.key, b.key),
                         compareValues(modifierSortWeight(a.modifiers), modifierSortWeight(b.modifiers)));
}

Ordering compare(const KeyboardMessage& a, const KeyboardMessage& b) {
    return lexicographic(compare(a.key, b.key), compareValues(int(a.kind), int(b.kind)));
}

Ordering compare(const MIDIMessageDescriptor& a, const MIDIMessageDescriptor& b) {
    auto order = compareValues(kindRank(a.kind()), kindRank(b.kind()));
    if (order != Ordering::same) return order;
    if (auto na = a.notePayload()) {
        const auto* nb = b.notePayload();
        // Note on before note off.
        const int onA = a.kind() == MD::Kind::noteOn ? 0 : 1;
        const int onB = b.kind() == MD::Kind::noteOn ? 0 : 1;
        // With equal channels the order is note on 60, note off 60, note on 61. Channel is
        // compared before on and off, so a pair on one channel stays together.
        return lexicographic(compareValues(na->pitch.value, nb->pitch.value), compareParameter(na->channel, nb->channel),
                             compareValues(onA, onB), compareParameter(na->velocity, nb->velocity));
    }
    if (auto ca = a.controlChangePayload()) {
        const auto* cb = b.controlChangePayload();
        return lexicographic(compareValues(ca->number.value, cb->number.value), compareParameter(ca->channel, cb->channel),
                             compareParameter(ca->value, cb->value));
    }
    if (auto pa = a.programChangePayload()) {
        const auto* pb = b.programChangePayload();
        return lexicographic(compareValues(pa->preset.value, pb->preset.value), compareParameter(pa->channel, pb->channel));
    }
    // Start and stop carry no payload, so equal rank already means the same trigger.
    return Ordering::same;
}

}  // namespace TeskRemoteControl
