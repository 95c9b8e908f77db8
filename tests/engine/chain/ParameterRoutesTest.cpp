/*
 * Follows parameter values from the processor's slots to the engine's own and on to the
 * compressor, as one routing table lays down. The first two tests check the table and where each
 * engine value lives. The others change parameters on a Rig, render blocks and compare the
 * processor's slot, the engine's value and the compressor's field, which part company while a
 * value glides. Start positions carry on from the lengths rendered before, so the transport stays
 * contiguous. The last test calls the engine directly from a second thread.
 */
#include "engine/chain/ParameterRoutes.h"

#include "engine/EngineFixture.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace enginetest;

namespace
{
// Gives a reference into the rig's engine, so a test can read the compressor's fields after each
// render and move its times by hand. It must not outlive the rig.
DynamicsProcessor& mainCompressor (Rig& rig)
{
    return *PluginProcessor::Engine::switchedDynamics (rig.engine())[0];
}

// Reads the processor's side, which takes a new value at once. The slot is dereferenced unchecked,
// so the ID must exist.
float processorSlot (Rig& rig, const char* id)
{
    return rig.processor.valueSlotFor (id)->load();
}

// Reads the engine's side, which lags behind processorSlot while a smoothed value glides. valueFor
// returns null for a row without a route, so pass routed IDs only.
float engineValue (Rig& rig, const char* id)
{
    return rig.engine().valueFor (id)->load();
}
} // namespace

//==================================================================================================
TEST (ParameterRoutes, OneRowPerLayoutParameterAndNoOtherRowsThanTheEnginesOwnKeys)
{
    std::map<std::string, int> rows;
    for (const auto& row : parameterRoutes::table)
        ++rows[row.id];
    for (const auto& [id, count] : rows)
        EXPECT_EQ (count, 1) << id << " appears more than once";

    // A map's count is 0 or 1, so this finds missing rows only; the loop above finds the
    // duplicates.
    for (const auto& spec : params::table)
        EXPECT_EQ (rows.count (spec.id), 1u) << spec.id << " has no route";

    // The keys that may have a row without being in the layout. Such a row must also be a setting.
    const std::set<std::string> ownKeys { params::clipMeterModeKey };
    for (const auto& row : parameterRoutes::table)
    {
        if (params::find (row.id) != nullptr)
            continue;
        EXPECT_EQ (ownKeys.count (row.id), 1u) << row.id << " is not in the layout";
        EXPECT_EQ (row.route, ParameterRoute::setting) << row.id;
    }

    // Each name the chain reads by belongs to one row, and a row without a route has none.
    std::vector<std::atomic<float>* ParameterSlots::*> names;
    for (const auto& row : parameterRoutes::table)
    {
        if (row.route == ParameterRoute::none)
        {
            EXPECT_EQ (row.slot, nullptr) << row.id;
            EXPECT_EQ (row.drive, ParameterDrive::none) << row.id;
        }
        // Slots are pointers to members, so two compare equal when both rows name the same field.
        // Null ones are left out, since rows without a slot would otherwise seem to share one.
        if (row.slot != nullptr)
        {
            EXPECT_EQ (std::find (names.begin(), names.end(), row.slot), names.end()) << row.id << " shares its name";
            names.push_back (row.slot);
        }
        if (row.route == ParameterRoute::stored)
        {
            EXPECT_EQ (row.drive, ParameterDrive::none) << row.id << ": stored values drive nothing";
        }
        // The row is a reference into the table, so its distance from the start is its index.
        // Looping over copies would break this.
        EXPECT_EQ (parameterRoutes::indexOf (row.id), (int) (&row - parameterRoutes::table.data())) << row.id;
    }
    EXPECT_EQ (parameterRoutes::indexOf ("nosuchparameter"), -1);
}

TEST (ParameterRoutes, TheEngineReadsEveryNameFromItsOwnTable)
{
    Rig rig;
    rig.prepare (48000.0, 512);
    for (const auto& row : parameterRoutes::table)
    {
        SCOPED_TRACE (row.id);
        const auto* value = rig.engine().valueFor (row.id);
        if (row.route == ParameterRoute::none)
        {
            EXPECT_EQ (value, nullptr);
            continue;
        }
        // Stops the test here on null, because the value is loaded below.
        ASSERT_NE (value, nullptr);
        if (row.route == ParameterRoute::setting)
        {
            EXPECT_EQ (value, rig.processor.valueSlotFor (row.id)) << "a setting lives with the processor";
        }
        else
        {
            EXPECT_NE (value, rig.processor.valueSlotFor (row.id)) << "the engine holds its own value";
        }
        EXPECT_EQ (value->load(), rig.processor.valueSlotFor (row.id)->load()) << "at rest both agree";
    }
}

