/*
 * Hands the embedded italic typeface to the look-and-feel that the windows share, and holds the
 * slot for the tooltip query. A weak record returns the living instance or builds a new one, with
 * a spin lock around that choice.
 */
#include "gui/editor/Z47FontLookAndFeel.h"

#include <Z47BinaryData.h>

#include <atomic>
#include <thread>

Z47FontLookAndFeel::Z47FontLookAndFeel()
    : embeddedTypeface (juce::Typeface::createSystemTypefaceFor (Z47BinaryData::InterSemiBoldItalic_otf,
                                                                 (size_t) Z47BinaryData::InterSemiBoldItalic_otfSize))
{
}

Z47FontLookAndFeel::~Z47FontLookAndFeel()
{
    embeddedTypeface = nullptr;
}

juce::Typeface::Ptr Z47FontLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();
    const bool italic = style.contains ("Italic") || style.contains ("Oblique");
    // The family test leaves italic fonts of other families to the framework, which also answers
    // when the embedded data gave no typeface.
    if (italic && embeddedTypeface != nullptr && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return embeddedTypeface;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==================================================================================================
namespace
{
struct SharedRecord
{
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    std::weak_ptr<Z47FontLookAndFeel> current;
};

SharedRecord& sharedRecord()
{
    static auto* record = new SharedRecord(); // lives until the process ends
    return *record;
}
} // namespace

std::shared_ptr<Z47FontLookAndFeel> sharedFontLookAndFeel()
{
    auto& record = sharedRecord();
    for (int attempt = 0; record.lock.test_and_set (std::memory_order_acquire); ++attempt)
        if (attempt >= 20)
            std::this_thread::yield();

    // Taking the strong reference under the lock keeps two threads from both finding the record
    // empty and building an instance each.
    auto result = record.current.lock();
    if (result == nullptr)
    {
        result = std::make_shared<Z47FontLookAndFeel>();
        record.current = result;
    }
    record.lock.clear (std::memory_order_release);
    return result;
}

std::function<bool()>& tooltipsEnabledQuery()
{
    static std::function<bool()> query;
    return query;
}
