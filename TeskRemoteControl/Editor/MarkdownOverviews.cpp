/*
 * Turns a command into one English sentence by visiting its variant and appending fixed words and
 * formatted values to a single output string. The helpers ask a parameter for its constant first:
 * a constant becomes a link, a value still to come from the message becomes the placeholder.
 * Pieces carry their own spaces, so the order of the appends in a lambda is the order of the
 * words. attributedOverview parses the finished sentence and swaps the links for a colour, which
 * makes the link the mark by which a value is found again after parsing.
 */
#include "TeskRemoteControl/Editor/MarkdownOverviews.h"

#include "Platform/Assert.h"
#include "TeskRemoteControl/Core/Support.h"
#include "TeskRemoteControl/Editor/IntegerFormat.h"

namespace TeskRemoteControl {

namespace {
using D = TeskRemoteCommandDescriptor;

// The fixed sentences for variable booleans spell this same text out by hand, so a change here has
// to be made in them too.
constexpr std::string_view valuePlaceholder = "**`$value`**";

// Inserts the text as it is, without escaping. The words and numbers passed in must therefore hold
// no bracket or asterisk of their own, or the sentence would no longer parse as one bold link.
void appendLink(std::string_view text, std::string& out) {
    out += "**[";
    out += text;
    out += "](";
    out += editParameterValueLink;
    out += ")**";
}

// Serves a constant as well as both ends of a range, so one sentence does not mix signed and plain
// numbers.
std::string number(std::int64_t value, bool showsSign) {
    return (showsSign ? IntegerFormat::signedInteger() : IntegerFormat::integer()).formatInText(value);
}

// Passed in place of pluralized for unit symbols that have no plural: 250 keeps "ms", where 250 of
// "beat" becomes "beats".
std::string identity(std::string_view word) { return std::string(word); }

// A constant on/off value picks one of two words; a variable reads as a fixed sentence.
void appendBoolean(const D::Parameter<D::Boolean>& p, std::string_view onWord, std::string_view offWord,
                   std::string_view rest, std::string_view variableSentence, std::string& out) {
    // A null pointer means the parameter is variable. The rest is used for a constant alone,
    // because the variable sentence is already complete: for playback, true gives a linked "Start"
    // followed by " playback".
    if (const D::Boolean* value = p.constantValue()) {
        appendLink(value->rawValue ? onWord : offWord, out);
        out += rest;
    } else {
        out += variableSentence;
    }
}

// There is no default case, so a compiler that checks enumerations can point here when an entry is
// added. The return after the switch covers a value outside the enumeration and would leave the
// link without text.
std::string_view navigableName(D::NavigableEntry e) {
    switch (e) {
    case D::NavigableEntry::bars: return "bar";
    case D::NavigableEntry::beats: return "beat";
    case D::NavigableEntry::markers: return "marker";
    case D::NavigableEntry::chords: return "chord";
    case D::NavigableEntry::regionStarts: return "region start";
    case D::NavigableEntry::regionBoundaries: return "region boundary";
    }
    return {};
}

// The singular without an article fits each sentence that uses it, also where it stands before a
// noun, as in "Clear marker selection".
std::string_view selectableName(D::SelectableEntry e) {
    switch (e) {
    case D::SelectableEntry::markers: return "marker";
    case D::SelectableEntry::regions: return "region";
    case D::SelectableEntry::chords: return "chord";
    }
    return {};
}

// Completes "snapped to", which is why the missing grid needs a word as well: "snapped to
// nothing".
std::string_view snapTargetName(D::SnapGrid g) {
    switch (g) {
    case D::SnapGrid::none: return "nothing";
    case D::SnapGrid::beat: return "nearest beat";
    case D::SnapGrid::bar: return "nearest bar";
    }
    return {};
}

// The amount of a region move is in milliseconds without a grid, else in its units.
void appendGridAmount(const D::Parameter<std::int64_t>& amount, D::SnapGrid grid, std::string& out) {
    // The number itself is not converted. A constant 2 reads with "ms", "beats" or "bars" by the
    // grid alone, and the signed format is asked for each time because the sign gives the
    // direction of the move.
    switch (grid) {
    case D::SnapGrid::none: appendIntegerMarkdown(amount, "ms", identity, true, out); return;
    case D::SnapGrid::beat: appendIntegerMarkdown(amount, "beat", pluralized, true, out); return;
    case D::SnapGrid::bar: appendIntegerMarkdown(amount, "bar", pluralized, true, out); return;
    }
}

std::string_view boundaryName(D::RegionBoundary b) { return b == D::RegionBoundary::start ? "start" : "end"; }

// These are participles because the phrase stands between a comma and " on collision", as in
// "deleting neighbor on collision".
std::string_view collisionName(D::RegionNeighborCollisionRule r) {
    switch (r) {
    case D::RegionNeighborCollisionRule::doNotMove: return "making no changes";
    case D::RegionNeighborCollisionRule::clipToNeighbor: return "clipping to neighbor";
    case D::RegionNeighborCollisionRule::deleteNeighbor: return "deleting neighbor";
    }
    return {};
}

std::string_view volumeTargetName(D::VolumeControllable v) {
    switch (v) {
    case D::VolumeControllable::all: return "master";
    case D::VolumeControllable::song: return "song";
    case D::VolumeControllable::notesAndChords: return "notes and chords";
    case D::VolumeControllable::metronome: return "metronome";
    }
    return {};
}

// Replaces the single word that does not suit muting: the sentence reads "Mute everything".
// RestoreVolume stays with volumeTargetName and so says "Restore volume of master" for the same
// target.
std::string_view muteTargetName(D::VolumeControllable v) {
    return v == D::VolumeControllable::all ? "everything" : volumeTargetName(v);
}

// The amounts are words and not digits, so no number format takes part in this sentence.
std::string_view countInName(D::CountInAmount c) {
    switch (c) {
    case D::CountInAmount::off: return "off";
    case D::CountInAmount::oneBar: return "one bar";
    case D::CountInAmount::twoBars: return "two bars";
    case D::CountInAmount::fourBars: return "four bars";
    }
    return {};
}

// "<lead> " + the target + " <joiner> ", where the whole volume reads "master".
void appendVolumeTarget(D::VolumeControllable of, std::string_view joiner, std::string& out) {
    // The lead, such as "Set volume of ", is already in the output when this runs. The joiner
    // brings a space on both sides: " to " for a set volume, " by " for a change.
    appendLink(volumeTargetName(of), out);
    out += joiner;
}
}  // namespace

// Plain concatenation is enough for the regular units passed to it here: beat, bar, semitone and
// cent.
std::string pluralized(std::string_view word) { return std::string(word) + "s"; }

void appendPercentageMarkdown(const D::Parameter<D::Percentage>& p, bool showsSign, std::string& out) {
    const IntegerFormat format = showsSign ? IntegerFormat::signedInteger() : IntegerFormat::integer();
    if (const D::Percentage* value = p.constantValue()) {
        // The raw value counts whole percents and is formatted as an integer, so the sign is added
        // by hand: 80 gives "80%".
        appendLink(format.formatInText(value->rawValue) + "%", out);
        return;
    }
    // A parameter is either constant or variable. Past the return above there must be a variable
    // type, which is what makes the dereference valid.
    const D::Ty& ty = *p.variableType();
    if (ty.kind == D::Ty::Kind::percentageInRange) {
        out += valuePlaceholder;
        out += " between ";
        // The lower end goes without a percent sign and the upper end carries it for both: a range
        // from 20 to 80 reads "between 20 and 80%".
        appendLink(format.formatInText(ty.integerRange.lowerBound), out);
        out += " and ";
        appendLink(format.formatInText(ty.integerRange.upperBound) + "%", out);
    } else if (ty.kind == D::Ty::Kind::percentage) {
        // A percentage without a range of its own spans the full scale. Its ends are fixed text,
        // so showsSign has no effect on them.
        out += valuePlaceholder;
        out += " between ";
        appendLink("0", out);
        out += " and ";
        appendLink("100%", out);
    }
}

void appendIntegerMarkdown(const D::Parameter<std::int64_t>& p, std::string_view unit,
                           const std::function<std::string(std::string_view)>& pluralize, bool showsSign,
                           std::string& out) {
    // Testing both signs makes 1 and -1 read "beat", while 0 and 2 read "beats". The lambda refers
    // to the arguments of this call and must not outlive it.
    auto unitFor = [&](std::int64_t n) { return n == 1 || n == -1 ? std::string(unit) : pluralize(unit); };
    if (const std::int64_t* value = p.constantValue()) {
        appendLink(number(*value, showsSign) + " " + unitFor(*value), out);
        return;
    }
    const D::Ty& ty = *p.variableType();
    if (ty.kind == D::Ty::Kind::integer) {
        // The message's value as it comes, in the plural unit.
        out += valuePlaceholder;
        out += " ";
        out += pluralize(unit);
        return;
    }
    // The range is read below, so other kinds have to leave before that. The caller's lead then
    // stays in the output with nothing after it.
    if (ty.kind != D::Ty::Kind::integerInRange) return;
    out += valuePlaceholder;
    out += " between ";
    appendLink(number(ty.integerRange.lowerBound, showsSign), out);
    out += " and ";
    // The unit follows the upper end, next to which it stands: -4 to 1 takes "beat", -4 to 4 takes
    // "beats".
    appendLink(number(ty.integerRange.upperBound, showsSign) + " " + unitFor(ty.integerRange.upperBound), out);
}

// Adds to whatever the string already holds and does not clear it, so a caller can place the
// sentence after other text.
void appendMarkdownOverview(const D& command, std::string& out) {
    using Support::Overloaded;
    // The visitor has no catch-all, so a new command type needs a sentence of its own here before
    // the code compiles. The lambdas hold the output by reference, which is fine because the visit
    // ends before this function returns.
    std::visit(
        Overloaded{
            [&](const D::SetPlayback& c) {
                appendBoolean(c.active, "Start", "Stop", " playback", "Start or stop playback based on **`$value`**", out);
            },
            [&](const D::SetFreezer& c) {
                appendBoolean(c.active, "Activate", "Deactivate", " freezer",
                              "Enable or disable freezer based on **`$value`**", out);
            },
            [&](const D::MovePlayheadMilliseconds& c) {
                out += "Move playhead by ";
                appendIntegerMarkdown(c.delta, "ms", identity, true, out);
            },
            [&](const D::MovePlayheadSeconds& c) {
                out += "Move playhead by ";
                // The identity function matters here: pluralized would turn the symbol "s" into
                // "ss".
                appendIntegerMarkdown(c.delta, "s", identity, true, out);
            },
            [&](const D::MovePlayheadBeats& c) {
                out += "Move playhead by ";
                appendIntegerMarkdown(c.delta, "beat", pluralized, true, out);
            },
            [&](const D::MovePlayheadBars& c) {
                out += "Move playhead by ";
                appendIntegerMarkdown(c.delta, "bar", pluralized, true, out);
            },
            [&](const D::SetSpeed& c) {
                out += "Set speed to ";
                // A speed is an absolute amount and is shown without a sign. ChangeSpeed passes
                // true instead, so that an increase and a decrease can be told apart.
                appendPercentageMarkdown(c.to, false, out);
            },
            [&](const D::ChangeSpeed& c) {
                out += "Change speed by ";
                appendPercentageMarkdown(c.by, true, out);
            },
            [&](const D::SetTransposeInterval& c) {
                out += "Set transpose interval to ";
                // This sets a value and does not change one, yet it asks for the sign, since an
                // interval can lie on either side of zero.
                appendIntegerMarkdown(c.to, "semitone", pluralized, true, out);
            },
            [&](const D::ChangeTransposeInterval& c) {
                out += "Change transpose interval by ";
                appendIntegerMarkdown(c.by, "semitone", pluralized, true, out);
            },
            [&](const D::SetPitchAdjustment& c) {
                out += "Set pitch adjustment to ";
                appendIntegerMarkdown(c.to, "cent", pluralized, true, out);
            },
            [&](const D::ChangePitchAdjustment& c) {
                out += "Change pitch adjustment by ";
                appendIntegerMarkdown(c.by, "cent", pluralized, true, out);
            },
            [&](const D::SetTranscriptionPlayhead& c) {
                appendBoolean(c.active, "Activate", "Deactivate", " transcription playhead",
                              "Activate or deactivate transcription playhead based on **`$value`**", out);
            },
            [&](const D::GoToNextEntry& c) {
                out += "Go to next ";
                appendLink(navigableName(c.in), out);
            },
            [&](const D::GoToPreviousEntry& c) {
                out += "Go to previous ";
                appendLink(navigableName(c.in), out);
            },
            [&](const D::GoToSongBoundary& c) {
                out += "Go to ";
                appendLink(c.at == D::NavigableBoundary::beginning ? "start" : "end", out);
                out += " of song";
            },
            [&](const D::SelectNext& c) {
                out += "Select next ";
                appendLink(selectableName(c.in), out);
            },
            [&](const D::SelectPrevious& c) {
                out += "Select previous ";
                appendLink(selectableName(c.in), out);
            },
            [&](const D::ClearSelection& c) {
                out += "Clear ";
                appendLink(selectableName(c.in), out);
                out += " selection";
            },
            [&](const D::DeleteSelectedEntry& c) {
                out += "Delete selected ";
                appendLink(selectableName(c.in), out);
            },
            [&](const D::CreateNewEntry& c) {
                out += "Create new ";
                appendLink(selectableName(c.in), out);
                out += " snapped to ";
                appendLink(snapTargetName(c.snapTo), out);
                // The flag is a plain bool, not a parameter, so its clause is either there or
                // absent: "Create new marker snapped to nearest beat", then " and select it" when
                // it is true.
                if (c.select) {
                    out += " and ";
                    appendLink("select it", out);
                }
            },
            [&](const D::ResizeRegion& c) {
                out += "Adjust ";
                appendLink(boundaryName(c.at), out);
                out += " of selected region by ";
                // The grid gets no words of its own in this sentence. It shows through the unit of
                // the amount: "beats" tells the reader that the beat grid is in use.
                appendGridAmount(c.by, c.snapTo, out);
                out += ", ";
                appendLink(collisionName(c.onCollision), out);
                out += " on collision";
            },
            [&](const D::ShiftRegion& c) {
                out += "Shift selected region by ";
                appendGridAmount(c.by, c.snapTo, out);
                out += ", ";
                appendLink(collisionName(c.onCollision), out);
                out += " on collision";
            },
            [&](const D::SetVolume& c) {
                out += "Set volume of ";
                appendVolumeTarget(c.of, " to ", out);
                // With the target and joiner in front, a constant 80 for the song reads "Set
                // volume of song to 80%".
                appendPercentageMarkdown(c.to, false, out);
            },
            [&](const D::ChangeVolume& c) {
                out += "Change volume of ";
                appendVolumeTarget(c.of, " by ", out);
                appendPercentageMarkdown(c.by, true, out);
            },
            [&](const D::MuteVolume& c) {
                out += "Mute ";
                appendLink(muteTargetName(c.of), out);
            },
            [&](const D::RestoreVolume& c) {
                out += "Restore volume of ";
                appendLink(volumeTargetName(c.of), out);
            },
            [&](const D::ToggleMute& c) {
                out += "Toggle mute of ";
                appendLink(muteTargetName(c.of), out);
            },
            [&](const D::SetMetronome& c) {
                appendBoolean(c.active, "Activate", "Deactivate", " metronome",
                              "Enable or disable metronome based on **`$value`**", out);
            },
            [&](const D::SetMetronomeDownbeats& c) {
                appendBoolean(c.accented, "Enable", "Disable", " accented metronome downbeat",
                              "Enable or disable accented metronome downbeat based on **`$value`**", out);
            },
            [&](const D::SetMetronomeCountIn& c) {
                out += "Set metronome count-in to ";
                // The amount is an enumerator and not a parameter, so this sentence has no form
                // with the placeholder.
                appendLink(countInName(c.to), out);
            },
            [&](const D::TogglePlayback&) { out += "Toggle activation of playback"; },
            [&](const D::ToggleFreezer&) { out += "Toggle activation of freezer"; },
            [&](const D::ResetKey&) { out += "Reset transpose interval to zero"; },
            [&](const D::ResetPitchAdjustment&) { out += "Reset pitch adjustment to zero"; },
            [&](const D::ToggleTranscriptionPlayhead&) { out += "Toggle activation of transcription playhead"; },
            [&](const D::PlaceTranscriptionPlayhead&) { out += "Place transcription playhead at current location"; },
            [&](const D::ToggleMetronome&) { out += "Toggle activation of metronome"; },
            [&](const D::ToggleMetronomeAccentsDownbeat&) { out += "Toggle accented metronome downbeat"; },
        },
        command.value);
}

std::string markdownOverview(const D& command) {
    std::string out;
    appendMarkdownOverview(command, out);
    return out;
}

StyledText attributedOverview(const D& command, bool isProminent) {
    // Goes through the same Markdown as the plain overview, so the two cannot differ in wording.
    // The parser has to understand bold text, links and code spans, the three forms used in the
    // sentences.
    auto parsed = parseInlineMarkdown(markdownOverview(command));
    // The sentences are made of fixed pieces that always read.
    if (!parsed) PLATFORM_FATAL("A command sentence is not valid Markdown: " + parsed.error().localizedDescription);
    // Takes the text out of the result, which must not be read afterwards.
    StyledText text = std::move(parsed).value();
    for (StyledRun& run : text.runs) {
        // Runs without a link are the fixed words and the placeholder. They keep the style the
        // parser gave them.
        if (!run.link) continue;
        run.color = isProminent ? StyledTextColor::white : StyledTextColor::indigo;
        // The link has done its work once the colour is set. The bold face is not touched, as it
        // comes from the asterisks around the link and not from the link itself.
        run.link.reset();
    }
    return text;
}

}  // namespace TeskRemoteControl
