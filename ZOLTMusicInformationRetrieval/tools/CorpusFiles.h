#pragma once

// What the tools that write the corpus scorer's files share: the audio files they
// read, lines of text, numbers in the C locale's form and chords in the lab syntax.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/ZOLTMusicConversions.h"

namespace ZOLTMIR::CorpusFiles {

inline const std::set<std::string> audioExtensions = {".wav", ".mp3", ".m4a", ".flac", ".aiff", ".aif"};

// The folder each file's results go to, in the order of `files`: its name without
// the extension (the song's identifier the corpus scorer reads), or its whole name
// where another file has the same stem ("song.flac" and "song.mp3"), so that
// neither writes over the other's results.
inline std::vector<std::string> resultFolderNames(const std::vector<std::filesystem::path>& files) {
    std::map<std::string, int> stems;
    for (const auto& file : files) ++stems[file.stem().string()];
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& file : files)
        names.push_back(stems[file.stem().string()] > 1 ? file.filename().string() : file.stem().string());
    return names;
}

inline void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::ofstream out(path);
    for (const auto& line : lines) out << line << '\n';
}

inline std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "C", "C#:min", "D:maj7", ...: the chord's root and quality in the lab syntax.
inline std::string labLabel(const ZChord& chord) {
    const auto root = pitchClass(chord.root());
    if (!root) return "X";
    std::string text = chordlabString(*root);
    const auto quality = chordQuality(chord.chordIntervals().mID);
    if (quality) {
        const auto shorthand = labShorthandString(*quality);
        if (shorthand && !shorthand->empty()) text += ":" + *shorthand;
    }
    return text;
}

}  // namespace ZOLTMIR::CorpusFiles
