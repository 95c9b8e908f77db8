/*
 * Builds 80-entry ARGB tables and routes refresh requests to the component that owns the shared
 * palette. A theme set starts from the default table, takes fixed neutrals, then twelve base
 * colours, and last the entries computed from those; each set is built at its first request and
 * kept. currentPalette hands out one mutable table, separate from the theme sets. Registering an
 * owner prunes dead entries and installs a hook that runs the newest living owner's callback.
 * syncPaletteFor prefers the nearest registered ancestor of a component and falls back to that
 * hook.
 */
#include "gui/controls/Palette.h"

namespace
{
uint32_t rgbOf (uint32_t argb) { return argb & 0x00ffffffu; }
// Replaces the old alpha instead of blending with it: 0xffe4dccf with alpha 0x14 gives 0x14e4dccf.
// The alpha must fit in one byte, since the shift drops higher bits.
uint32_t withAlphaByte (uint32_t argb, uint32_t alpha) { return (alpha << 24) | rgbOf (argb); }

uint32_t brightened (uint32_t argb, float amount)
{
    return juce::Colour (argb).brighter (amount).getARGB();
}

// Scales each colour channel on its own, cuts the fraction off and keeps the alpha. 0xff3f352c at
// 0.8 gives 50, 42 and 35, which is 0xff322a23. A factor above 1 could push a channel past 255 and
// into its neighbour's bits.
uint32_t scaledRgb (uint32_t argb, float factor)
{
    const auto channel = [factor] (uint32_t c) { return (uint32_t) (int) ((float) c * factor); };
    return (argb & 0xff000000u) | (channel ((argb >> 16) & 0xff) << 16) | (channel ((argb >> 8) & 0xff) << 8)
           | channel (argb & 0xff);
}

void setNeutralPaletteColours (Palette& p)
{
    auto& c = p.argb;
    c[8] = 0xff0e0e0e;
    c[11] = 0xff2a2a2a;
    c[12] = 0xff171717;
    c[13] = 0xff333333;
    c[14] = 0xff404040;
    c[28] = 0xffe0e0e0;
    c[29] = 0xff141414;
    c[30] = 0xff808080;
    c[56] = 0xff3a3a3a;
    c[71] = 0xff4a4a4a;
    c[72] = 0xff2e2e2e;
    c[27] = 0xffd9b36a;
    c[46] = 0xffcf8a3d;
    c[48] = 0xffe8a83c;
    c[15] = 0xff000000;
}

// Reads entries 3, 5, 15, 24, 46, 48, 50 and 67, so those must hold their final values before the
// call. Entry 50 is set neither by the neutrals nor by the theme base and comes from the default
// table.
void derivePaletteColours (Palette& p, uint32_t t1, uint32_t t2)
{
    auto& c = p.argb;
    constexpr uint32_t light = 0xffe4dccf;

    c[31] = t1;
    c[10] = withAlphaByte (t1, 0x0f);
    c[32] = withAlphaByte (t1, 0xbf);
    c[33] = withAlphaByte (t1, 0x8c);
    c[77] = withAlphaByte (t1, 0x73);
    c[44] = t2;
    c[45] = t2;
    c[78] = withAlphaByte (t2, 0x8c);

    for (int i : { 34, 35, 36, 37, 39, 42 })
        c[(size_t) i] = light;
    // Pairs of palette index and alpha byte, each applied to the same light colour.
    const std::pair<int, uint32_t> lightAlphas[] = { { 16, 0x14 }, { 17, 0x1c }, { 18, 0x2b }, { 19, 0x3d },
                                                     { 20, 0x0d }, { 38, 0x66 }, { 40, 0xbf }, { 41, 0xa6 },
                                                     { 60, 0x4c }, { 73, 0x40 }, { 74, 0x8c }, { 75, 0x66 },
                                                     { 76, 0x29 } };
    for (auto [index, alpha] : lightAlphas)
        c[(size_t) index] = withAlphaByte (light, alpha);

    c[25] = withAlphaByte (c[24], 0x8c);
    c[26] = withAlphaByte (c[24], 0xcc);
    c[51] = withAlphaByte (c[46], 0x38);
    c[52] = withAlphaByte (c[46], 0x4c);
    c[54] = withAlphaByte (c[46], 0x38);
    c[55] = withAlphaByte (c[46], 0x66);
    c[68] = withAlphaByte (c[67], 0x73);
    c[69] = brightened (c[67], 0.15f);
    c[53] = brightened (c[5], 0.03f);
    c[70] = scaledRgb (c[5], 0.8f);
    c[6] = c[3];
    c[49] = c[48];
    c[43] = 0xff000000;
    c[9] = 0x9e000000;
    c[57] = 0x33000000;
    c[58] = withAlphaByte (c[15], 0x33);
    c[59] = withAlphaByte (c[15], 0x8c);
    c[61] = withAlphaByte (c[50], 0x59);
}

// Positions match baseIndices, not palette indices: colours[6] goes to entry 7 and colours[11] to
// entry 67. Reordering one array without the other would swap colours silently.
struct ThemeBase
{
    uint32_t colours[12];
};

// Colours 0, 1, 2, 3, 4, 5, 7, 21, 22, 23, 24 and 67 of each theme.
constexpr int baseIndices[12] = { 0, 1, 2, 3, 4, 5, 7, 21, 22, 23, 24, 67 };
constexpr ThemeBase darkBase { { 0xff141414, 0xff22364a, 0xff1a2735, 0xff1f3144, 0xff1a2a3a, 0xff26394d, 0xff2c4259,
                                 0xff26394d, 0xff1a2735, 0xffe2e8ee, 0xff97a6b5, 0xff3d5670 } };
constexpr ThemeBase brightBase { { 0xff131313, 0xffd8cec8, 0xffc4b9b3, 0xffcbc0ba, 0xffc6bbb5, 0xffe0d7d2, 0xffb3a8a2,
                                   0xffd3c8c2, 0xffb3a8a2, 0xff231f1d, 0xff665d58, 0xffa0948d } };
constexpr ThemeBase greyBase { { 0xff111110, 0xff2c2a29, 0xff1e1c1c, 0xff282625, 0xff232120, 0xff302e2d, 0xff3a3736,
                                 0xff302e2d, 0xff1e1c1c, 0xffe4e1de, 0xffa29d99, 0xff4a4644 } };

// The order matters: each step overwrites parts of the one before, and the derivation reads the
// results. Entries that no later step touches, such as 47, 62 to 66 and 79, keep their default
// values. Both tint arguments are entry 23, so the tinted entries follow the theme's text colour.
Palette buildThemeSet (const ThemeBase& base)
{
    Palette p;
    makeDefaultPalette (p);
    setNeutralPaletteColours (p);
    for (int i = 0; i < 12; ++i)
        p.argb[(size_t) baseIndices[i]] = base.colours[i];
    derivePaletteColours (p, p.argb[23], p.argb[23]);
    return p;
}

// Casting to void gives the address of the complete object, so two base-class pointers to one
// component compare equal. The component must still exist; null gives null.
const void* mostDerivedAddress (juce::Component* component)
{
    return dynamic_cast<const void*> (component);
}
} // namespace

