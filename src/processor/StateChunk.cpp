// The host state chunk: save and restore of the instance's whole state.
#include "processor/PluginProcessor.h"
#include "engine/Engine.h"
#include "presets/CaseFolding.h"

#include "presets/BankFolder.h"
#include "presets/NameRules.h"
#include "presets/PresetFile.h"
#include "presets/StoredValues.h"
#include "presets/XmlNesting.h"
#include "platform/Files.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
// Largest chunk that setStateInformation accepts; a longer one is refused before parsing and the
// running state stays as it was.
constexpr int maximumChunkBytes = 65536;
constexpr int sessionFormat = 1;

// Looks at direct children only and ignores letter case in the tag. It returns straight after the
// removal, because the iterator stands on the deleted child; a second child with the same tag
// stays, and a missing tag changes nothing.
void removeFirstChild (juce::XmlElement& root, const juce::String& tag)
{
    for (auto* child : root.getChildIterator())
    {
        if (casefold::equalsIgnoringCase (child->getTagName(), tag))
        {
            root.removeChildElement (child, true);
            return;
        }
    }
}

// "%.9g" without the C locale.
juce::String nineDigits (double x)
{
    // Nine significant digits are enough to tell any two 32-bit floats apart, so a baseline value
    // read back as float equals the one written: 0.1f is written as 0.100000001.
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::general, 9);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

// The leading decimal digits of a text (after white space and a sign), saturating at the limits.
int64_t readLeadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    uint64_t magnitude = 0;
    // A negative number may reach a magnitude one larger than a positive one, since the 64-bit
    // range is not symmetric.
    const uint64_t limit = negative ? (uint64_t) std::numeric_limits<int64_t>::max() + 1
                                    : (uint64_t) std::numeric_limits<int64_t>::max();
    bool saturated = false;
    while (*p >= '0' && *p <= '9')
    {
        const auto digit = (uint64_t) (p.getAndAdvance() - '0');
        // Tests before multiplying, so the magnitude can't pass the limit. With 922337203685477580
        // read so far and a positive limit ending in 5807, a next digit 7 still fits exactly,
        // while 8 saturates. The remaining digits are then consumed without effect.
        if (! saturated && magnitude > (limit - digit) / 10)
            saturated = true;
        if (! saturated)
            magnitude = magnitude * 10 + digit;
    }
    if (saturated)
        magnitude = limit;
    // The smallest int64_t is returned by name, because its magnitude doesn't fit a positive
    // int64_t and so can't be made by negation. Text without digits gives 0, and "-12abc" gives
    // -12.
    if (negative)
        return magnitude == (uint64_t) std::numeric_limits<int64_t>::max() + 1 ? std::numeric_limits<int64_t>::min()
                                                                              : -(int64_t) magnitude;
    return (int64_t) magnitude;
}

// Exact equality on purpose, with no tolerance: the callers ask whether a value survives storing
// or migration unchanged.
bool sameFloat (float a, float b) noexcept { return a == b; }

// The framework prints double properties through the global locale; print them plainly.
void printDoublesPlainly (const juce::ValueTree& tree, juce::XmlElement& xml)
{
    // Walks the tree and its XML in step, relying on createXml having written the children in tree
    // order. It must therefore run before children are removed from or added to the XML.
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        if (value.isDouble())
            xml.setAttribute (name, serialiseDoubleText ((double) value));
    }
    auto* child = xml.getFirstChildElement();
    for (const auto& sub : tree)
    {
        if (child == nullptr)
            break;
        printDoublesPlainly (sub, *child);
        child = child->getNextElement();
    }
}
} // namespace

//==================================================================================================
ParameterValueMap PluginProcessor::snapshotParameterValues()
{
    // Holds plain parameter values, not normalised ones, keyed by parameter ID. Parameters without
    // an ID or without a raw value are left out.
    ParameterValueMap map;
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (auto* raw = valueTreeState.getRawParameterValue (withId->paramID))
                map[withId->paramID] = raw->load();
    return map;
}

void PluginProcessor::noteWholesaleValueChange()
{
    engineSwitchRestoreCounter.fetch_add (1);
    // The reader count goes up before the engine pointer is loaded and down after its last use, so
    // it covers the whole time this thread holds the pointer. Keep that order when adding engine
    // calls here.
    engineReaders.fetch_add (1);
    if (auto* engine = liveEngine.load())
        engine->requestSnap();
    engineReaders.fetch_sub (1);
    matchArmed.store (false);
    matchTrimValue.store (-1000.0f);
}

