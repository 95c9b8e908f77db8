// The loaded-preset record: capture, application, identity, pre-load state, Default handling.
#include "processor/PluginProcessor.h"
#include "presets/CaseFolding.h"

#include "platform/Files.h"
#include "presets/AtomicFile.h"
#include "presets/BankFolder.h"
#include "presets/NameRules.h"
#include "presets/PresetFile.h"

#include <Z47BinaryData.h>

#include <cmath>

namespace
{
const juce::Identifier extraType { "EXTRA" };

// NaN on either side counts as a difference, so a NaN sitting in a parameter is overwritten by
// applyPresetValues.
bool differs (float a, float b) noexcept
{
    return std::isnan (a) || std::isnan (b) || a != b;
}

// A path equal to oldFile becomes newFile; one inside it moves along with it.
juce::File retarget (const juce::File& path, const juce::File& oldFile, const juce::File& newFile)
{
    if (path == oldFile)
        return newFile;
    // With oldFile /P/Drums and newFile /P/Kit, /P/Drums/a becomes /P/Kit/a.
    if (path.isAChildOf (oldFile))
        return newFile.getChildFile (path.getRelativePathFrom (oldFile));
    return path;
}

bool equalsOrInside (const juce::File& path, const juce::File& file)
{
    return path == file || path.isAChildOf (file);
}

// Stays in the record only when no factory copy could be read back; otherwise ensureDefaultPreset
// takes the factory note.
constexpr const char* capturedDefaultNote =
    "Loaded on every new instance of Z47 Vorlaine. Each install replaces it with the factory Default; save your own "
    "start point under a new name.";
} // namespace

//==================================================================================================
juce::File PluginProcessor::getLoadedPresetPath()
{
    const juce::ScopedLock sl (stateLock);
    return loadedPath;
}

int64_t PluginProcessor::getLoadedPresetMtime()
{
    const juce::ScopedLock sl (stateLock);
    return loadedMtime;
}

juce::String PluginProcessor::getLoadedPresetName()
{
    const juce::ScopedLock sl (stateLock);
    return loadedName;
}

// Path, name and time are copied under one lock, so they belong to the same load. Three separate
// getter calls could mix two presets.
LoadedPresetIdentity PluginProcessor::getLoadedPresetIdentity()
{
    const juce::ScopedLock sl (stateLock);
    return { loadedPath, loadedName, loadedMtime };
}

// Also drops the missing-file record, which setLoadedIdentity alone leaves in place. The nested
// lock works because juce::CriticalSection is re-entrant.
void PluginProcessor::setLoadedPreset (const juce::File& path, const juce::String& name, int64_t mtime)
{
    const juce::ScopedLock sl (stateLock);
    setLoadedIdentity ({ path, name, mtime });
    missingPath = juce::File();
    missingName.clear();
}

void PluginProcessor::setLoadedIdentity (const LoadedPresetIdentity& identity)
{
    const juce::ScopedLock sl (stateLock);
    loadedPath = identity.path;
    loadedMtime = identity.mtime;
    loadedName = identity.name;
}

void PluginProcessor::setLoadedPresetFromFile (const juce::File& path, const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    setLoadedPreset (path, name, fileTimeMs (path));
}

// loadedName stays as it is: only the link to the file, the missing-file record and the remembered
// state are dropped.
void PluginProcessor::clearLoadedPreset()
{
    const juce::ScopedLock sl (stateLock);
    loadedPath = juce::File();
    loadedMtime = 0;
    missingPath = juce::File();
    missingName.clear();
    clearPreviousState();
}

// The missing path counts only while the loaded name is the one it was recorded with. After a
// change of name the result is an empty File.
juce::File PluginProcessor::getMissingLoadedFile()
{
    const juce::ScopedLock sl (stateLock);
    return loadedName == missingName ? missingPath : juce::File();
}

void PluginProcessor::setMissingLoadedFile (const juce::File& path, const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    missingPath = path;
    missingName = name;
}

void PluginProcessor::followPresetRename (const juce::File& oldFile, const juce::File& newFile)
{
    const juce::ScopedLock sl (stateLock);
    abSlots.followFolderMove (oldFile, newFile);
    // Keeps a later restorePreviousState linked to the renamed file. A remembered state without a
    // file has nothing to move.
    if (previousState.valid && previousState.path != juce::File())
        previousState.path = retarget (previousState.path, oldFile, newFile);
}