//==================================================================================================
TEST (ParameterRoutes, ASmoothedChangeReachesTheCompressorOnlyThroughTheSmootherOncePerGridStep)
{
    Rig rig;
    rig.setParameter ("qv_z47_attackgroove_btn", 0.0f); // nothing else moves the detector's times
    rig.setParameter ("qv_z47_releasegroove_btn", 0.0f);
    rig.prepare (44100.0, 512);
    rig.render (makeSignal (2048), 512); // on the smoothing grid
    auto& compressor = mainCompressor (rig);

    rig.setParameter ("trshld", -20.0f);
    EXPECT_EQ (processorSlot (rig, "trshld"), -20.0f);

    // A coefficient update sets the detector's times back, so a time moved by hand before each
    // 8-sample block shows the blocks in which the threshold was dispatched.
    std::vector<double> thresholds;
    int updates = 0;
    for (int block = 0; block < 1024; ++block)
    {
        compressor.ballistics.setAttackTime (777.0);
        rig.startPosition = 2048 + 8 * block;
        rig.render (makeSignal (8, block), 8);
        const bool updated = compressor.ballistics.getAttackTime() != 777.0;
        // Four blocks of 8 samples make one grid period: block 4 starts at 2048 + 32 = 2080, a
        // multiple of 32, while blocks 1 to 3 start between grid points.
        if (block % 4 != 0)
        {
            ASSERT_FALSE (updated) << block << ": only a block on the 32-sample grid takes a new value";
        }
        updates += updated ? 1 : 0;
        thresholds.push_back (compressor.thresholdDb);
        ASSERT_EQ (processorSlot (rig, "trshld"), -20.0f) << "the processor's slot never glides";
        ASSERT_EQ ((double) engineValue (rig, "trshld"), compressor.thresholdDb) << block;
    }

    // More than ten updates show a glide in many steps; a single jump would count as one.
    EXPECT_GT (updates, 10);
    // Index 4 is the first block of the second grid period. The first grid point may still give
    // the old value.
    EXPECT_LT (thresholds[4], 0.0) << "under way in the second grid period";
    EXPECT_GT (thresholds[4], -20.0);
    for (size_t i = 1; i < thresholds.size(); ++i)
        ASSERT_LE (thresholds[i], thresholds[i - 1]) << i;
    // 1024 blocks of 8 samples are 8192 samples, about 186 ms at 44.1 kHz, by which time the glide
    // must have landed exactly on the target.
    EXPECT_EQ (thresholds.back(), -20.0);
}

TEST (ParameterRoutes, AChangeInsideAHostBlockWaitsForTheNextBlockAndGlidesFromWhereItWas)
{
    // The host block crosses a multiple of 1024 transport samples, so it runs as two chunks; the
    // change arrives between them.
    Rig rig;
    rig.prepare (44100.0, 1024);
    rig.render (makeSignal (768), 256);

    struct Injector
    {
        Rig* rig;
        bool done = false;
    } injector { &rig };
    rig.engine().setChunkObserver (
        [] (void* context, const TransportRecord& transport, int) {
            auto& in = *static_cast<Injector*> (context);
            if (! in.done && transport.position == 1024)
            {
                in.done = true;
                in.rig->setParameter ("ratio", 4.0f);
            }
        },
        &injector);
    // The block covers 768 to 1280, so the cut at 1024 leaves two chunks of 256 samples.
    rig.startPosition = 768;
    rig.render (makeSignal (512), 512);
    // The observer holds a pointer to the local injector, so it is taken out once the block is
    // done.
    rig.engine().setChunkObserver (nullptr, nullptr);
    // If the change had never been sent, the checks for no jump below would pass without testing
    // anything.
    ASSERT_TRUE (injector.done);
    EXPECT_EQ (processorSlot (rig, "ratio"), 4.0f);
    EXPECT_EQ (engineValue (rig, "ratio"), 1.0f) << "no jump to the target inside the block";
    EXPECT_EQ (mainCompressor (rig).ratio, 1.0);

    // Starts with the old ratio, so values[1] is the ratio after the first block that can see the
    // change.
    std::vector<float> values { 1.0f };
    for (int block = 0; block < 64; ++block)
    {
        rig.startPosition = 1280 + 256 * block;
        rig.render (makeSignal (256, block), 256);
        values.push_back (engineValue (rig, "ratio"));
    }
    EXPECT_LT (values[1], 2.0f) << "the glide starts from the old value";
    EXPECT_GT (values[1], 1.0f);
    for (size_t i = 1; i < values.size(); ++i)
        ASSERT_GE (values[i], values[i - 1]) << i;
    EXPECT_EQ (values.back(), 4.0f);
}

