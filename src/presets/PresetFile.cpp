/*
 * Turns preset records into binary XML documents and back. Reading runs from readPresetFile
 * through readXmlFile, which checks kind, size and nesting before parsing; the children are then
 * gathered into a record and moved to the current parameter IDs. Writing builds a new document
 * from the record, formats its numbers by parameter range and hands it to writeFileAtomically once
 * the target folder has been resolved inside the bank. The two rewrite functions instead edit a
 * few "EXTRA" entries of an existing file and leave its parameters alone.
 */
#include "presets/PresetFile.h"
#include "presets/CaseFolding.h"

#include "platform/Files.h"
#include "presets/AtomicFile.h"
#include "presets/BankFolder.h"
#include "presets/NameRules.h"
#include "presets/StoredValues.h"
#include "presets/XmlNesting.h"

#include <charconv>
#include <cmath>

namespace
{
// Counted in characters, not bytes; readPresetFile cuts a longer note to this length.
constexpr int maximumNoteCharacters = 800;

// Searches the parameters one by one, with an exact ID match. Null means no processor or no such
// ranged parameter, and buildPresetDocument then falls back to the plain double text.
const juce::RangedAudioParameter* findRangedParameter (const juce::AudioProcessor* processor, const juce::String& id)
{
    if (processor == nullptr)
        return nullptr;
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

// Appends without looking for an entry of the same key, so a caller must not add a key twice;
// setExtraText is the one that replaces.
void addExtra (juce::XmlElement& root, const juce::String& key, const juce::String& value)
{
    auto* e = root.createNewChildElement ("EXTRA");
    e->setAttribute ("id", key);
    e->setAttribute ("value", value);
}

// The "qv_z47_height" text of the Default as it stands, if it has one.
bool readOldDefaultHeight (const juce::File& file, juce::String& height)
{
    // height is assigned only on a match, so after false the caller's text is unchanged. The first
    // matching entry wins.
    auto doc = readXmlFile (file);
    if (doc == nullptr || ! casefold::equalsIgnoringCase (doc->getTagName(), presetRootTag))
        return false;
    for (auto* child : doc->getChildIterator())
    {
        if (child->getTagName() == "EXTRA" && child->getStringAttribute ("id") == "qv_z47_height")
        {
            height = child->getStringAttribute ("value");
            return true;
        }
    }
    return false;
}

// True when the file's folder, every link resolved, is the bank folder or lies inside it; a folder
// that does not exist yet counts by its deepest existing ancestor.
bool folderResolvesInsideBank (const juce::File& file)
{
    const auto bankPath = getBankFolderPath();
    // juce::File expects an absolute path, so an empty or relative bank path is refused before a
    // File is made from it.
    if (bankPath.isEmpty() || ! juce::File::isAbsolutePath (bankPath))
        return false;
    const juce::File bank (bankPath);
    const auto parent = file.getParentDirectory();
    const auto bankReal = platform::resolvedPath (bank);
    const auto parentReal = platform::resolvedPath (parent);
    // An empty result means the path could not be resolved; two empty texts would compare equal
    // below and let the file through.
    if (bankReal.isEmpty() || parentReal.isEmpty())
        return false;
    return parentReal == bankReal || platform::resolvesInside (parent, bank);
}

juce::String integerText (double y)
{
    // The int64 range ends near 9.22e18 and casting a double beyond it is undefined, so larger
    // values take the floating-point text.
    if (std::abs (y) >= 9.0e18)
        return serialiseDoubleText (y);
    return juce::String ((juce::int64) y);
}
} // namespace

//==================================================================================================
const std::array<UiPreferenceKey, 9>& uiPreferenceKeys()
{
    // buildPresetDocument writes the entries in this order. The flag marks the two window size
    // keys, which it does not take from the record when it builds the Default.
    static const std::array<UiPreferenceKey, 9> keys { {
        { "qv_z47_width", true },
        { "qv_z47_height", true },
        { "qv_z47_theme", false },
        { "qv_z47_clipmetercolour", false },
        { "qv_z47_clipmetermode", false },
        { "qv_z47_vumeterLRpos", false },
        { "qv_z47_metermode", false },
        { "qv_z47_version", false },
        { "qv_z47_globaltheme", false },
    } };
    return keys;
}

// The match is case-sensitive. The pointer refers to the static table and stays valid for the life
// of the program.
const UiPreferenceKey* isUiPreferenceKey (const juce::String& key)
{
    for (const auto& entry : uiPreferenceKeys())
        if (key == entry.key)
            return &entry;
    return nullptr;
}

const std::array<std::pair<const char*, const char*>, 1>& guiAliasTable()
{
    // The old id comes first, the display-option key second. readPresetFile checks the second
    // against uiPreferenceKeys, so a new row has no effect unless its key is listed there too.
    static const std::array<std::pair<const char*, const char*>, 1> table { { { "theme", "qv_z47_theme" } } };
    return table;
}

juce::String resolveParameterIdAlias (const juce::String& id)
{
    return id;
}

// Pieces are trimmed and blank ones dropped, while order and duplicates stay: "warm, ,dark," gives
// "warm" and "dark". An empty text gives an empty list.
juce::StringArray splitTagList (const juce::String& text)
{
    juce::StringArray pieces;
    int start = 0;
    for (;;)
    {
        const auto comma = text.indexOfChar (start, ',');
        const auto piece = text.substring (start, comma < 0 ? text.length() : comma).trim();
        if (piece.isNotEmpty())
            pieces.add (piece);
        if (comma < 0)
            break;
        start = comma + 1;
    }
    return pieces;
}

juce::String normaliseTagList (const juce::StringArray& tags)
{
    // Joining and splitting again also breaks up a tag that itself holds a comma: the single tag
    // "warm,dark" is stored as "warm, dark" and reads back as two tags.
    return splitTagList (tags.joinIntoString (",")).joinIntoString (", ");
}

//==================================================================================================
namespace
{
juce::String charsText (double x, std::chars_format format, int precision)
{
    // A double in fixed notation can have 309 digits before the point, so 512 leaves room for
    // those, a sign and the decimals asked for here. std::to_chars ignores the locale and writes
    // no terminating zero, which is why the length is passed on below.
    char buffer[512];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), x, format, precision);
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

// Trailing fraction zeros go (one digit stays after the point), and so do a "+" and leading
// zeros of the exponent, and an exponent of zero.
juce::String shortenFloatText (const juce::String& text)
{
    // Without an exponent the mantissa is the whole text and the exponent is empty.
    // "1.500000000000000e+06" splits into "1.500000000000000" and "+06" and ends as "1.5e6".
    auto mantissa = text.upToFirstOccurrenceOf ("e", false, true);
    auto exponent = text.fromFirstOccurrenceOf ("e", false, true);

    // Zeros are cut only behind a point; otherwise "100" would shrink to "1".
    if (mantissa.containsChar ('.'))
    {
        mantissa = mantissa.trimCharactersAtEnd ("0");
        if (mantissa.endsWithChar ('.'))
            mantissa << "0";
    }

    if (text.containsAnyOf ("eE"))
    {
        const bool negative = exponent.startsWithChar ('-');
        auto digits = exponent.trimCharactersAtStart ("-+").trimCharactersAtStart ("0");
        // No digits left means an exponent of zero. The number 0 takes this path, since
        // serialiseDoubleText prints it in scientific form: "0.000000000000000e+00" becomes "0.0".
        return digits.isEmpty() ? mantissa : mantissa + "e" + (negative ? "-" : "") + digits;
    }
    return mantissa;
}
} // namespace

