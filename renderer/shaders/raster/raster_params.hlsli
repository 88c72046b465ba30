// Where an entry's render parameters come from: the per-draw buffer for the uber shaders, the
// specialisation constants 0-4 for the modules that are specialised per description (copied
// into a local record, so that the constants reach the code only through that record).
#ifndef RASTER_PARAMS_HLSLI
#define RASTER_PARAMS_HLSLI
#include "raster.hlsli"

#ifdef SPECIALIZED
[[vk::constant_id(0)]] const uint rpOtherModeL = 0;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0;
#ifndef VERTEX_STAGE
[[vk::constant_id(2)]] const uint rpColorCombinerL = 0;
[[vk::constant_id(3)]] const uint rpColorCombinerH = 0;
#endif
[[vk::constant_id(4)]] const uint rpFlagsValue = 0;

RenderParams getRenderParams() {
    RenderParams rp;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
#ifdef VERTEX_STAGE
    rp.ccL = 0;
    rp.ccH = 0;
#else
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
#endif
    rp.flags = rpFlagsValue;
    return rp;
}
#else
RenderParams getRenderParams() { return DynamicRenderParams[currentIndices().instanceIndex]; }
#endif

#endif
