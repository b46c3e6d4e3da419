#pragma once

// What assistive technology reads for a note and a chord: an accessibility
// description for labels, and a text for the speech synthesiser with its
// embedded commands ([[char ltrl]], [[emph -]], [[inpt PHON]], [[rate …]]).

#include <optional>
#include <string>

#include "ZOLTMusic/ZChord.h"

// "-flat" or "-sharp" for a name of a letter and one accidental; none otherwise.
std::optional<std::string> accidentalAccessibilityDescription(const ZNote& note);
// The letter in lower case between straight quotation marks, then the accidental.
std::string accessibilityDescription(const ZNote& note);
std::string speechSynthesisDescription(const ZNote& note);

// "minor", "minor 7", "7", "major 7", "sus 2", "sus 4", or nothing.
std::string spokenIntervalDescription(const ZChord& chord);
// The root's description, a space, the quality words (the bass is not described).
std::string accessibilityDescription(const ZChord& chord);
std::string speechSynthesisDescription(const ZChord& chord);
