#pragma once

// Settings one engine preparation is made for.
struct EngineSettings
{
    bool eco = false;
    bool trueLatency = false;
    bool hostPreparation = true;
};