void PluginProcessor::forgetPreviousStateFor (const juce::File& file)
{
    const juce::ScopedLock sl (stateLock);
    if (! previousState.valid || file == juce::File())
        return;
    // Either link is enough: the remembered state goes when its own preset or the loaded one is
    // this file or lies inside this folder.
    if ((previousState.path != juce::File() && equalsOrInside (previousState.path, file))
        || (loadedPath != juce::File() && equalsOrInside (loadedPath, file)))
        clearPreviousState();
}

//==================================================================================================
void PluginProcessor::rememberPreviousState()
{
    const juce::ScopedLock sl (stateLock);
    previousState.valid = true;
    // Unlike captureSlotState, this keeps bypass and the interface extras, so that
    // restorePreviousState can bring them back.
    capturePresetRecord (previousState.record, {}, {});
    previousState.name = loadedName.isEmpty() ? juce::String ("INIT") : loadedName;
    previousState.path = loadedPath;
    previousState.mtime = loadedMtime;
}

// Brings back what rememberPreviousState saved, once, and returns false when nothing is held. The
// state is taken out under the lock but applied after its release, so parameter listeners do not
// run inside this function's lock.
bool PluginProcessor::restorePreviousState()
{
    LoadedPresetHolder taken;
    {
        const juce::ScopedLock sl (stateLock);
        if (! previousState.valid)
            return false;
        taken = std::move (previousState);
        // Moving from the holder leaves a plain flag such as valid unchanged; this reset is what
        // makes a second restore return false.
        previousState = {};
    }

    applyPresetValues (taken.record);
    applyUiExtras (taken.record);
    {
        const juce::ScopedLock sl (stateLock);
        loadedPath = taken.path;
        loadedMtime = taken.mtime;
        loadedName = taken.name;
    }
    abSlots.storeCurrent (taken.name);
    // Reads the active slot, so it has to follow the storing of that slot.
    refreshBaselineFromActiveSlot();
    return true;
}

void PluginProcessor::clearPreviousState()
{
    const juce::ScopedLock sl (stateLock);
    previousState = {};
}

//==================================================================================================
bool PluginProcessor::isInternalParameterId (const juce::String& id) noexcept
{
    // Neither captured into a record nor applied from one, so a preset file that names these ids
    // has no effect on them.
    return id == "infoDump" || id == "qv_z83_aax";
}

// Stores plain values, not normalised ones: with a range of -24 to 24 dB, a parameter at -12 dB is
// recorded as -12, not as 0.25. Whatever the record held before is discarded.
void PluginProcessor::capturePresetRecord (LoadedPresetRecord& record, const juce::String& name,
                                           const juce::String& note)
{
    record = {};
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr || isInternalParameterId (withId->paramID))
            continue;
        if (auto* raw = valueTreeState.getRawParameterValue (withId->paramID))
            record.values[withId->paramID] = raw->load();
    }

    for (const auto& entry : uiPreferenceKeys())
    {
        const auto v = getExtraValue (entry.key);
        // "Invalid Tree!!" is getStateEntry's answer for a missing entry, so it is no preference
        // even if it was stored as a value.
        if (v.isNotEmpty() && v != "Invalid Tree!!")
            record.extras[entry.key] = v;
    }

    record.name = applyRoleSuffix (name, false, 0);
    record.note = appendRoleNote (note, false, 0);
}

// applyPresetValues touches only the ids in a record, so applying this one leaves bypass as it is.
// Without extras it cannot change the interface preferences either.
LoadedPresetRecord PluginProcessor::captureSlotState()
{
    LoadedPresetRecord record;
    capturePresetRecord (record, {}, {});
    record.values.erase ("bypss");
    record.extras.clear();
    return record;
}

void PluginProcessor::applyPresetValues (const LoadedPresetRecord& record)
{
    // A pending MATCH was asked for under the old values, so it is cancelled first. -1000 marks
    // the last proposed trim as absent, and getMatchStatus then falls back to the current trim.
    matchArmed.store (false);
    matchTrimValue.store (-1000.0f);

    for (const auto& [id, v] : record.values)
    {
        // An infinite or NaN value from a file is dropped and the parameter keeps its value.
        if (isInternalParameterId (id) || ! std::isfinite (v))
            continue;
        auto* raw = valueTreeState.getRawParameterValue (id);
        auto* parameter = valueTreeState.getParameter (id);
        // Unknown ids are skipped, and so are equal values: listeners hear only of parameters that
        // are to change.
        if (parameter == nullptr || (raw != nullptr && ! differs (raw->load(), v)))
            continue;

        const auto& range = parameter->getNormalisableRange();
        // Snapping also clamps: 30 dB in a range of -24 to 24 becomes 24 and is sent as 1.0.
        const auto normalised = range.convertTo0to1 (range.snapToLegalValue (v));
        parameter->beginChangeGesture();
        parameter->setValue (normalised);
        parameter->sendValueChangedMessageToListeners (normalised);
        parameter->endChangeGesture();
    }

    noteWholesaleValueChange();
}