juce::String serialiseDoubleText (double x)
{
    // The framework's text for a double, without its dependence on the global locale.
    if (! std::isfinite (x))
        return juce::var (x).toString();

    // The precision in the scientific and the decimals branches works out at 16 significant
    // digits, and shortenFloatText then removes the zeros at the end. Whole numbers below a
    // million get one decimal, so 440 gives "440.0".
    const auto a = std::abs (x);
    if (a >= 1.0e6 || a <= 1.0e-5)
        return shortenFloatText (charsText (x, std::chars_format::scientific, 15));

    // The cast to int cannot overflow, because magnitudes from 1.0e6 up have already returned.
    if ((double) (int) x == x)
        return charsText (x, std::chars_format::fixed, 1);

    // One decimal fewer for each further digit before the point, one more for each zero behind it.
    // 12.5 lies in 10 to 100 and gets 14 decimals, "12.50000000000000", shortened to "12.5"; 0.25
    // gets 16.
    int decimals = 10;
    if (a < 1.0)
        decimals = a >= 1.0e-3 ? (a >= 1.0e-1 ? 16 : (a >= 1.0e-2 ? 17 : 18)) : (a >= 1.0e-4 ? 19 : 20);
    else if (a < 1.0e3)
        decimals = a < 1.0e1 ? 15 : (a < 1.0e2 ? 14 : 13);
    else
        decimals = a < 1.0e4 ? 12 : (a < 1.0e5 ? 11 : 10);
    return shortenFloatText (charsText (x, std::chars_format::fixed, decimals));
}