//==================================================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);

    const auto state = valueTreeState.copyState();
    auto xml = state.createXml();
    if (xml == nullptr)
        return;
    printDoublesPlainly (state, *xml);

    removeFirstChild (*xml, "ABSlots");

    // When no file is loaded, the path of a missing one is written instead, so a preset whose file
    // has gone keeps its identity through a save and restore.
    const auto file = loadedPath != juce::File() ? loadedPath : getMissingLoadedFile();
    xml->setAttribute ("qv_z47_loadedname", loadedName);
    xml->setAttribute ("qv_z47_loadedpath", file != juce::File() ? toBankRelativePath (file) : juce::String());
    xml->setAttribute ("qv_z47_loadedmtime", juce::String (loadedMtime));
    xml->setAttribute ("qv_z47_sessionfmt", juce::String (sessionFormat));
    xml->setAttribute ("qv_z47_versioncode", juce::String (z47p::currentVersionCode));
    xml->setAttribute ("qv_z47_eco", ecoRequested.load() ? "1" : "0");

    removeFirstChild (*xml, "PresetBaseline");

    // Collects the values as the document spells them, because those are what a restore will read
    // back.
    std::map<juce::String, double> documentValues;
    for (auto* child : xml->getChildIterator())
        if (casefold::equalsIgnoringCase (child->getTagName(), "PARAM"))
            documentValues[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");

    // Created even when it ends up empty: setStateInformation takes the element's presence as the
    // sign that a baseline was saved.
    auto* baseline = xml->createNewChildElement ("PresetBaseline");
    for (const auto& [id, b] : presetBaseline)
    {
        if (isInternalParameterId (id))
            continue;
        // Only values that differ from the current ones are stored. With a baseline of 0.5 and the
        // parameter at 0.7, a V entry of 0.5 is written; with both at 0.5 nothing is, and the
        // restore takes the baseline from the parameter itself.
        if (const auto it = documentValues.find (id); it != documentValues.end() && sameFloat ((float) it->second, b))
            continue;
        if (auto* raw = valueTreeState.getRawParameterValue (id); raw != nullptr && sameFloat (raw->load(), b))
            continue;
        auto* v = baseline->createNewChildElement ("V");
        v->setAttribute ("id", id);
        v->setAttribute ("v", nineDigits ((double) b));
    }

    copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Has to be taken before anything is replaced: seedSlotsAfterRestore compares the other A/B
    // slot with these old values.
    const auto previous = snapshotParameterValues();

    const juce::ScopedLock sl (stateLock);

    // Size and nesting depth are checked on the raw bytes, before the XML parser runs. Until the
    // root tag has been accepted below, a refused chunk returns with nothing changed.
    if (data == nullptr || sizeInBytes < 1 || sizeInBytes > maximumChunkBytes
        || xmlNestingDepth (data, (size_t) sizeInBytes) > maximumXmlDepth)
        return;

    auto doc = getXmlFromBinary (data, sizeInBytes);
    if (doc == nullptr || ! casefold::equalsIgnoringCase (doc->getTagName(), valueTreeState.state.getType().toString()))
        return;

    // Whether the attribute exists matters as well as its text: an empty stored name is kept as
    // empty, while an absent one allows the fallback to the qv_z47_presetname value further down.
    const bool hadName = doc->hasAttribute ("qv_z47_loadedname");
    const bool hadEco = doc->hasAttribute ("qv_z47_eco");
    const int ecoValue = doc->getIntAttribute ("qv_z47_eco", 0);
    doc->removeAttribute ("qv_z47_eco");

    removeFirstChild (*doc, "ABSlots");

    bool osOn = false, hdType = false;
    for (auto* child : doc->getChildIterator())
    {
        if (! casefold::equalsIgnoringCase (child->getTagName(), "PARAM"))
            continue;
        // The resolved ID is written back into the document, so the migration and the completion
        // loop below can compare against current IDs directly.
        const auto id = resolveParameterIdAlias (child->getStringAttribute ("id"));
        child->setAttribute ("id", id);
        if (id == "infoDump")
            child->setAttribute ("value", serialiseDoubleText (0.0));
        auto value = child->getDoubleAttribute ("value");
        // A NaN or infinity loses its attribute and so counts as absent; the completion loop later
        // fills in the parameter's present value. For the ECO decision it counts as 0.
        if (! std::isfinite (value))
        {
            child->removeAttribute ("value");
            value = 0.0;
        }
        if (id == "osbtn")
            osOn = value > 0.5;
        else if (id == "oversampletype")
            hdType = std::nearbyint (value) == 2.0;
    }

    // ECO: the stored choice, else what an older version's oversampling settings imply.
    const int version = doc->getIntAttribute ("qv_z47_versioncode", 0);
    // For example, without a stored choice, version 0x20000 with osbtn 1 and oversampletype 2
    // gives ECO off, and the same with oversampletype 1 gives ECO on. From 0x30000 a missing
    // choice means off.
    const bool eco = hadEco ? ecoValue != 0 : (version >= 0x30000 ? false : ! (osOn && hdType));
    setEcoMode (eco, false);

    ParameterValueMap overrides;
    bool hasBaseline = false;
    for (auto* child : doc->getChildIterator())
    {
        if (! casefold::equalsIgnoringCase (child->getTagName(), "PresetBaseline"))
            continue;
        hasBaseline = true;
        for (auto* v : child->getChildIterator())
        {
            if (! casefold::equalsIgnoringCase (v->getTagName(), "V") || ! v->hasAttribute ("v"))
                continue;
            const auto id = resolveParameterIdAlias (v->getStringAttribute ("id"));
            const auto x = v->getDoubleAttribute ("v");
            // Entries for internal or unknown parameters and non-finite numbers are dropped, so
            // those baselines follow the restored parameter values.
            if (! isInternalParameterId (id) && valueTreeState.getParameter (id) != nullptr && std::isfinite (x))
                overrides[id] = (float) x;
        }
        // Only the first PresetBaseline is used. The loop must end here, because the child it
        // stands on has just been deleted.
        doc->removeChildElement (child, true);
        break;
    }

    const int versionCode = doc->hasAttribute ("qv_z47_versioncode") ? z47p::readVersionCode (*doc) : 0;
    if (versionCode < z47p::currentVersionCode)
    {
        if (hasBaseline)
        {
            // The stored baseline is sparse, so the complete old set is rebuilt first: the
            // document's values, with the baseline entries laid over them. This must read the
            // document before migrateSessionDocument changes it.
            ParameterValueMap s;
            for (auto* child : doc->getChildIterator())
                if (casefold::equalsIgnoringCase (child->getTagName(), "PARAM") && child->hasAttribute ("value"))
                    s[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
            for (const auto& [id, v] : overrides)
                s[id] = v;
            const auto before = s;
            if (! s.empty() && z47p::needsStateMigration (versionCode))
                z47p::migratePresetValues (versionCode, s);
            for (const auto& [id, v] : s)
            {
                if (valueTreeState.getParameter (id) == nullptr)
                    continue;
                // Values that the migration changed or added become overrides. A baseline of 0.7
                // that was omitted as equal to its parameter, and that migrates to 0.35, now needs
                // an entry of its own; an unchanged one doesn't.
                const auto it = before.find (id);
                if (it == before.end() || ! sameFloat (it->second, v))
                    overrides[id] = v;
            }
        }
        if (z47p::needsStateMigration (versionCode))
            z47p::migrateSessionDocument (versionCode, *doc);
    }

    // The framework gives a parameter entry without a value its default: complete every entry
    // with the value the parameter has now, so a value the chunk lacks stays where it is.
    for (const auto& id : parameterIds)
    {
        // Runs after the migration, because the live values filled in here already have their
        // current meaning and must not be converted.
        auto* raw = valueTreeState.getRawParameterValue (id);
        if (raw == nullptr)
            continue;
        juce::XmlElement* entry = nullptr;
        for (auto* child : doc->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                entry = child; // the framework takes the last entry for an id
        if (entry == nullptr)
        {
            entry = doc->createNewChildElement ("PARAM");
            entry->setAttribute ("id", id);
        }
        // Also completes the entries whose non-finite value was removed above. An existing value
        // is left alone.
        if (! entry->hasAttribute ("value"))
            entry->setAttribute ("value", serialiseDoubleText (id == "infoDump" ? 0.0 : (double) raw->load()));
    }

    // The root was accepted in any letter case; the state keeps its own type.
    doc->setTagName (valueTreeState.state.getType().toString());
    valueTreeState.replaceState (juce::ValueTree::fromXml (*doc));

    noteWholesaleValueChange();
    lastHostGainReduction = -1.0f;

    const auto root = valueTreeState.state;
    auto name = sanitiseDisplayText (root.getProperty ("qv_z47_loadedname").toString());
    loadedName = name;
    if (name.isEmpty() && ! hadName)
    {
        const auto x = getExtraValue ("qv_z47_presetname");
        if (x.isNotEmpty() && x != "-1")
        {
            // Keeps the part after the last slash of either kind, so "Drums/Kick" becomes "Kick".
            // Without a slash both searches give -1 and the substring starts at 0, the whole text.
            const auto cut = juce::jmax (x.lastIndexOfChar ('/'), x.lastIndexOfChar ('\\'));
            name = sanitiseDisplayText (x.substring (cut + 1));
            loadedName = name;
        }
    }

    clearLoadedPreset();

    const auto rel = root.getProperty ("qv_z47_loadedpath").toString();
    if (rel.isNotEmpty())
    {
        const auto file = fromBankRelativePath (rel);
        if (file != juce::File())
        {
            // A stored path that is no longer a file is recorded as missing, together with the
            // name. For a file that exists, the modification time comes from the chunk, not from
            // the disk.
            if (platform::entryKind (file) == platform::EntryKind::file)
            {
                loadedPath = file;
                loadedMtime = readLeadingInteger (root.getProperty ("qv_z47_loadedmtime").toString());
                missingPath = juce::File();
                missingName.clear();
            }
            else
            {
                setMissingLoadedFile (file, name);
            }
        }
    }

    // Undoes the omission made when saving: start from the values just restored, then lay the
    // overrides on top. IDs that have no parameter now are ignored.
    auto base = snapshotParameterValues();
    for (const auto& [id, v] : overrides)
        if (auto it = base.find (id); it != base.end())
            it->second = v;
    presetBaseline = base;

    const auto seedName = name.isEmpty() ? juce::String ("INIT") : name;
    // An empty map tells seedSlotsAfterRestore that the chunk had no baseline, and it then leaves
    // the slots' baselines as the slot calls set them.
    auto seedBaseline = hasBaseline ? base : ParameterValueMap();
    // The slots are seeded at once only on the message thread. On another thread, or when no
    // message manager exists, the data is parked for slotSeeder.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        seedSlotsAfterRestore (seedName, std::move (seedBaseline), previous);
    }
    else
    {
        pendingSeedName = seedName;
        // Several restores may arrive before the seeder runs. The old values are kept from the
        // first, because the slots still date from before it, while name and baseline come from
        // the latest.
        if (! seedPending)
        {
            pendingSeedPreviousValues = previous;
            seedPending = true;
        }
        pendingSeedBaseline = std::move (seedBaseline);
        slotSeeder.triggerAsyncUpdate();
    }

    clearPreviousState();
    restoredWidth.store ((int) root.getProperty ("qv_z47_width", 0));
    restoreCount.fetch_add (1);
}

//==================================================================================================
void PluginProcessor::seedSlotsAfterRestore (const juce::String& name, ParameterValueMap baseline,
                                             const ParameterValueMap& previousValues)
{
    const auto active = abSlots.activeIndex();
    // The other slot held something different from the values before the restore, so it is kept
    // and only the active slot takes the restored state.
    if (abSlots.otherDiffersFrom (previousValues))
    {
        abSlots.storeCurrent (name);
        if (! baseline.empty())
            abSlots.slots[(size_t) active].baseline = std::move (baseline);
        return;
    }

    // Both slots matched, so both take the restored state. The baseline is copied into each slot
    // here, whereas the branch above can move it into its single target.
    abSlots.resetBoth (name);
    if (! baseline.empty())
        for (auto& slot : abSlots.slots)
            slot.baseline = baseline;
}

void PluginProcessor::SlotSeeder::handleAsyncUpdate()
{
    // Local copies are taken under the lock, so a restore on another thread can't replace them
    // halfway through the seeding.
    juce::String name;
    ParameterValueMap baseline, previous;
    {
        const juce::ScopedLock sl (owner.stateLock);
        name = owner.pendingSeedName;
        baseline = owner.pendingSeedBaseline;
        previous = std::move (owner.pendingSeedPreviousValues);
        owner.pendingSeedPreviousValues.clear();
        // From here on, the next deferred restore records its own previous values again.
        owner.seedPending = false;
    }
    owner.seedSlotsAfterRestore (name, std::move (baseline), previous);
}