void PluginProcessor::applyUiExtras (const LoadedPresetRecord& record)
{
    // Only these five keys are taken over; other extras in the record are ignored, and a key it
    // lacks leaves the current preference alone.
    for (const char* key : { "qv_z47_theme", "qv_z47_clipmetercolour", "qv_z47_clipmetermode", "qv_z47_vumeterLRpos",
                             "qv_z47_metermode" })
        if (const auto it = record.extras.find (key); it != record.extras.end())
            setStateEntry (it->second, key, "EXTRA");
}

// Applies a preset, stores it in the active slot and takes the baseline from there. The loaded
// identity is not set here, which is why loadDefaultPresetOnce sets the name itself.
void PluginProcessor::loadPresetRecord (const LoadedPresetRecord& record, const juce::String& name)
{
    // A preset load never changes bypass, whatever the file says.
    auto copy = record;
    copy.values.erase ("bypss");
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->paramID;
        // Bypass is skipped here too, or the filling below would put it back into the copy.
        if (isInternalParameterId (id) || id == "bypss" || valueTreeState.getParameter (id) == nullptr)
            continue;
        // A parameter the record does not mention keeps its current value, converted from the
        // normalised form to plain units, so the copy covers the ranged parameters except bypass
        // and the internal ones.
        if (copy.values.find (id) == copy.values.end())
        {
            const auto& range = ranged->getNormalisableRange();
            copy.values[id] = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, ranged->getValue())));
        }
    }

    applyPresetValues (copy);
    applyUiExtras (record);
    setStateEntry (name, "qv_z47_presetname", "EXTRA");
    // Stored only after the values are in place, since the slot stands for the new preset.
    abSlots.storeCurrent (name);
    refreshBaselineFromActiveSlot();
}

void PluginProcessor::loadDefaultPresetOnce()
{
    if (defaultLoaded)
        return;
    // Set before the file is read, so a missing, unreadable or empty Default is not tried again by
    // this instance.
    defaultLoaded = true;

    LoadedPresetRecord record;
    if (! readPresetFile (getDefaultPresetFile(), record) || record.values.empty())
        return;

    record.hasRole = false;
    if (auto* raw = valueTreeState.getRawParameterValue ("bypss"))
        record.values["bypss"] = raw->load();
    else
        record.values.erase ("bypss");

    loadPresetRecord (record, "Default");
    {
        const juce::ScopedLock sl (stateLock);
        loadedName = "Default";
    }
    abSlots.resetBoth ("Default");
    // resetBoth works on the active slot too, so the baseline copied during loadPresetRecord is
    // taken again.
    refreshBaselineFromActiveSlot();
}

bool PluginProcessor::isFreshInstance()
{
    const juce::ScopedLock sl (stateLock);
    // The width is looked for both as a property of the root and as an EXTRA entry. Either one, or
    // a version entry, means that state has been stored before.
    return ! valueTreeState.state.hasProperty ("qv_z47_width") && getExtraValue ("qv_z47_width").isEmpty()
           && getExtraValue ("qv_z47_version").isEmpty();
}

//==================================================================================================
void PluginProcessor::refreshBaselineFromActiveSlot()
{
    const auto& slotBaseline = abSlots.slots[(size_t) abSlots.activeIndex()].baseline;
    // A slot without a baseline leaves the present one in force rather than emptying it.
    if (slotBaseline.empty())
        return;
    const juce::ScopedLock sl (stateLock);
    presetBaseline = slotBaseline;
}

ParameterValueMap PluginProcessor::copyPresetBaseline()
{
    const juce::ScopedLock sl (stateLock);
    return presetBaseline;
}

// The caller passes the restoreCount it saw before building the map. If a restore has happened
// since, the map describes the state before it and is dropped, so it cannot replace the restored
// baseline.
void PluginProcessor::updatePresetBaseline (const ParameterValueMap& map, int seenRestoreCount)
{
    if (map.empty())
        return;
    const juce::ScopedLock sl (stateLock);
    if (restoreCount.load() != seenRestoreCount)
        return;

    // Sizes are compared first because b advances without an end check of its own. Comparing pair
    // by pair relies on both maps iterating in the same order.
    bool different = map.size() != presetBaseline.size();
    auto b = map.begin();
    for (auto a = presetBaseline.cbegin(); ! different && a != presetBaseline.cend(); ++a, ++b)
        different = a->first != b->first || differs (a->second, b->second);
    if (different)
        presetBaseline = map;
}