// Finds the fewest decimals, 0 to 6, that show x within a millionth of its own size; -1 means six
// are not enough. For 0.25 the tries give 0, then 3 tenths, which is too far off, then exactly 25
// hundredths, so the result is 2.
int decimalsNeeded (double x)
{
    const auto y = std::abs (x);
    if (y < 1e-12)
        return 0;
    for (int i = 0; i <= 6; ++i)
    {
        const auto p = std::pow (10.0, i);
        const auto r = std::round (p * y);
        // The tolerance is relative because intervals are floats: 0.01f is really about
        // 0.0099999998, yet must count as two decimals.
        if (r >= 1.0 && y * 1e-6 >= std::abs (p * y - r) / p)
            return i;
    }
    return -1;
}

juce::String formatFixed (double x, int decimals)
{
    if (! std::isfinite (x))
        return serialiseDoubleText (x);
    const auto p = std::pow (10.0, decimals);
    auto y = std::round (p * x) / p;
    // A result that rounds to nothing may carry a minus sign. -0.004 with two decimals rounds to
    // -0.0, and this makes it "0.00" rather than "-0.00".
    if (0.5 / p > std::abs (y))
        y = 0.0;
    if (decimals > 0)
        return charsText (y, std::chars_format::fixed, decimals);
    return integerText (y);
}

// Six decimals without the zeros at the end: 0.5 gives "0.5", 3.0 goes from "3.000000" to "3", and
// 0.0000004 gives "0".
juce::String formatTrimmed (double x)
{
    auto t = formatFixed (x, 6);
    if (t.containsChar ('.'))
        t = t.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return t;
}

juce::String formatParameterValue (float value, const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // No step means no grid to print on, so the value gets up to six decimals. The negated test
    // also catches an interval that is NaN.
    if (! (range.interval > 0.0f))
        return formatTrimmed ((double) value);

    const auto s = (double) range.snapToLegalValue (value);
    const auto a = decimalsNeeded ((double) range.interval);
    const auto b = decimalsNeeded ((double) range.start);
    // Legal values are the start plus whole steps, so both numbers decide the decimals. With start
    // 0.25 and interval 0.5 they need 2 and 1; the larger is used and 0.75 prints as "0.75", where
    // one decimal would be wrong. If either cannot be shown in six decimals, the trimmed form is
    // used.
    if (a < 0 || b < 0)
        return formatTrimmed (s);
    return formatFixed (s, juce::jmax (a, b));
}

//==================================================================================================
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || platform::entryKind (file) != platform::EntryKind::file)
        return {};

    // The size is tested before anything is read, so memory use is bounded by
    // maximumPresetFileBytes, and the casts of size further down cannot overflow.
    const auto size = platform::fileSize (file);
    if (size <= 0 || size > maximumPresetFileBytes)
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    juce::MemoryBlock data;
    // The read is capped at the size just measured, so a file that grows meanwhile cannot pass the
    // limit; one that shrinks gives too few bytes and is refused.
    if (in.readIntoMemoryBlock (data, (ssize_t) size) < (size_t) size || data.getSize() < (size_t) size)
        return {};

    // Measured on the raw bytes before parsing, because the XML parser recurses into nested
    // elements and deep nesting would use up the stack.
    if (xmlNestingDepth (data.getData(), data.getSize()) > maximumXmlDepth)
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
}

