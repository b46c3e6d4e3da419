#pragma once

// What the strip selection block shows, derived from a data source: the
// selected strip's title and identifier, the dot count and index, and one menu
// item per strip with its shortcut (Control with the strip's position, 1 first).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ControlStripDataSource.h"

struct ControlStripMenuEntry {
    std::string title;
    std::string subtitle;
    std::string identifier;
    // The key of the shortcut: "1" for the first strip; always with Control.
    std::string keyEquivalent;
    std::int64_t tag = 0;
};

struct ControlStripSelectionState {
    std::int64_t numberOfControlStrips = 0;
    std::int64_t indexOfSelectedControlStrip = 0;
    std::string title;
    std::string identifier;
    std::vector<ControlStripMenuEntry> entries;

    // No data source: "EMPTY", no dots, no menu.
    static ControlStripSelectionState empty(std::string emptyTitle);
    static ControlStripSelectionState make(const ControlStripDataSource& dataSource);
};

// Hands the next data source the strip shown before when it has one with the
// same identifier (through the data source, so it is announced and remembered);
// otherwise it keeps its own choice.
void carryOverSelection(const ControlStripDataSource* previous, ControlStripDataSource& next);

// The strip for a shortcut's digit ("3" → index 2); none for a key past the strips.
std::optional<std::int64_t> stripIndexForKeyEquivalent(const ControlStripDataSource& dataSource, std::string_view key);
