#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

// One pass of the bank scanner: every preset file of the bank with its time, note, tags and the
// folded text that search matches against, plus the fingerprint of the bank's tree.
// Threads: built on the scanner thread, then handed to the message thread and never changed again;
// both threads may read a handed-over index at once.
struct BankIndex
{
    struct Entry
    {
        juce::String path;             // full path of the preset file
        int64_t mtime = 0;             // last write, ms since 1970; 0 when unknown
        juce::String searchText;       // foldKey of name, folder and, once read, note and tags
        juce::String description;      // the note as read
        juce::StringArray tags;        // as read, in file order
        juce::StringArray foldedTags;  // foldKey of each tag
        bool wasRead = false;          // read in this pass or an earlier one
        bool readOk = false;           // readPresetFile's answer when it was read
    };

    std::vector<Entry> entries;                     // in comparePresetPaths order
    std::unordered_map<juce::String, int> rowOfPath; // exact full path -> position in entries
    int unreadCount = 0;                            // listed but not read: the read budget ran out
    int64_t fingerprint = 0;

    // The entry of exactly this path, or null.
    const Entry* find (const juce::String& path) const;
};

// Preset files read per pass at most; the rest is read by later passes.
inline constexpr int bankReadBudget = 2000;

// The bank folder as the scanner and the bank refresh see it: taken once per process.
const juce::File& scannerBankFolder();

// Walks one folder and everything below it, skipping names that begin with "." and symbolic links
// to folders. Adds every counted item to the fingerprint; with an index, appends an entry for each
// preset file (taken over from previous when its path and time are unchanged and it was read,
// else read while the budget lasts). thread may be null (no exit checks), index null (fingerprint
// only), previous null (nothing taken over). Returns the fingerprint sum of the subtree, or 0 when
// the thread was asked to exit.
int64_t walkBank (const juce::File& root, const juce::File& folder, const juce::Thread* thread, BankIndex* index,
                  const BankIndex* previous, int& budget);

// Fills index for the whole bank below root: false when root is not an existing folder or the
// thread was asked to exit.
bool buildBankIndex (const juce::File& root, const juce::Thread* thread, BankIndex& index, const BankIndex* previous);

// The fingerprint of the tree below root without reading any file; 0 when root is not a folder.
int64_t computeBankFingerprint (const juce::File& root);
// The same for the scanner's bank folder.
int64_t computeBankFingerprint();

// Puts paths in comparePresetPaths order (paths that compare equal in any order), splitting and
// folding each path once instead of at every comparison.
void sortPresetPaths (juce::StringArray& paths);