Palette& makeDefaultPalette (Palette& p)
{
    // Translucent entries hold the alpha bytes of 0.62, 0.06, ... as the original set rounded them.
    p.argb = { 0xff1b1b1d, 0xff3a3029, 0xff2a231d, 0xff342b25, 0xff2e2620, 0xff3f352c, 0xff342b25, 0xff453a31,
               0xff16160f, 0x9e000000, 0x0fffffff, 0xff332a24, 0xff1e1813, 0xff453a31, 0xff54473c, 0xff000000,
               0x14ffffff, 0x1cffffff, 0x2bffffff, 0x3dffffff, 0x0dffffff, 0xffc9c9c9, 0xff797979, 0xffe4dccf,
               0xffa2968a, 0x8ca2968a, 0xcca2968a, 0xffd9b36a, 0xffe4dccf, 0xff1a1a16, 0xff8a8a82, 0xffffffff,
               0xbfffffff, 0x8cffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x66ffffff, 0xffffffff,
               0xbfffffff, 0xa6ffffff, 0xffffffff, 0xff000000, 0xff000000, 0xffffffff, 0xffa05a14, 0x00000000,
               0xffe8a83c, 0xffe8a83c, 0xffffa500, 0x38a05a14, 0x4ca05a14, 0xff443a32, 0x38a05a14, 0x66a05a14,
               0xff55524a, 0x33000000, 0x33000000, 0x8c000000, 0x4cffffff, 0x59ffa500, 0xffff0000, 0xff49a75b,
               0xffadff2f, 0xff006400, 0xff8b0000, 0xff6b5a4b, 0x736b5a4b, 0xff7e6f62, 0xff322a23, 0xff655547,
               0xff3f3f3a, 0x40ffffff, 0x8cffffff, 0x66ffffff, 0x29ffffff, 0x73ffffff, 0xff000000, 0xffff0000 };
    // These three entries are recomputed from entries 5 and 67 with the helpers the themes use,
    // replacing the literals in the table above.
    p.argb[53] = brightened (p.argb[5], 0.03f);
    p.argb[69] = brightened (p.argb[67], 0.15f);
    p.argb[70] = scaledRgb (p.argb[5], 0.8f);
    return p;
}