bool readPresetFile (const juce::File& file, LoadedPresetRecord& record)
{
    const auto kind = platform::entryKind (file);
    if (file.getFullPathName().isEmpty() || kind == platform::EntryKind::none || kind == platform::EntryKind::folder)
        return false;

    // A failed read is tried once more while the entry is still there, as a file replaced between
    // the size check and the read can fail once and then read whole. A file that is really damaged
    // fails both times.
    auto doc = readXmlFile (file);
    if (doc == nullptr)
    {
        const auto again = platform::entryKind (file);
        if (again == platform::EntryKind::none || again == platform::EntryKind::folder)
            return false;
        doc = readXmlFile (file);
        if (doc == nullptr)
            return false;
    }

    if (doc->getTagName() != presetRootTag)
        return false;

    // Filled apart from the caller's record and moved over at the very end, so an early return
    // leaves that record unchanged.
    LoadedPresetRecord result;
    result.format = doc->getIntAttribute ("fmt", 1);
    // The name is taken from the file name; the stored "qv_z47_presetname" entry is not consulted,
    // so a file renamed on disk loads under its new name.
    result.name = file.getFileNameWithoutExtension();

    int version = 0;
    // Values from old "GUI" children wait here until the loop is done, so that an "EXTRA" entry
    // wins wherever it stands in the document.
    std::map<juce::String, juce::String> guiExtras;

    for (auto* child : doc->getChildIterator())
    {
        const auto tag = child->getTagName();
        const bool isGui = casefold::equalsIgnoringCase (tag, "GUI");

        if (isGui && child->hasAttribute ("value"))
            for (const auto& [oldId, key] : guiAliasTable())
                if (child->getStringAttribute ("id") == oldId && isUiPreferenceKey (key) != nullptr)
                    guiExtras[key] = child->getStringAttribute ("value");

        if (isGui || casefold::equalsIgnoringCase (tag, "PARAM"))
        {
            const auto id = resolveParameterIdAlias (child->getStringAttribute ("id"));
            if (id.isEmpty())
                continue;
            // Two "GUI" ids are accepted as parameter values; other "GUI" children count for the
            // alias table at most.
            if (isGui && id != "mixpos" && id != "scfilterorder")
                continue;

            if (child->hasAttribute ("value"))
            {
                const auto x = child->getDoubleAttribute ("value");
                // With duplicates the last finite value stays. A value that is not finite is
                // ignored and does not disturb an earlier one.
                if (std::isfinite (x))
                    result.values[id] = (float) x;
            }
            else
            {
                // A child without a value takes back an earlier value of the same ID, leaving the
                // parameter absent from the record.
                result.values.erase (id);
            }
            continue;
        }

        if (casefold::equalsIgnoringCase (tag, "EXTRA"))
        {
            const auto id = child->getStringAttribute ("id");
            const auto value = child->getStringAttribute ("value");
            // Without this entry the version stays 0, so the file is migrated as the oldest kind;
            // negative numbers count as 0 too.
            if (id == "qv_z47_versioncode")
                version = juce::jmax (0, child->getIntAttribute ("value"));
            else if (id == "qv_z47_presetnote")
                result.note = value.substring (0, maximumNoteCharacters);
            else if (id == "qv_z47_presettags")
                result.tags = splitTagList (value);
            else if (isUiPreferenceKey (id) != nullptr)
                result.extras[id] = value;
        }
    }

    // emplace does not overwrite, so a key already read from an "EXTRA" child keeps that value.
    for (const auto& [key, value] : guiExtras)
        result.extras.emplace (key, value);

    // Must follow the loop: the version code may stand behind the parameters, as it does in the
    // documents buildPresetDocument makes.
    if (! result.values.empty() && z47p::needsStateMigration (version))
        z47p::migratePresetValues (version, result.values);

    record = std::move (result);
    return true;
}

//==================================================================================================
std::unique_ptr<juce::XmlElement> buildPresetDocument (const LoadedPresetRecord& record,
                                                       const juce::AudioProcessor* processor, bool isDefault)
{
    auto root = std::make_unique<juce::XmlElement> (presetRootTag);
    root->setAttribute ("fmt", 1);

    for (const auto& [id, value] : record.values)
    {
        auto* param = root->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        // A known parameter gets its snapped, range-based text. For an unknown ID, or without a
        // processor, the long double text is written.
        if (const auto* ranged = findRangedParameter (processor, id))
            param->setAttribute ("value", formatParameterValue (value, *ranged));
        else
            param->setAttribute ("value", serialiseDoubleText ((double) value));
    }

    addExtra (*root, "qv_z47_presetname", record.name);
    addExtra (*root, "qv_z47_presetnote", record.note);
    addExtra (*root, "qv_z47_presettags", normaliseTagList (record.tags));

    for (const auto& entry : uiPreferenceKeys())
    {
        // The Default does not take its window size from the record; the block at the end fills it
        // in from what is already stored.
        if (isDefault && entry.windowSize)
            continue;
        if (const auto it = record.extras.find (entry.key); it != record.extras.end())
            addExtra (*root, entry.key, it->second);
    }

    // The file is stamped as current whatever the record came from, so its values must already use
    // the current IDs: readPresetFile will not migrate them again.
    addExtra (*root, "qv_z47_versioncode", juce::String (z47p::currentVersionCode));

    if (isDefault)
    {
        if (const auto width = readDefaultPresetWidth(); width != 0)
            addExtra (*root, "qv_z47_width", juce::String (width));
        juce::String height;
        // Reads the Default as it is on disk, so the document has to be built before that file is
        // replaced. With no height stored, no entry is added.
        if (readOldDefaultHeight (getDefaultPresetFile(), height))
            addExtra (*root, "qv_z47_height", height);
    }

    return root;
}

