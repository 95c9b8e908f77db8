// Time and memory of the bank index: writes a bank of 2,000 and one of 20,000 presets (one folder
// per ten presets) into a temporary home, then measures the passes of the scanner until every file
// has been read, a steady pass over an unchanged bank, the fingerprint alone, and a search.
//   build/z47_bank_bench                 (2,000 and 20,000)
//   build/z47_bank_bench 5000            (one bank of that size)
#include "gui/browser/BankIndex.h"
#include "gui/browser/BankSearch.h"
#include "platform/Folders.h"
#include "presets/NameRules.h"
#include "presets/PresetFile.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>

namespace
{
// Steady-clock reading in fractional milliseconds. The clock never steps back, but its zero point
// is arbitrary, so just the difference of two readings means anything.
double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Scans the status text line by line. The prefix "VmRSS:" is six characters long, and stol skips
// the blanks after it and stops at the unit: "VmRSS:   10240 kB" gives 10240. Without the file or
// the line the result is -1, which callers would subtract like any other reading.
long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

// Counts bytes in live allocations, so freed memory that malloc keeps for reuse drops out here
// although it may still show in VmRSS.
size_t heapBytesInUse() { return mallinfo2().uordblks; }

void writeBank (const juce::File& root, int presets)
{
    const juce::StringArray words { "warm", "bright", "punchy", "glue", "vocal", "drum", "bass", "air" };
    // Text and tags follow from i alone, so each run writes the same bank. Preset 11 gets the note
    // "A glue setting for bright material, number 11." (11 % 8 = 3, 11 / 8 = 1) and the tags glue
    // and bass (14 % 8 = 6).
    for (int i = 0; i < presets; ++i)
    {
        LoadedPresetRecord record;
        record.name = "Preset " + juce::String (i);
        record.note = "A " + words[i % words.size()] + " setting for " + words[(i / 8) % words.size()]
                      + " material, number " + juce::String (i) + ".";
        record.tags = { words[i % words.size()], words[(i + 3) % words.size()] };
        for (const auto* id : { "trshld", "ratio", "attck", "rls", "knee", "soul", "o2" })
            record.values[id] = (float) (i % 17);
        const auto doc = buildPresetDocument (record, nullptr, false);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*doc, block);
        // Integer division nests the folders: preset 1234 lands in Group 12/Set 123. Creating a
        // folder that already exists succeeds, so the call can be repeated for the ten presets
        // that share a set.
        const auto folder = root.getChildFile ("Group " + juce::String (i / 100)).getChildFile ("Set " + juce::String (i / 10));
        folder.createDirectory();
        folder.getChildFile (record.name + presetFileExtension).replaceWithData (block.getData(), block.getSize());
    }
}

void measure (int presets)
{
    const auto root = platform::currentRoots().home.getChildFile ("bench-bank-" + juce::String (presets));
    root.deleteRecursively();
    root.createDirectory();
    writeBank (root, presets);

    // One Set folder per ten presets plus one Group folder per hundred, the latter rounded up:
    // 2,000 presets give 200 + 20 = 220.
    std::printf ("\n%d presets in %d folders\n", presets, presets / 10 + (presets + 99) / 100);

    // Both baselines are read after the bank is written, so the cost of building the presets is
    // not charged to the index.
    const auto heapBefore = heapBytesInUse();
    const auto rssBefore = residentKiB();

    std::shared_ptr<const BankIndex> current;
    double firstPassMs = 0, totalMs = 0;
    int passes = 0;
    // Each pass builds a new index with the previous one as its starting point (null on the first
    // pass) and reports in unreadCount what it left for later. The limit of 100 passes ends the
    // loop even if that count never reaches zero.
    do
    {
        auto next = std::make_shared<BankIndex>();
        const auto t0 = nowMs();
        buildBankIndex (root, nullptr, *next, current.get());
        const auto ms = nowMs() - t0;
        if (passes == 0)
            firstPassMs = ms;
        totalMs += ms;
        ++passes;
        std::printf ("  pass %d: %8.1f ms, %d still unread\n", passes, ms, next->unreadCount);
        // The old index must stay alive until the build that reads it has returned; this
        // assignment then gives up this function's hold on it.
        current = std::move (next);
    } while (current->unreadCount > 0 && passes < 100);

    // Read before the steady index exists, so that the difference covers one index and not two.
    const auto heapAfter = heapBytesInUse();
    const auto rssAfter = residentKiB();

    auto steady = std::make_shared<BankIndex>();
    auto t0 = nowMs();
    // The complete index is passed in and no file has changed since, so this is the cost of a pass
    // that finds nothing new.
    buildBankIndex (root, nullptr, *steady, current.get());
    const auto steadyMs = nowMs() - t0;

    t0 = nowMs();
    const auto fingerprint = computeBankFingerprint (root);
    const auto fingerprintMs = nowMs() - t0;

    BankSearchQuery query;
    query.bankFolder = root;
    query.words = splitSearchWords ("warm");
    t0 = nowMs();
    const auto words = searchBank (current.get(), query);
    const auto wordMs = nowMs() - t0;
    query.words = splitSearchWords ("#glue drum");
    t0 = nowMs();
    const auto tagged = searchBank (current.get(), query);
    const auto tagMs = nowMs() - t0;

    std::printf ("  complete after %d passes: %.1f ms in all (first pass %.1f ms)\n", passes, totalMs, firstPassMs);
    std::printf ("  steady pass (nothing read): %.1f ms; fingerprint alone: %.1f ms (%s)\n", steadyMs, fingerprintMs,
                 fingerprint == current->fingerprint ? "same" : "DIFFERENT");
    std::printf ("  search \"warm\": %.2f ms (%d matches); \"#glue drum\": %.2f ms (%d matches)\n", wordMs, words.matchCount,
                 tagMs, tagged.matchCount);
    // The readings are unsigned, so they are cast before subtracting: a heap that shrank prints as
    // a negative figure instead of wrapping to a huge one.
    std::printf ("  index held: heap %+.1f MB (%.0f bytes per preset), VmRSS %+.1f MB\n",
                 (double) ((long long) heapAfter - (long long) heapBefore) / 1048576.0,
                 (double) ((long long) heapAfter - (long long) heapBefore) / presets, (double) (rssAfter - rssBefore) / 1024.0);

    // Drops both indexes before the files go, and removes this bank so that the next size does not
    // share the disk with it.
    current.reset();
    steady.reset();
    root.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    // Must come before measure, which takes its bank folder from the current home and deletes and
    // rewrites it.
    testenv::installTemporaryHome();
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // atoi gives 0 for text that is not a number, which the lower bound turns into a bank of
        // one preset.
        if (argc > 1)
            measure (std::max (1, std::atoi (argv[1])));
        else
            for (int presets : { 2000, 20000 })
                measure (presets);
    }
    testenv::removeTemporaryHome();
    return 0;
}
