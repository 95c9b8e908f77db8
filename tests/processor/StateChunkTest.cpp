/*
 * Saves a processor's state to a chunk, usually edits the XML inside it, restores the result into
 * the same or another processor and checks parameters, extras, the loaded preset, the baseline and
 * the A/B slots. The usual path is save, documentOf, an edit, chunkOf, then restore, so a case
 * differs from a genuine save only in what it edits. restoreCount tells whether a chunk was
 * accepted: it is expected to rise by one for an accepted chunk and to stand still for a refused
 * one. Two tests add threads, one saving while audio and parameter changes run, one restoring from
 * a separate host thread.
 */
#include "StateTestSupport.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace statetest;

namespace
{
// A chunk of exactly the given size, padded inside the root's attributes.
juce::MemoryBlock chunkOfSize (PluginProcessor& p, int size)
{
    auto doc = documentOf (save (p));
    // The empty attribute goes in first, so its name and quotes are already counted in base and
    // each "p" then adds exactly one byte. With a base of 5000 and a size of 65537, the pad gets
    // 60537 letters. The size must not be below base.
    doc->setAttribute ("pad", "");
    const auto base = (int) chunkOf (*doc).getSize();
    doc->setAttribute ("pad", juce::String::repeatedString ("p", size - base));
    return chunkOf (*doc);
}
} // namespace

TEST (StateChunk, RoundTripIntoAFreshInstanceKeepsEverything)
{
    presettest::BankScratch bank;
    const auto presetFile = bank.folder.getChildFile ("Kick.Vorlainepreset");
    // The file has to exist when b is restored, because a stored path whose file is gone comes
    // back as missing instead of loaded.
    presetFile.replaceWithText ("stands in for a preset file");

    PluginProcessor a;
    setValue (a, "bypss", 1.0f);
    LoadedPresetRecord preset;
    preset.values = { { "trshld", -20.0f }, { "ratio", 4.0f } };
    a.loadPresetRecord (preset, "Kick");
    a.setLoadedPreset (presetFile, "Kick", 1700000000123);
    // Moving the threshold after the load puts the live value, -12, apart from the baseline, -20.
    // Ratio stays at 4 in both, so it gets no baseline entry.
    setValue (a, "trshld", -12.0f);
    a.setStateEntry ("dark", "qv_z47_theme", "EXTRA");
    a.valueTreeState.state.setProperty ("qv_z47_width", 900, nullptr);

    const auto chunk = save (a);
    auto doc = documentOf (chunk);
    ASSERT_NE (doc, nullptr);
    auto* baseline = doc->getChildByName ("PresetBaseline");
    ASSERT_NE (baseline, nullptr);
    EXPECT_EQ (doc->getChildElement (doc->getNumChildElements() - 1), baseline);
    ASSERT_EQ (baseline->getNumChildElements(), 1); // only the moved threshold differs
    EXPECT_EQ (baseline->getChildElement (0)->getStringAttribute ("id"), "trshld");
    EXPECT_EQ (baseline->getChildElement (0)->getStringAttribute ("v"), "-20");
    // The stored path starts with the bank folder's own name, so the bank's absolute location does
    // not enter this attribute.
    EXPECT_EQ (doc->getStringAttribute ("qv_z47_loadedpath"), bank.folder.getFileName() + "/Kick.Vorlainepreset");

    PluginProcessor b;
    restore (b, chunk);
    EXPECT_EQ (comparable (b), comparable (a));
    EXPECT_EQ (b.getExtraValue ("qv_z47_theme"), "dark");
    EXPECT_EQ (b.getExtraValue ("qv_z47_presetname"), "Kick");
    EXPECT_EQ (b.getLoadedPresetName(), "Kick");
    EXPECT_EQ (b.getLoadedPresetPath(), presetFile);
    EXPECT_EQ (b.getLoadedPresetMtime(), 1700000000123);
    // The chunk lists only the baseline values that differ, so the others have to be filled in
    // from the restored parameters. Equal maps cover both kinds.
    EXPECT_EQ (b.copyPresetBaseline(), a.copyPresetBaseline());
    EXPECT_EQ (b.copyPresetBaseline().at ("trshld"), -20.0f);
    EXPECT_EQ (valueOf (b, "trshld"), -12.0f);
    EXPECT_EQ (b.restoreCount.load(), 1);
    EXPECT_EQ (b.restoredWidth.load(), 900);
    // A fresh instance has no slot with a different sound to protect, so the restore fills each of
    // them.
    for (const auto& slot : b.abSlots.slots)
    {
        EXPECT_EQ (slot.name, "Kick");
        EXPECT_EQ (slot.baseline, b.copyPresetBaseline());
    }

    // Saving the restored instance gives the same document.
    EXPECT_EQ (documentOf (save (b))->toString(), doc->toString());
}

