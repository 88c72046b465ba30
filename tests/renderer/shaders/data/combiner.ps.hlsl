// A colour-combiner style pixel shader: every input of two cycles of (A - B) * C + D is chosen
// by a switch on a field of the specialised render parameters, the largest test module.
[[vk::constant_id(0)]] const uint gCombineColor0 = 0;
[[vk::constant_id(1)]] const uint gCombineAlpha0 = 0;
[[vk::constant_id(2)]] const uint gCombineColor1 = 0;
[[vk::constant_id(3)]] const uint gCombineAlpha1 = 0;
[[vk::constant_id(4)]] const uint gOtherMode = 0;

struct PSIn {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

// Chooses one of the combiner inputs by a 4-bit selector, in place so that the selector stays a
// constant expression of the function.
#define SELECT_INPUT(result, selector)                                 \
    switch ((selector) & 15u) {                                        \
    case 0: result = combined; break;                                  \
    case 1: result = texel0; break;                                    \
    case 2: result = texel1; break;                                    \
    case 3: result = primColor; break;                                 \
    case 4: result = shade; break;                                     \
    case 5: result = envColor; break;                                  \
    case 6: result = float4(1.0, 1.0, 1.0, 1.0); break;                \
    case 7: result = noise; break;                                     \
    case 8: result = combined.aaaa; break;                             \
    case 9: result = texel0.aaaa; break;                               \
    case 10: result = texel1.aaaa; break;                              \
    case 11: result = primColor.aaaa; break;                           \
    case 12: result = shade.aaaa; break;                               \
    case 13: result = envColor.aaaa; break;                            \
    case 14: result = float4(0.5, 0.5, 0.5, 0.5); break;               \
    default: result = float4(0.0, 0.0, 0.0, 0.0); break;               \
    }

#define COMBINE_CYCLE(out, parameters)                                 \
    {                                                                  \
        float4 a, b, c, d;                                             \
        SELECT_INPUT(a, (parameters));                                 \
        SELECT_INPUT(b, (parameters) >> 4);                            \
        SELECT_INPUT(c, (parameters) >> 8);                            \
        SELECT_INPUT(d, (parameters) >> 12);                           \
        out = (a - b) * c + d;                                         \
        if (((parameters) & 0x10000u) != 0) {                          \
            out = saturate(out);                                       \
        }                                                              \
        if (((parameters) & 0x20000u) != 0) {                          \
            out = out * out;                                           \
        }                                                              \
    }

float4 PSMain(PSIn i) : SV_TARGET {
    uint color0 = gCombineColor0;
    uint alpha0 = gCombineAlpha0;
    uint color1 = gCombineColor1;
    uint alpha1 = gCombineAlpha1;
    uint otherMode = gOtherMode;
    float4 texel0 = float4(i.uv, 0.5, 1.0);
    float4 texel1 = float4(1.0 - i.uv, 0.25, 0.75);
    float4 primColor = float4(0.8, 0.6, 0.4, 1.0);
    float4 envColor = float4(0.1, 0.2, 0.3, 0.4);
    float4 shade = float4(i.uv.y, i.uv.x, 0.5, 1.0);
    float4 noise = frac(float4(i.position.xy * 0.37, i.position.yx * 0.71));
    float4 combined = float4(0.0, 0.0, 0.0, 0.0);
    float4 colorOut, alphaOut;
    COMBINE_CYCLE(colorOut, color0);
    COMBINE_CYCLE(alphaOut, alpha0);
    combined = float4(colorOut.rgb, alphaOut.a);
    if ((otherMode & 1u) != 0) {
        COMBINE_CYCLE(colorOut, color1);
        COMBINE_CYCLE(alphaOut, alpha1);
        combined = float4(colorOut.rgb, alphaOut.a);
    }
    uint alphaCompare = (otherMode >> 1) & 3u;
    // The float test sits apart: a condition mixing it with the mode is not folded.
    if (alphaCompare == 1u) {
        if (combined.a < 0.5) {
            combined.a = 0.0;
        }
    }
    else if (alphaCompare == 2u) {
        combined.a = 1.0 - combined.a;
    }
    uint fog = (otherMode >> 3) & 1u;
    if (fog != 0) {
        combined.rgb = lerp(combined.rgb, float3(0.5, 0.5, 0.5), shade.a * 0.25);
    }
    return combined;
}