// Returns a reference to one static table that starts with the default colours, so a write through
// it reaches every later reader.
Palette& currentPalette()
{
    static Palette palette = []
    {
        Palette p;
        makeDefaultPalette (p);
        return p;
    }();
    return palette;
}

// Themes 0 and 2 have their own sets; every other number, negative ones included, gets the bright
// set. The references stay valid because the sets are static.
const Palette& paletteForTheme (int theme)
{
    if (theme == 0)
    {
        static const Palette dark = buildThemeSet (darkBase);
        return dark;
    }
    if (theme == 2)
    {
        static const Palette grey = buildThemeSet (greyBase);
        return grey;
    }
    static const Palette bright = buildThemeSet (brightBase);
    return bright;
}

std::vector<PaletteOwner>& paletteOwners()
{
    static std::vector<PaletteOwner> owners;
    return owners;
}

std::function<void()>& paletteSyncHook()
{
    static std::function<void()> hook;
    return hook;
}

// Registering a component again replaces its entry and moves it to the end, which makes it the
// newest and so the hook's first choice. A null owner or an empty callable leaves the registry as
// it was.
void registerPaletteOwner (juce::Component* owner, std::function<void()> apply)
{
    if (owner == nullptr || ! apply)
        return;

    auto& owners = paletteOwners();
    owners.erase (std::remove_if (owners.begin(), owners.end(),
                                  [owner] (const PaletteOwner& entry) { return entry.component == owner; }),
                  owners.end());

    PaletteOwner entry;
    entry.component = owner;
    // The weak reference turns null when the component is deleted, so the raw pointer in the entry
    // need not be dereferenced to test for life.
    entry.isAlive = [weak = juce::WeakReference<juce::Component> (owner)] { return weak.get() != nullptr; };
    entry.apply = std::move (apply);
    entry.identity = mostDerivedAddress (owner);
    owners.push_back (std::move (entry));

    prunePaletteOwners();
}

// Drops the entries of deleted components and brings the hook in line with what is left. It runs
// no callback itself.
void prunePaletteOwners()
{
    auto& owners = paletteOwners();
    owners.erase (std::remove_if (owners.begin(), owners.end(),
                                  [] (const PaletteOwner& entry) { return ! entry.isAlive(); }),
                  owners.end());

    if (owners.empty())
    {
        // With no owner left the hook is emptied, and a sync then changes nothing.
        paletteSyncHook() = nullptr;
        return;
    }

    paletteSyncHook() = []
    {
        auto& list = paletteOwners();
        // Walks from newest to oldest and stops at the first living owner. With A, B and C
        // registered in that order and C deleted, B's callback runs.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
        {
            if (it->isAlive())
            {
                // Copy first: the callable may touch the registry.
                auto apply = it->apply;
                if (apply)
                    apply();
                return;
            }
        }
    };
}

// Climbs from the component through its parents, so an owner nested inside another wins over the
// outer one.
void syncPaletteFor (juce::Component* component)
{
    const auto runHook = []
    {
        // Runs a copy of the hook, because a callback that registers or prunes owners assigns a
        // new hook while this one is still executing.
        if (auto hook = paletteSyncHook())
            hook();
    };

    auto& owners = paletteOwners();
    if (component == nullptr || owners.empty())
    {
        runHook();
        return;
    }

    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        const auto* identity = mostDerivedAddress (c);
        for (auto& entry : owners)
        {
            // A new component can be given the address of a deleted one, so a matching address
            // counts only while the entry's own component lives.
            if (entry.identity == identity && entry.isAlive())
            {
                // The callback may grow or shrink the vector and invalidate entry, so it runs from
                // a copy and the loop ends right after.
                auto apply = entry.apply;
                if (apply)
                    apply();
                return;
            }
        }
    }

    runHook();
}
