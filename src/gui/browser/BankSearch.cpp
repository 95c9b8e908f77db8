/*
 * Answers a search from the index in memory and words the status line that goes with it.
 * searchBank runs each entry through the pending-change filter, the words and then the star, and
 * counts what is left. searchStatusSentence takes that count together with the index's unread
 * count, so that an empty result can be told as provisional while presets are still unread.
 */
#include "gui/browser/BankSearch.h"

#include "presets/CaseFolding.h"
#include "presets/NameRules.h"

#include <unordered_set>

namespace
{
// The entry's path relative to the bank, as the favourites hold it; empty when it is not a plain
// path below the bank. Taken from the text alone: the scanner never follows a folder link.
juce::String relativeToBank (const juce::String& path, const juce::String& bankPrefix)
{
    // A prefix of length 1 is the bare "/" of an empty or root bank folder, which would match
    // every absolute path.
    if (bankPrefix.length() <= 1 || ! path.startsWith (bankPrefix) || path.length() == bankPrefix.length())
        return {};
    const auto relative = path.substring (bankPrefix.length());
    if (relative.containsChar ('\\'))
        return {};
    for (auto p = relative.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() < 0x20)
            return {};
    return relative;
}
} // namespace

BankSearchResult searchBank (const BankIndex* index, const BankSearchQuery& query)
{
    BankSearchResult result;
    // No words means no result, not the whole bank.
    if (index == nullptr || query.words.isEmpty())
        return result;

    // Folded once into a set, so each entry needs a single lookup however many favourites there
    // are.
    std::unordered_set<juce::String> starred;
    juce::String bankPrefix;
    if (query.starFilter)
    {
        for (const auto& favourite : query.favourites)
            starred.insert (casefold::toLowerCase (favourite));
        bankPrefix = query.bankFolder.getFullPathName().trimCharactersAtEnd ("/") + "/";
    }

    for (const auto& entry : index->entries)
    {
        // The std::function may be empty and is tested before the call. Entries left out here are
        // missing from matchCount too.
        if (query.isPendingLocalChange && query.isPendingLocalChange (entry.path))
            continue;

        bool matches = true;
        for (const auto& word : query.words)
            if (! matchesSearchWord (word, entry.searchText, entry.foldedTags))
            {
                matches = false;
                break;
            }
        if (! matches)
            continue;

        if (query.starFilter)
        {
            const auto relative = relativeToBank (entry.path, bankPrefix);
            if (relative.isEmpty() || starred.count (casefold::toLowerCase (relative)) == 0)
                continue;
        }

        // Counting goes on past the cap: 812 matches leave 500 paths and a matchCount of 812.
        ++result.matchCount;
        if (result.paths.size() < searchResultCap)
            result.paths.add (entry.path);
    }
    return result;
}

juce::String matchCountText (const BankSearchResult& result)
{
    return juce::String (result.paths.size()) + " / " + juce::String (result.matchCount);
}

juce::String searchStatusSentence (const BankIndex* index, const juce::String& query, int matchCount, bool starFilter)
{
    const auto q = casefold::trimWhiteSpace (query);
    if (index == nullptr)
        return "still reading the bank - \"" + q + "\" will be answered as soon as the first pass finishes.";

    const auto n = matchCount;
    const auto u = index->unreadCount;
    const auto t = (int) index->entries.size();

    // Has to come before the plain n == 0 case, which would call the search finished while u
    // presets are known by name and folder only.
    if (n == 0 && u > 0)
        return "no match yet for \"" + q + "\" - still reading " + juce::String (u) + " of " + juce::String (t)
               + " presets.";
    if (n == 0)
    {
        juce::String sentence = "nothing matches \"" + q
                                + "\". Descriptions and tags are searched too; type #tag to search tags only.";
        if (starFilter)
            sentence << " The star is lit, so only favorites were considered.";
        return sentence;
    }
    if (n <= searchResultCap)
    {
        juce::String sentence = juce::String (n) + " match" + (n == 1 ? "" : "es") + " for \"" + q
                                + "\" - the folder each one lives in is on the right.";
        if (u > 0)
            sentence << " Still reading " << u << " presets.";
        return sentence;
    }
    // Only counts above searchResultCap get this far, so the list is known to be cut short.
    return "showing the first " + juce::String (searchResultCap) + " of " + juce::String (n)
           + " matches - type another word.";
}