TEST (StateChunk, AValueTheChunkLacksSurvivesTwoRoundTrips)
{
    PluginProcessor a;
    setValue (a, "ratio", 7.0f);
    setValue (a, "trshld", -9.0f);
    auto doc = documentOf (save (a));
    // A chunk can lack a value in two ways: the ratio entry is gone altogether, while the
    // threshold entry is there but holds no usable number. In both cases the receiving processor
    // must keep its own value.
    doc->removeChildElement (paramEntry (*doc, "ratio"), true);
    paramEntry (*doc, "trshld")->setAttribute ("value", "nan");

    PluginProcessor b;
    // These differ from a's 7 and -9, so a value taken over from a would show.
    setValue (b, "ratio", 5.0f);
    setValue (b, "trshld", -3.0f);
    restore (b, chunkOf (*doc));
    EXPECT_EQ (valueOf (b, "ratio"), 5.0f);
    EXPECT_EQ (valueOf (b, "trshld"), -3.0f);

    // The next save must carry 5 and -3 as ordinary entries again. A restore that kept the live
    // values but left the gap in the saved state would pass the checks on b and could lose them
    // here.
    PluginProcessor c;
    restore (c, save (b));
    EXPECT_EQ (valueOf (c, "ratio"), 5.0f);
    EXPECT_EQ (valueOf (c, "trshld"), -3.0f);
    PluginProcessor d;
    restore (d, save (c));
    EXPECT_EQ (valueOf (d, "ratio"), 5.0f);
}