TEST (ParameterRoutes, SmoothedValuesReachTheChainThroughHostBypassAndReset)
{
    // A change while the host bypasses the plug-in glides on and is there when processing resumes.
    {
        Rig rig;
        rig.prepare (48000.0, 512);
        rig.render (makeSignal (1024), 512);
        rig.setParameter ("ratio", 4.0f);
        rig.setParameter ("trshld", -12.0f);
        Rig::Options bypassed;
        bypassed.bypassedCall = true;
        // One second at 48 kHz, enough for both glides to end while bypassed.
        rig.render (makeSignal (48000), 512, bypassed);
        EXPECT_EQ (engineValue (rig, "ratio"), 4.0f);
        EXPECT_EQ (mainCompressor (rig).ratio, 4.0);
        EXPECT_EQ (mainCompressor (rig).thresholdDb, -12.0);
        rig.render (makeSignal (512), 512);
        EXPECT_EQ (mainCompressor (rig).ratio, 4.0);
    }
    // A reset in the middle of a glide leaves the chain on the target the smoothers jump to.
    {
        Rig rig;
        rig.prepare (48000.0, 512);
        rig.render (makeSignal (1024), 512);
        rig.setParameter ("trshld", -30.0f);
        rig.render (makeSignal (64), 64);
        // Makes sure the reset really falls inside the glide; 64 samples are only two grid
        // periods.
        ASSERT_GT (mainCompressor (rig).thresholdDb, -30.0);
        rig.engine().resetState (true, false);
        EXPECT_EQ (mainCompressor (rig).thresholdDb, -30.0);
        rig.render (makeSignal (4096), 512);
        EXPECT_EQ (mainCompressor (rig).thresholdDb, -30.0);
        EXPECT_EQ (engineValue (rig, "trshld"), -30.0f);
    }
}

TEST (ParameterRoutes, AGlideGivesTheSameOutputWhateverBlocksTheHostCutsItInto)
{
    // GROOVE moves the detector's times between updates; a value dispatched again unchanged must
    // not set them back, or the output would depend on how often the host calls.
    juce::AudioBuffer<double> outputs[2];
    const int blockSizes[] = { 32, 8 };
    // Both runs get the same settings and signals and differ only in block size. Blocks of 32 each
    // start on the grid, while of the blocks of 8 only one in four does.
    for (int k = 0; k < 2; ++k)
    {
        Rig rig;
        rig.setParameter ("ratio", 6.0f);
        rig.setParameter ("trshld", -12.0f);
        rig.prepare (44100.0, 512);
        rig.render (makeSignal (4096, 3), 512);
        rig.setParameter ("trshld", -30.0f);
        rig.setParameter ("knee", 6.0f);
        rig.startPosition = 4096;
        outputs[k] = rig.render (makeSignal (8192, 5), blockSizes[k]);
    }
    // Compares exactly, since a tolerance could hide a small shift in the detector's times.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < outputs[0].getNumSamples(); ++i)
            ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << ch << " " << i;
}

TEST (ParameterRoutes, ANextChunkValueSentWhileTheAudioThreadTakesTheOneBeforeIsKept)
{
    // Another thread sends a value and, a moment later, the one that must stay; the audio thread
    // runs one-sample host-bypassed blocks, each of which takes the marked values. Whenever the
    // second value arrives while the first is being taken, it must still be there afterwards.
    Rig rig;
    rig.prepare (48000.0, 512);
    auto& engine = rig.engine();
    const juce::String id ("masvol");

    std::atomic<int64_t> blocks { 0 };
    std::atomic<bool> running { true };
    // Plain variables are enough: only the sender touches them while it runs, and this thread
    // reads them after the join.
    int lost = 0;
    float lostValue = 0.0f, heldValue = 0.0f;

    std::thread sender ([&] {
        juce::Random random (47);
        for (int trial = 0; trial < 40000; ++trial)
        {
            // Runs from -1.0 down to -8.5 in steps of 0.5, which a float holds exactly. It never
            // equals the -30 sent first, so a lost value can't pass for a kept one.
            const float kept = -1.0f - 0.5f * (float) (trial % 16);
            engine.parameterChanged (id, -30.0f);
            // Waits a random 0 to 399 turns, so the second value lands at varying moments of the
            // audio thread's block. The volatile counter keeps the compiler from dropping the
            // empty loop.
            for (volatile int spin = random.nextInt (400); spin > 0; spin = spin - 1)
            {
            }
            engine.parameterChanged (id, kept);

            // The count goes up after each block. The first of the three may have begun before the
            // value was sent, but the next two began after it, so the value has been taken by
            // then.
            const auto seen = blocks.load();
            while (blocks.load() < seen + 3)
                std::this_thread::yield();
            // The count is raised only on a mismatch, so the values of the first loss are the ones
            // reported.
            if (const auto held = engine.valueFor (id)->load(); held != kept && lost++ == 0)
            {
                lostValue = kept;
                heldValue = held;
            }
        }
        running.store (false);
    });

    juce::AudioBuffer<double> block (2, 1);
    juce::MidiBuffer midi;
    while (running.load())
    {
        block.clear();
        engine.process (block, midi, true);
        blocks.fetch_add (1);
    }
    sender.join();

    EXPECT_EQ (lost, 0) << "first lost: " << lostValue << " sent, " << heldValue << " held";
    rig.render (makeSignal (512), 512);
    // 39999 % 16 is 15, so the last value sent was -1.0 - 7.5 = -8.5.
    EXPECT_EQ (engine.valueFor (id)->load(), -1.0f - 0.5f * (float) (39999 % 16));
}
