/*
 * Maps parameter IDs to how their values travel and what they set off, as one constant table plus
 * a lookup by ID. indexOf turns an ID into a position, and the row there gives the route, the
 * drive for a dispatched value and, where there is one, the slot by which the value is read. A row
 * can have both drive and slot, as hpass does, or a slot alone, as mix does. Nothing here changes
 * at run time, so lookups share no mutable state.
 */
#include "engine/chain/ParameterRoutes.h"

namespace parameterRoutes
{
namespace
{
using R = ParameterRoute;
using D = ParameterDrive;
using S = ParameterSlots;

// slot is a pointer to a member, not to a value: it picks a field of ParameterSlots and has to be
// applied to an instance of it. Left out, it is nullptr, which must be tested for before use.
// Being constexpr, row lets the table be filled before any run-time initialisation.
constexpr ParameterRouteRow row (const char* id, R route, D drive, std::atomic<float>* S::*slot = nullptr)
{
    return { id, route, drive, slot };
}

// Such a row keeps its place in the order and can still be found: indexOf gives 30 for schsw, not
// -1. Only the route none tells that the engine does not use it.
constexpr ParameterRouteRow unused (const char* id)
{
    return { id, R::none, D::none, nullptr };
}
} // namespace

// The rows have to match count: a surplus row does not compile, but a lacking one does and leaves
// a last row with a null id. Stored rows all name a slot, since they drive nothing, and nextChunk
// rows all have a drive. Two slots are spelled unlike their IDs: qv_z47_linkper uses linkper and
// clipmetermode uses clipMeterMode.
const std::array<ParameterRouteRow, count> table { {
    unused ("infoDump"),
    row ("hpass", R::smoothed, D::filters, &S::hpass),
    row ("outvol", R::nextChunk, D::tOutDriveGain),
    row ("invol", R::nextChunk, D::tInDriveGain),
    row ("mix", R::smoothed, D::none, &S::mix),
    row ("bypss", R::stored, D::none, &S::bypss),
    row ("phaseflip", R::stored, D::none, &S::phaseflip),
    row ("mixedphaseflip", R::stored, D::none, &S::mixedphaseflip),
    row ("trshld", R::smoothed, D::compressorThreshold),
    row ("ratio", R::smoothed, D::compressorRatio),
    row ("attck", R::smoothed, D::compressorAttack, &S::attck),
    row ("rls", R::smoothed, D::compressorRelease, &S::rls),
    row ("gainrl", R::smoothed, D::compressorGrLimit),
    row ("knee", R::smoothed, D::compressorKnee),
    row ("scbtn", R::stored, D::none, &S::scbtn),
    row ("modvin", R::stored, D::none, &S::modvin),
    row ("inlpbellgain", R::smoothed, D::filters, &S::inlpbellgain),
    row ("inlpbellfreq", R::smoothed, D::filters, &S::inlpbellfreq),
    row ("inhpbellgain", R::smoothed, D::filters, &S::inhpbellgain),
    row ("inhpbellfreq", R::smoothed, D::filters, &S::inhpbellfreq),
    row ("autorl", R::nextChunk, D::autoRelease, &S::autorl),
    row ("autoat", R::nextChunk, D::autoAttack, &S::autoat),
    row ("masvol", R::nextChunk, D::mainOutGain, &S::masvol),
    row ("inclass", R::stored, D::none, &S::inclass),
    row ("outclass", R::stored, D::none, &S::outclass),
    row ("link", R::stored, D::none, &S::link),
    row ("sclpbellgain", R::smoothed, D::filters, &S::sclpbellgain),
    row ("sclpbellfreq", R::smoothed, D::filters, &S::sclpbellfreq),
    row ("schpbellgain", R::smoothed, D::filters, &S::schpbellgain),
    row ("schpbellfreq", R::smoothed, D::filters, &S::schpbellfreq),
    unused ("schsw"),
    row ("inbandsw1", R::stored, D::none, &S::inbandsw1),
    row ("inbandsw2", R::stored, D::none, &S::inbandsw2),
    row ("scbandsw1", R::stored, D::none, &S::scbandsw1),
    row ("scbandsw2", R::stored, D::none, &S::scbandsw2),
    row ("clipper", R::smoothed, D::clipperThreshold, &S::clipper),
    row ("qv_z47_clipperrls_sldr", R::smoothed, D::clipperRelease),
    row ("o2", R::smoothed, D::o2Amount, &S::o2),
    row ("pressure", R::smoothed, D::pressure),
    row ("clipposbtn", R::stored, D::none, &S::clipposbtn),
    row ("expbtn", R::stored, D::none, &S::expbtn),
    unused ("osbtn"),          // the processor rebuilds the engine for these two
    unused ("oversampletype"),
    row ("sidechain", R::stored, D::none, &S::sidechain),
    row ("delta", R::stored, D::none, &S::delta),
    row ("ineq1onoff", R::stored, D::none, &S::ineq1onoff),
    row ("ineq2onoff", R::stored, D::none, &S::ineq2onoff),
    row ("sceq1onoff", R::stored, D::none, &S::sceq1onoff),
    row ("sceq2onoff", R::stored, D::none, &S::sceq2onoff),
    row ("msbtn", R::stored, D::none, &S::msbtn),
    row ("brickbtn", R::stored, D::none, &S::brickbtn),
    row ("brickthreshold", R::smoothed, D::limiterThreshold),
    unused ("qv_z47_bwrls_sldr"),
    row ("solomidsidebtn", R::stored, D::none, &S::solomidsidebtn),
    row ("soul", R::smoothed, D::soulAmount, &S::soul),
    row ("autoattackspd", R::smoothed, D::autoAttackSpeed),
    row ("autorlsspd", R::smoothed, D::autoReleaseSpeed),
    row ("intrim", R::nextChunk, D::trimInGain),
    unused ("outtrim"),
    row ("mixpos", R::stored, D::none, &S::mixpos),
    row ("scfilterorder", R::stored, D::none, &S::scfilterorder),
    row ("mixingrule", R::stored, D::none, &S::mixingrule),
    row ("o2pos", R::stored, D::none, &S::o2pos),
    row ("qv_z47_z716hpf", R::nextChunk, D::transformerHpf),
    row ("qv_z47_linkper", R::smoothed, D::none, &S::linkper),
    row ("qv_z47_attackgroove_btn", R::nextChunk, D::attackGroove),
    row ("qv_z47_releasegroove_btn", R::nextChunk, D::releaseGroove),
    row ("qv_z47_kneetype_btn", R::nextChunk, D::kneeCurve),
    unused ("qv_z83_aax"),
    row ("qv_z47_lmtrls_sldr", R::smoothed, D::limiterRelease),
    row ("qv_z47_outtrim_sldr", R::nextChunk, D::trimOutGain),
    row ("clipmetermode", R::setting, D::none, &S::clipMeterMode),
} };

// Scans from the top and compares the whole text, case included, so hpass gives 1 but HPASS gives
// -1. An unknown ID costs all 72 comparisons.
int indexOf (const juce::String& id) noexcept
{
    for (int i = 0; i < count; ++i)
        if (id == table[(size_t) i].id)
            return i;
    // Has to be checked before indexing the table: cast to size_t, -1 becomes a huge index.
    return -1;
}
} // namespace parameterRoutes
