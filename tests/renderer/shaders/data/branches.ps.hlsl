// Pixel shader whose colour is chosen by specialisation constants through if, else-if and
// switch branches, nested selections and short-circuit conditions.
#ifndef BRANCH_SCALE
#define BRANCH_SCALE 1.0
#endif

[[vk::constant_id(0)]] const uint gMode = 0;
[[vk::constant_id(1)]] const uint gFlags = 0;
[[vk::constant_id(2)]] const int gBias = 0;
[[vk::constant_id(3)]] const uint gDivisor = 1;

struct PSIn {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 PSMain(PSIn i) : SV_TARGET {
    // Locals keep the comparisons in the function, where the specialiser folds them.
    uint mode = gMode;
    uint flags = gFlags;
    int bias = gBias;
    uint divisor = gDivisor;
    float4 c = float4(i.uv * BRANCH_SCALE, 0.25, 1.0);
    if (mode == 1) {
        c.r = 1.0 - c.r;
    }
    else if (mode == 2) {
        c.g *= 0.5;
        if ((flags & 8) != 0) {
            c.b = 0.75;
        }
    }
    else if (mode >= 3 && bias < 0) {
        c.rg = c.gr;
    }
    switch (flags & 3) {
    case 0:
        c.b += 0.125;
        break;
    case 1:
        c.b = 0.5;
        break;
    case 2:
        c.a = 0.5;
        break;
    default:
        c.b = 1.0;
        break;
    }
    if ((flags / divisor) > 2u) {
        c = c.bgra;
    }
    if ((bias / -1) == 5 || (flags >> 4) == 1u) {
        c.g = 0.0;
    }
    uint shifted = (flags << 2) ^ mode;
    if (shifted == 6u) {
        c.r = 0.125;
    }
    return c;
}
