#pragma once

#include "gui/browser/BankIndex.h"

#include <juce_core/juce_core.h>

#include <functional>

// Search over a bank index: words match the folded name, folder, note and tags of a preset, a
// word beginning with "#" its tags only; the star limits it to favourites. Nothing here touches
// the disk. Threads: message thread (any thread may call it with an index it holds).

inline constexpr int searchResultCap = 500;

struct BankSearchResult
{
    juce::StringArray paths; // the first searchResultCap matches, in index order
    int matchCount = 0;      // every match
};

struct BankSearchQuery
{
    juce::StringArray words;   // from splitSearchWords
    bool starFilter = false;   // only favourites
    juce::StringArray favourites; // bank-relative paths with "/" separators
    juce::File bankFolder;     // what the favourites are relative to
    std::function<bool (const juce::String&)> isPendingLocalChange; // left out when true; may be empty
};

// Every entry of index (null: none) that matches all words.
BankSearchResult searchBank (const BankIndex* index, const BankSearchQuery& query);

// The match counter beside the search box: "500 / 812".
juce::String matchCountText (const BankSearchResult& result);

// The status line of the Search view. query: the search box's text; index may be null.
juce::String searchStatusSentence (const BankIndex* index, const juce::String& query, int matchCount, bool starFilter);

// The status line of the folder and Favorites views.
inline constexpr const char* browseStatusSentence =
    "hover a preset to read what it does. Click loads; double-click loads and closes.";