TEST (StateChunk, RefusedChunksChangeNothing)
{
    PluginProcessor p;
    setValue (p, "ratio", 6.0f);
    const auto good = save (p);

    auto withRoot = [&] (const juce::String& tag) {
        auto doc = documentOf (good);
        doc->setTagName (tag);
        return chunkOf (*doc);
    };
    auto nestedChunk = [&] (int depth) {
        auto doc = documentOf (good);
        auto* e = doc.get();
        // The root is level 1, so the loop starts at 1: a depth of 65 adds a chain of 64 elements
        // below it.
        for (int i = 1; i < depth; ++i)
            e = e->createNewChildElement ("N");
        return chunkOf (*doc);
    };
    // A chunk begins with four bytes of magic number and four of text length. Byte 0 spoils the
    // first, bytes 4 to 7 clear the second.
    auto badMagic = good;
    badMagic[0] = 'X';
    auto zeroLength = good;
    zeroLength[4] = zeroLength[5] = zeroLength[6] = zeroLength[7] = 0;
    // The text ends inside the PARAM tag. If a partly parsed document were applied, p's ratio
    // would go from 6 to 2.
    const auto broken = presettest::container ("<Vorlaine><PARAM id=\"ratio\" value=\"2\"");

    PluginProcessor other;
    // Ratio 2 against p's 6 makes an accepted oversized chunk visible in p's next save.
    setValue (other, "ratio", 2.0f);
    const struct
    {
        const char* name;
        juce::MemoryBlock chunk;
    } refused[] = {
        { "empty", {} },
        { "one byte over", chunkOfSize (other, 65537) },
        { "nested 65 deep", nestedChunk (65) },
        { "bad magic", badMagic },
        { "zero length", zeroLength },
        { "broken XML", broken },
        { "another root", withRoot ("Other") },
    };

    for (const auto& c : refused)
    {
        const auto before = save (p);
        // The empty case passes a valid pointer with size 0, so the size alone has to cause the
        // refusal. The null pointer gets its own call after the loop.
        p.setStateInformation (c.chunk.getSize() > 0 ? c.chunk.getData() : good.getData(), (int) c.chunk.getSize());
        EXPECT_EQ (save (p), before) << c.name;
        // Several of these chunks derive from p's own save, so accepting one could leave the saved
        // bytes equal. The count would still give it away.
        EXPECT_EQ (p.restoreCount.load(), 0) << c.name;
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (p.restoreCount.load(), 0);

    // The size limit is inclusive: 65536 bytes are accepted, while the 65537 above are refused.
    const auto exact = chunkOfSize (other, 65536);
    ASSERT_EQ (exact.getSize(), 65536u);
    restore (p, exact);
    EXPECT_EQ (p.restoreCount.load(), 1);
    EXPECT_EQ (valueOf (p, "ratio"), 2.0f);

    setValue (other, "ratio", 8.0f);
    auto lower = documentOf (save (other));
    // A root that differs from the state type only in case is accepted, unlike "Other". Ratio
    // moves to 8 first, because p already holds 2 from the restore before and an ignored chunk
    // would otherwise go unnoticed.
    lower->setTagName ("vorlaine");
    restore (p, chunkOf (*lower));
    EXPECT_EQ (valueOf (p, "ratio"), 8.0f);
    // The restored root's spelling does not stick: every later save writes the state type.
    EXPECT_EQ (documentOf (save (p))->getTagName(), "Vorlaine");
    EXPECT_EQ (p.valueTreeState.state.getType().toString(), "Vorlaine");

    // 64 levels are the deepest nesting accepted. The count is 3 by now: the chunk of exact size,
    // the lower-case root and this one.
    restore (p, nestedChunk (64));
    EXPECT_EQ (p.restoreCount.load(), 3);
}

// A session chunk of '&' text blocked the host for seconds per instance. The bound is loose on purpose.
TEST (StateChunk, AChunkOfAmpersandTextIsRefusedQuickly)
{
    PluginProcessor p;
    setValue (p, "ratio", 6.0f);
    const auto before = save (p);

    const juce::String head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vorlaine>");
    // The container adds 9 bytes to the text, so the ampersands fill the chunk to exactly 65536.
    // It has to stay within the size limit, or its size alone would be a reason to refuse it and
    // the parsing cost would go untested.
    const auto chunk = presettest::container (head + juce::String::repeatedString ("&", 65536 - 9 - head.length()));
    ASSERT_EQ (chunk.getSize(), 65536u);

    const auto start = std::chrono::steady_clock::now();
    restore (p, chunk);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    EXPECT_LT (seconds, 1.0);
    EXPECT_EQ (p.restoreCount.load(), 0);
    EXPECT_EQ (save (p), before);
}

TEST (StateChunk, EcoChoiceComesFromTheChunkOrFromOlderOversamplingSettings)
{
    struct Case
    {
        // Null leaves the attribute out of the chunk.
        const char* eco;
        int version;
        float osOn, osType;
        bool expected;
    };
    // An eco attribute decides by itself, as the last two rows show. Without one, version 131587
    // derives the choice from oversampling: on with type 2 gives false, while on with type 1, or
    // off, gives true. Version 196608 does not derive it, so the fourth row expects false although
    // oversampling is off.
    const Case cases[] = {
        { nullptr, 131587, 1, 2, false }, { nullptr, 131587, 1, 1, true }, { nullptr, 131587, 0, 2, true },
        { nullptr, 196608, 0, 1, false }, { "1", 196871, 1, 2, true },     { "0", 131587, 0, 1, false },
    };
    PluginProcessor p;
    for (const auto& c : cases)
    {
        auto doc = documentOf (save (p));
        doc->removeAttribute ("qv_z47_eco");
        if (c.eco != nullptr)
            doc->setAttribute ("qv_z47_eco", c.eco);
        doc->setAttribute ("qv_z47_versioncode", c.version);
        paramEntry (*doc, "osbtn")->setAttribute ("value", c.osOn);
        paramEntry (*doc, "oversampletype")->setAttribute ("value", c.osType);
        // Starting from the opposite of the expected value proves that this restore wrote the
        // flag, not that an earlier case left it right.
        p.ecoRequested.store (! c.expected);
        restore (p, chunkOf (*doc));
        EXPECT_EQ (p.ecoRequested.load(), c.expected) << (c.eco ? c.eco : "-") << " " << c.version << " " << c.osType;
        // The choice moves into ecoRequested and must not stay behind as a property of the state
        // tree.
        EXPECT_FALSE (p.valueTreeState.state.hasProperty ("qv_z47_eco"));
    }
}

TEST (StateChunk, InfoDumpComesBackOff)
{
    PluginProcessor p;
    auto doc = documentOf (save (p));
    // The entry asks for 1, yet the parameter must read 0 after the restore.
    paramEntry (*doc, "infoDump")->setAttribute ("value", 1);
    restore (p, chunkOf (*doc));
    EXPECT_EQ (valueOf (p, "infoDump"), 0.0f);
}

TEST (StateChunk, OlderStatesMoveReplacedParametersAndTheirBaseline)
{
    PluginProcessor p;
    auto doc = documentOf (save (p));
    doc->setAttribute ("qv_z47_versioncode", 131587);
    // An older version number and no entry for this id make the chunk look like an older state.
    // The 5 stored under qv_z47_bwrls_sldr then has to arrive here, and the parameter it came from
    // reads 10 instead of 5.
    doc->removeChildElement (paramEntry (*doc, "qv_z47_lmtrls_sldr"), true);
    paramEntry (*doc, "qv_z47_bwrls_sldr")->setAttribute ("value", 5);
    // The baseline has to move along with the value. If the 4 stayed under the old id, the moved
    // value would have no matching baseline to be compared with.
    auto* v = doc->getChildByName ("PresetBaseline")->createNewChildElement ("V");
    v->setAttribute ("id", "qv_z47_bwrls_sldr");
    v->setAttribute ("v", 4);

    restore (p, chunkOf (*doc));
    EXPECT_EQ (valueOf (p, "qv_z47_lmtrls_sldr"), 5.0f);
    EXPECT_EQ (valueOf (p, "qv_z47_bwrls_sldr"), 10.0f);
    EXPECT_EQ (p.copyPresetBaseline().at ("qv_z47_lmtrls_sldr"), 4.0f);
}

TEST (StateChunk, LoadedNameFallsBackToTheOldPresetNameEntry)
{
    struct Case
    {
        bool hasLoadedName;
        const char* presetName;
        const char* expected;
    };
    // Without qv_z47_loadedname, the name is the part of the old entry after the slash, forward or
    // backward, and "-1" means no name. The last row has the attribute but leaves it empty, and
    // that still blocks the fallback: its presence counts, not its content.
    const Case cases[] = {
        { false, "Drums/Kick", "Kick" }, { false, "Drums\\Snare", "Snare" }, { false, "-1", "" },
        { true, "Drums/Kick", "" },
    };
    PluginProcessor p;
    for (const auto& c : cases)
    {
        p.setStateEntry (c.presetName, "qv_z47_presetname", "EXTRA");
        auto doc = documentOf (save (p));
        if (c.hasLoadedName)
            doc->setAttribute ("qv_z47_loadedname", "");
        else
            doc->removeAttribute ("qv_z47_loadedname");
        restore (p, chunkOf (*doc));
        EXPECT_EQ (p.getLoadedPresetName(), c.expected) << c.presetName;
        // An empty loaded name appears in the slot as INIT, while the loaded name itself stays
        // empty.
        EXPECT_EQ (p.abSlots.slots[0].name, juce::String (c.expected).isEmpty() ? "INIT" : c.expected);
    }
}

TEST (StateChunk, ADeletedLoadedFileIsRememberedAsMissing)
{
    presettest::BankScratch bank;
    // This path is only named and never created, so it points into the bank but at no file.
    const auto gone = bank.folder.getChildFile ("Gone.Vorlainepreset");
    PluginProcessor p;
    auto doc = documentOf (save (p));
    doc->setAttribute ("qv_z47_loadedname", "Gone");
    doc->setAttribute ("qv_z47_loadedpath", bank.folder.getFileName() + "/Gone.Vorlainepreset");
    restore (p, chunkOf (*doc));

    EXPECT_EQ (p.getLoadedPresetName(), "Gone");
    EXPECT_EQ (p.getLoadedPresetPath(), juce::File());
    EXPECT_EQ (p.getMissingLoadedFile(), gone);
    // The next save must still write the stored path. Otherwise a single save while the file is
    // away would lose the link to it.
    EXPECT_EQ (documentOf (save (p))->getStringAttribute ("qv_z47_loadedpath"),
               bank.folder.getFileName() + "/Gone.Vorlainepreset");
}

TEST (StateChunk, LoadedPathsAndTimesFromAChunkAreOutsideInput)
{
    presettest::BankScratch bank;
    presettest::OutsideScratch outside;
    // The target really exists, so a refusal has to come from where it lies, not from its absence.
    const auto target = outside.folder.getChildFile ("Victim.Vorlainepreset");
    target.replaceWithText ("x");
    // Through this link, a path that reads as if it stayed in the bank leads out of it.
    const auto link = bank.folder.getChildFile ("out");
    ASSERT_EQ (::symlink (outside.folder.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto inside = bank.folder.getChildFile ("In.Vorlainepreset");
    inside.replaceWithText ("x");

    struct Case
    {
        juce::String path;
        const char* mtime;
        juce::File loaded;
        int64_t expectedTime;
    };
    // The first four rows must load no file: climbing with "..", an absolute path, the link, and a
    // "." part, even though that one names a file in the bank. The last three test the time:
    // numbers beyond 64 bits stop at its limits, and "  +42abc" gives 42, with the spaces skipped
    // and the trailing letters dropped.
    const Case cases[] = {
        { "../../../../../../" + target.getFullPathName().substring (1), "1", {}, 0 },
        { target.getFullPathName(), "1", {}, 0 },
        { bank.folder.getFileName() + "/out/Victim.Vorlainepreset", "1", {}, 0 },
        { bank.folder.getFileName() + "/./In.Vorlainepreset", "1", {}, 0 },
        { bank.folder.getFileName() + "/In.Vorlainepreset", "99999999999999999999999", inside, INT64_MAX },
        { bank.folder.getFileName() + "/In.Vorlainepreset", "-99999999999999999999999", inside, INT64_MIN },
        { bank.folder.getFileName() + "/In.Vorlainepreset", "  +42abc", inside, 42 },
    };
    PluginProcessor p;
    for (const auto& c : cases)
    {
        auto doc = documentOf (save (p));
        doc->setAttribute ("qv_z47_loadedname", "Victim");
        doc->setAttribute ("qv_z47_loadedpath", c.path);
        doc->setAttribute ("qv_z47_loadedmtime", c.mtime);
        restore (p, chunkOf (*doc));
        EXPECT_EQ (p.getLoadedPresetPath(), c.loaded) << c.path;
        // A refused path must not count as missing either, since the path of a missing file is
        // written out again by the next save.
        EXPECT_EQ (p.getMissingLoadedFile(), juce::File()) << c.path;
        EXPECT_EQ (p.getLoadedPresetMtime(), c.expectedTime) << c.path;
    }
    EXPECT_EQ (target.loadFileAsString(), "x");
}

TEST (StateChunk, SavesWhileTheAudioThreadRunsAreConsistent)
{
    PluginProcessor p;
    p.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<double> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    });
    std::thread changer ([&] {
        // The value cycles from 1 to 40, the same range the saved ratio is checked against below.
        for (int i = 0; running.load(); ++i)
            setValue (p, "ratio", (float) (1 + i % 40));
    });

    const auto expectedParams = (int) p.parameterIds.size();
    for (int i = 0; i < 200; ++i)
    {
        auto doc = documentOf (save (p));
        ASSERT_NE (doc, nullptr);
        int params = 0;
        for (auto* e : doc->getChildWithTagNameIterator ("PARAM"))
        {
            ++params;
            ASSERT_TRUE (e->hasAttribute ("value"));
        }
        // A save taken while entries were being replaced could hold too few or too many of them.
        ASSERT_EQ (params, expectedParams);
        const auto ratio = paramEntry (*doc, "ratio")->getDoubleAttribute ("value");
        ASSERT_TRUE (ratio >= 1.0 && ratio <= 40.0);
    }
    // Both threads must have ended before releaseResources, which must not overlap processBlock,
    // and before the last save, since a moving ratio could make p differ from q.
    running.store (false);
    audio.join();
    changer.join();
    p.releaseResources();

    PluginProcessor q;
    restore (q, save (p));
    EXPECT_EQ (comparable (q), comparable (p));
}

TEST (StateChunk, RestoresOffTheMessageThreadSeedTheSlotsLaterAndOnce)
{
    PluginProcessor source;
    setValue (source, "ratio", 4.0f);
    auto first = documentOf (save (source));
    first->setAttribute ("qv_z47_loadedname", "First");
    auto second = documentOf (save (source));
    second->setAttribute ("qv_z47_loadedname", "Second");

    PluginProcessor p;
    const auto slotsBefore = p.abSlots.slots[0].name;
    // These restores run away from the message thread, so they may only mark the slots for seeding
    // and must leave their contents alone.
    std::thread host ([&] {
        restore (p, chunkOf (*first));
        restore (p, chunkOf (*second));
    });
    host.join();

    EXPECT_TRUE (p.seedPending);
    EXPECT_EQ (p.abSlots.slots[0].name, slotsBefore);
    // Runs the pending update at once instead of waiting for the message loop. Two restores leave
    // a single update, which uses the latest state, so "First" never reaches a slot, though both
    // restores are counted.
    p.slotSeeder.handleUpdateNowIfNeeded();
    EXPECT_FALSE (p.seedPending);
    EXPECT_EQ (p.abSlots.slots[0].name, "Second");
    EXPECT_EQ (p.abSlots.slots[1].name, "Second");
    EXPECT_EQ (p.restoreCount.load(), 2);
}

TEST (StateChunk, AnOtherSlotHoldingADifferentSoundIsKept)
{
    PluginProcessor source;
    setValue (source, "ratio", 4.0f);
    const auto chunk = save (source);

    PluginProcessor p;
    p.abSlots.slots[1].filled = true;
    p.abSlots.slots[1].name = "B sound";
    p.abSlots.slots[1].record = p.captureSlotState();
    // One changed value is enough to make slot 1 a different sound that the restore must not
    // overwrite.
    p.abSlots.slots[1].record.values["ratio"] = valueOf (p, "ratio") + 1.0f;
    restore (p, chunk);
    EXPECT_EQ (p.abSlots.slots[1].name, "B sound");
    EXPECT_EQ (p.abSlots.slots[0].name, "Default"); // the name the chunk carries

    // Within the tolerance both slots take the restored sound.
    p.abSlots.slots[1].record = p.captureSlotState();
    // Ratio is 4 after the restore, so this stores about 4.00002. So small a relative difference
    // counts as the same sound, and the slot is no longer protected.
    p.abSlots.slots[1].record.values["ratio"] = valueOf (p, "ratio") * (1.0f + 0.000005f);
    restore (p, chunk);
    EXPECT_EQ (p.abSlots.slots[1].name, "Default");
}