bool writePresetFile (const juce::File& file, const LoadedPresetRecord& record, const juce::AudioProcessor* processor,
                      bool renameMode)
{
    // A target named like one of our own temporary files could meet another write's temporary.
    if (isTempSaveName (file.getFileNameWithoutExtension()))
        return false;
    // Checked before any folder is created, so a refused target leaves nothing behind on disk.
    if (! folderResolvesInsideBank (file))
        return false;

    const auto defaultFile = getDefaultPresetFile();
    // Without the first test, an empty Default path would match a file whose own path is empty.
    const bool isDefault = defaultFile != juce::File() && file.getFullPathName() == defaultFile.getFullPathName();
    auto document = buildPresetDocument (record, processor, isDefault);

    const auto parent = file.getParentDirectory();
    // ensureFolderInBank answers with an error text; an empty one means the folder is ready.
    if (parent.getFullPathName().isEmpty() || ! parent.isDirectory())
        if (ensureFolderInBank (parent).isNotEmpty())
            return false;

    return writeFileAtomically (file, *document, 0, -1, renameMode);
}

//==================================================================================================
void setExtraText (juce::XmlElement& root, const juce::String& key, const juce::String& value)
{
    juce::XmlElement* first = nullptr;
    // Further matches are collected first and removed after the loop, since removing a child while
    // iterating would break the iterator.
    juce::Array<juce::XmlElement*> extraMatches;
    for (auto* child : root.getChildIterator())
    {
        if (casefold::equalsIgnoringCase (child->getTagName(), "EXTRA") && child->getStringAttribute ("id") == key)
        {
            if (first == nullptr)
                first = child;
            else
                extraMatches.add (child);
        }
    }

    for (auto* extra : extraMatches)
        root.removeChildElement (extra, true);

    if (first != nullptr)
    {
        // Only the value changes, so the entry keeps its place in the document and its other
        // attributes.
        first->setAttribute ("value", value);
        return;
    }
    addExtra (root, key, value);
}

void setExtraValue (juce::XmlElement& root, const juce::String& key, int value)
{
    setExtraText (root, key, juce::String (value));
}

// Replaces name, note and tags and leaves parameters, display options and version code as the file
// has them; the record's values and extras are not used. A root with another tag is rejected
// before any entry is touched.
bool rewritePresetIdentity (const juce::File& file, const LoadedPresetRecord& record)
{
    if (! folderResolvesInsideBank (file))
        return false;
    return rewritePresetFile (file, [&record] (juce::XmlElement& root) {
        if (root.getTagName() != presetRootTag)
            return false;
        setExtraText (root, "qv_z47_presetname", record.name);
        setExtraText (root, "qv_z47_presetnote", record.note);
        setExtraText (root, "qv_z47_presettags", normaliseTagList (record.tags));
        return true;
    });
}

// Like rewritePresetIdentity but without the name, and the root tag is compared ignoring case.
bool rewritePresetNoteAndTags (const juce::File& file, const juce::String& note, const juce::StringArray& tags)
{
    if (! folderResolvesInsideBank (file))
        return false;
    return rewritePresetFile (file, [&note, &tags] (juce::XmlElement& root) {
        if (! casefold::equalsIgnoringCase (root.getTagName(), presetRootTag))
            return false;
        setExtraText (root, "qv_z47_presetnote", appendRoleNote (note, false, 0));
        setExtraText (root, "qv_z47_presettags", normaliseTagList (tags));
        return true;
    });
}
