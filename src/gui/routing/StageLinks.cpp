/*
 * Ties control ids to the stages they affect. The grouped table is flattened into one link per id,
 * and lookups then scan that list from control to stages or from stage to any control. A link's
 * first stage is its main one, and the extras are further stages it touches.
 */
#include "gui/routing/StageLinks.h"

#include "gui/routing/RoutingSnapshot.h"

namespace routing
{
std::vector<StageLink> buildLinkTable()
{
    using namespace stage;
    struct Group
    {
        std::initializer_list<const char*> ids;
        // An extra left at -1 means there is none.
        int stage, extra1 = -1, extra2 = -1;
    };
    static const Group groups[] {
        { { "intrim" }, trimIn, dry, scIn },
        { { "msbtn" }, midSide, decode, otherHalf },
        { { "solomidsidebtn" }, decode, otherHalf },
        { { "phaseflip" }, wetPolarity },
        { { "clipposbtn", "clipper", "qv_z47_clipperrls_sldr", "tt_clipmeter", "clipmetermode" }, clipper },
        { { "invol", "inclass" }, txIn },
        { { "ineq1onoff", "ineq2onoff", "inbandsw1", "inbandsw2", "inlpbellfreq", "inhpbellfreq", "inlpbellgain",
            "inhpbellgain" },
          inEq },
        { { "sceq1onoff", "sceq2onoff", "scbandsw1", "scbandsw2", "sclpbellfreq", "schpbellfreq", "sclpbellgain",
            "schpbellgain" },
          scEq },
        { { "trshld", "ratio", "knee", "qv_z47_kneetype_btn", "attck", "rls", "autoattackspd", "autorlsspd", "gainrl",
            "expbtn", "pressure", "link", "qv_z47_linkper" },
          compressor },
        { { "autoat" }, autoAttack, compressor },
        { { "autorl" }, autoRelease, compressor },
        { { "qv_z47_attackgroove_btn" }, autoAttack, compressor },
        { { "qv_z47_releasegroove_btn" }, autoRelease, compressor },
        { { "autoAttackSpeedRatioSlider", "autoReleaseSpeedRatioSlider", "tempAutoAttackSpeedRatioSlider",
            "tempAutoReleaseSpeedRatioSlider" },
          compressor },
        { { "tt_grmeter" }, compressor },
        { { "modvin" }, mod, soul },
        { { "soul" }, soul },
        { { "outvol", "outclass" }, txOut },
        { { "masvol" }, mainOut },
        { { "o2", "o2pos" }, o2 },
        { { "mix", "mixingrule" }, mix, dry },
        { { "mixpos" }, mix, mainOut },
        { { "brickbtn", "brickthreshold", "qv_z47_lmtrls_sldr", "tt_lmtrmeter" }, limiter },
        { { "tt_match" }, match, trimOut },
        { { "qv_z47_outtrim_sldr" }, trimOut },
        { { "hpass", "scfilterorder" }, scHpf },
        { { "sidechain" }, scIn },
        { { "scbtn" }, listen, output },
        { { "delta" }, delta, output },
        { { "mixedphaseflip" }, polarity, output },
        { { "bypss" }, bypass, output },
    };

    std::vector<StageLink> links;
    // Each id in a group gets its own row with the same stages, so "invol" and "inclass" both lead
    // to txIn.
    for (const auto& group : groups)
        for (const auto* id : group.ids)
            links.push_back ({ id, group.stage, group.extra1, group.extra2 });
    return links;
}

StageTriple stagesForControl (const std::vector<StageLink>& links, const juce::String& id, bool eqRoutedToInput)
{
    // These ids have no row in the table, because their stage depends on where the EQ is currently
    // routed: inEq when eqRoutedToInput is true, scEq otherwise.
    if (id == "schsw" || (id.startsWith ("temp") && id.contains ("shelfBell")))
        return { eqRoutedToInput ? stage::inEq : stage::scEq, -1, -1 };
    // The first match wins, so an id entered twice would only ever use its earlier row.
    for (const auto& link : links)
        if (link.id == id)
            return { link.stage, link.extra1, link.extra2 };
    return { -1, -1, -1 };
}

bool isLinkedStage (const std::vector<StageLink>& links, int stageIndex)
{
    // Without this test -1 would count as linked, because it equals the unused extras.
    if (stageIndex < 0)
        return false;
    for (const auto& link : links)
        if (link.stage == stageIndex || link.extra1 == stageIndex || link.extra2 == stageIndex)
            return true;
    return false;
}
} // namespace routing