//==================================================================================================
juce::String PluginProcessor::getExtraValue (const juce::String& key)
{
    // The first match wins, and an empty result means either no entry or an empty value.
    const juce::ScopedLock sl (stateLock);
    for (const auto& child : valueTreeState.state)
        if (child.getType() == extraType && casefold::equalsIgnoringCase (child.getProperty ("id").toString(), key))
            return child.getProperty ("value").toString();
    return {};
}

// Updates each matching entry, not just the first, so duplicates agree and the getters, which stop
// at the first match, see the new value. With no match a new entry is appended. The null undo
// manager keeps these changes out of the undo history.
void PluginProcessor::setStateEntry (const juce::var& value, const juce::String& key, const juce::String& section)
{
    const juce::ScopedLock sl (stateLock);
    auto& state = valueTreeState.state;
    bool matched = false;
    for (auto child : state)
    {
        if (casefold::equalsIgnoringCase (child.getType().toString(), section)
            && casefold::equalsIgnoringCase (child.getProperty ("id").toString(), key))
        {
            child.setProperty ("value", value, nullptr);
            matched = true;
        }
    }
    if (matched)
        return;

    juce::ValueTree entry { juce::Identifier (section) };
    entry.setProperty ("id", key, nullptr);
    entry.setProperty ("value", value, nullptr);
    state.appendChild (entry, nullptr);
}

// A missing section and a missing entry both give the text "Invalid Tree!!", not an empty value,
// so callers have to expect it.
juce::var PluginProcessor::getStateEntry (const juce::String& key, const juce::String& section)
{
    const juce::ScopedLock sl (stateLock);
    const auto& state = valueTreeState.state;
    if (! state.getChildWithName (juce::Identifier (section)).isValid())
        return "Invalid Tree!!";
    for (const auto& child : state)
        if (casefold::equalsIgnoringCase (child.getType().toString(), section)
            && casefold::equalsIgnoringCase (child.getProperty ("id").toString(), key))
            return child.getProperty ("value");
    return "Invalid Tree!!";
}

//==================================================================================================
void PluginProcessor::ensureDefaultPreset()
{
    // Creates a Default only where none exists. The factory bytes are written first, read back and
    // laid over the values captured from this instance, and the merged record then replaces them.
    // If another instance's file turns up on the way, that file stays.
    const auto file = getDefaultPresetFile();
    LoadedPresetRecord record;
    capturePresetRecord (record, "Default", capturedDefaultNote);

    if (file != juce::File() && platform::entryKind (file) == platform::EntryKind::file)
        return;

    // True only when this call created the file; only then may the code below overwrite or delete
    // it.
    bool factoryWritten = false;
    bool factoryReadable = false;
    if (file != juce::File())
    {
        // Created exclusively: when instances start together, the first one's Default stays and
        // the others read it.
        if (ensureFolderInBank (file.getParentDirectory()).isEmpty())
            factoryWritten = writeBytesAtomically (file, Z47BinaryData::FactoryDefault_Vorlainepreset,
                                                   (size_t) Z47BinaryData::FactoryDefault_VorlainepresetSize, true);
        if (! factoryWritten && platform::entryKind (file) == platform::EntryKind::file)
            return;
    }

    if (factoryWritten)
    {
        LoadedPresetRecord factory;
        if (readPresetFile (file, factory))
        {
            factoryReadable = true;
            // The factory note describes the factory sound: the Default takes that sound with it,
            // so that what the note says and what the Default holds agree.
            record.note = factory.note;
            record.tags = factory.tags;
            // Ids this instance did not capture stay out, and parameters the factory preset lacks
            // keep their captured values.
            for (const auto& [id, v] : factory.values)
                if (record.values.find (id) != record.values.end())
                    record.values[id] = v;
            // emplace does not overwrite, so a preference captured here wins over the factory one.
            for (const auto& [key, v] : factory.extras)
                record.extras.emplace (key, v);
        }
    }

    // Without a factory copy of our own, the write must not replace one that appeared meanwhile.
    if (writePresetFile (file, record, this, ! factoryWritten))
        return;
    // The write was refused because a Default appeared meanwhile, so there is nothing to report.
    if (! factoryWritten && platform::entryKind (file) == platform::EntryKind::file)
        return;

    // A factory copy that reads back is a working Default: it stays rather than leave none.
    if (factoryWritten && ! factoryReadable)
        file.deleteFile();
    // Also reached when the factory copy stays, because the merged Default was still not written.
    pendingMessage = describeDefaultWriteFailure (file);
}
