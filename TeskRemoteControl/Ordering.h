#pragma once

#include <cstdint>
#include <string_view>

#include "TeskRemoteControl/KeyboardMessage.h"
#include "TeskRemoteControl/MIDIMessageDescriptor.h"

namespace TeskRemoteControl {

// The result of comparing a left with a right operand.
enum class Ordering { descending, same, ascending };

// The orders of the binding lists, so that related triggers stand together.
// Each is total: a list places a before b exactly when compare(a, b) is ascending.

// Text order by Unicode scalars after canonical decomposition; canonically
// equivalent texts are the same.
Ordering compareText(std::string_view a, std::string_view b);

// Keyboard: by key (named, alphanumeric, symbolic, function; then label text),
// then by modifier weight (bare, command, shift, option, control), then key down
// before key up.
Ordering compare(const CharacterKey& a, const CharacterKey& b);
Ordering compare(const KeyboardKey& a, const KeyboardKey& b);
Ordering compare(const KeyboardMessage& a, const KeyboardMessage& b);
std::uint32_t modifierSortWeight(const std::set<KeyboardModifier>& modifiers);

// MIDI: notes (by pitch, channel, note on before off, velocity), control changes
// (number, channel, value), program changes (preset, channel), start, stop.
// Fixed values come before variables and ignored parameters.
Ordering compare(const MIDIMessageDescriptor& a, const MIDIMessageDescriptor& b);

}  // namespace TeskRemoteControl
