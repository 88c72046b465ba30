// The raster vertex and pixel code shared by the uber shaders, the specialised modules and the
// text-compiled libraries: RasterVS and RasterPS take the render parameters as an argument, so
// that each entry decides where they come from (a buffer per draw, or constants).
#ifndef RASTER_HLSLI
#define RASTER_HLSLI
#include "n64.hlsli"
#include "tmem.hlsli"
#include "raster_records.hlsli"
#include "raster_rdp.hlsli"

// The text-compiled path exports the two functions from its libraries.
#ifndef RASTER_EXPORT
#define RASTER_EXPORT
#endif

PUSH_CONSTANTS(RasterParams);
BINDING(1, 0, ConstantBuffer<FrameParams> FrParams : register(b1, space0));
BINDING(2, 0, StructuredBuffer<RDPParams> instanceRDPParams : register(t2, space0));
BINDING(3, 0, StructuredBuffer<RDPTile> RDPTiles : register(t3, space0));
BINDING(4, 0, StructuredBuffer<GPUTile> GPUTiles : register(t4, space0));
BINDING(5, 0, StructuredBuffer<RenderIndices> instanceRenderIndices : register(t5, space0));
BINDING(6, 0, StructuredBuffer<RenderParams> DynamicRenderParams : register(t6, space0));
BINDING(0, 1, Texture2D<float4> gTextures[8192] : register(t0, space1));
BINDING(0, 2, Texture1D<uint> gTMEM[8192] : register(t0, space2));
BINDING(0, 3, ConstantBuffer<FramebufferParams> FbParams : register(b0, space3));
#ifdef MULTISAMPLED
BINDING(2, 3, Texture2DMS<float> gBackgroundDepth : register(t2, space3));
#else
BINDING(2, 3, Texture2D<float> gBackgroundDepth : register(t2, space3));
#endif

RenderIndices currentIndices() { return instanceRenderIndices[gConstants.renderIndex]; }

// Positions of rectangles are already normalised; every other draw gives N64 screen pixels with
// w kept. The projection's screen transform then places them in the target.
RASTER_EXPORT void RasterVS(const RenderParams rp, in float4 iPosition, in float2 iUV, in float4 iColor, out float4 oPosition, out float2 oUV,
              out float4 oSmoothColor, out float4 oFlatColor) {
    float w = iPosition.w;
    float2 ndc = iPosition.xy;
    if (!flagSet(rp, FLAG_RECT)) ndc = iPosition.xy / FbParams.resolution * float2(2.0, -2.0) + float2(-1.0, 1.0);
    float2 xy = ndc * gConstants.screenScale + gConstants.screenOffset;
    float z = iPosition.z;
    // Primitive depth; copy mode draws without depth.
    if (((rp.omL >> 2) & 1u) != 0 && cycleTypeOf(rp) != 2u) z = instanceRDPParams[currentIndices().instanceIndex].primDepth.x;
    oPosition = float4(xy * w, z * w, w);
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
}

// One texel of a tile by the RDP's addressing, from the decoded texture or from raw TMEM.
int4 tileTexel(RenderParams rp, uint t, int2 st) {
    RDPTile tile = RDPTiles[t];
    GPUTile g = GPUTiles[t];
    int clampS = (int(tile.lrs) >> 2) - (int(tile.uls) >> 2);
    int clampT = (int(tile.lrt) >> 2) - (int(tile.ult) >> 2);
    int2 c = int2(tileAxis(st.x, clampS, tile.cms, tile.masks), tileAxis(st.y, clampT, tile.cmt, tile.maskt));
    if (flagSet(rp, FLAG_RAW_TMEM) && (g.flags & 8u) != 0) {
        uint tlut = (rp.omH >> 14) & 3u;
        return bytesOf(tmemTexel(gTMEM[g.textureIndex], uint(tile.fmt), uint(tile.siz), uint(tile.address) >> 3, uint(tile.stride) >> 3, tlut,
                                 uint(tile.palette), uint(c.x), uint(c.y)));
    }
    c = int2(uint2(c) & uint2(g.texelMaskS, g.texelMaskT)) + int2(g.texelShiftS, g.texelShiftT);
    int2 p = int2(floor((float2(c) + 0.5) * float2(g.tcScaleS, g.tcScaleT)));
    return bytesOf(gTextures[g.textureIndex].Load(int3(p, 0)));
}

// A tile sampled at a texture coordinate (texels before the tile's shift): point sampling
// takes the texel under the coordinate; filtering blends around it with 5-bit fractions,
// three-point unless the draw asks for bilinear. The geometry is placed half a pixel right and
// down, so the coordinate of a pixel's centre is the RDP's at the pixel's corner, which its
// filter takes as it is: a whole coordinate gives the texel itself (RasterPS moves the filtered
// coordinate of a higher resolution's pixel to where the RDP would sample it).
int4 sampleTile(RenderParams rp, uint t, float2 uv, bool filtered) {
    RDPTile tile = RDPTiles[t];
    GPUTile g = GPUTiles[t];
    float2 st = uv * float2(tile.shifts, tile.shiftt);
    int2 origin = int2(floor(float2(int(tile.uls) >> 2, int(tile.ult) >> 2) * float2(g.ulScaleS, g.ulScaleT)));
    if (!filtered) return tileTexel(rp, t, int2(floor(st)) - origin);
    float2 f = st;
    int2 i = int2(floor(f)) - origin;
    int2 fr = int2(floor((f - floor(f)) * 32.0));
    int4 t00 = tileTexel(rp, t, i);
    int4 t10 = tileTexel(rp, t, i + int2(1, 0));
    int4 t01 = tileTexel(rp, t, i + int2(0, 1));
    int4 t11 = tileTexel(rp, t, i + int2(1, 1));
    if (flagSet(rp, FLAG_LINEAR_FILTERING)) {
        int4 top = t00 + (((t10 - t00) * fr.x + 16) >> 5);
        int4 bottom = t01 + (((t11 - t01) * fr.x + 16) >> 5);
        return top + (((bottom - top) * fr.y + 16) >> 5);
    }
    if (fr.x + fr.y < 32) return t00 + (((t10 - t00) * fr.x + (t01 - t00) * fr.y + 16) >> 5);
    return t11 + (((t01 - t11) * (32 - fr.x) + (t10 - t11) * (32 - fr.y) + 16) >> 5);
}

bool blenderReadsMemoryOf(RenderParams rp) {
    uint cycles = cycleTypeOf(rp);
    if (cycles >= 2u) return false;
    bool force = ((rp.omL >> 14) & 1u) != 0;
    uint4 first = blenderSelectors(rp.omL, 0);
    uint4 second = blenderSelectors(rp.omL, 1);
    if (cycles == 1u) {
        bool secondReads = force ? ((second.x == 1u && second.y != 3u) || (second.z == 1u && second.w != 3u)) : second.x == 1u;
        if (secondReads) return true;
    } else if (!force) {
        return first.x == 1u;
    }
    return (first.x == 1u && first.y != 3u) || (first.z == 1u && first.w != 3u);
}

BlendOutput blender(RenderParams rp, int3 pixel, int alpha, BlendInputs b) {
    uint4 s0 = blenderSelectors(rp.omL, 0);
    uint4 s1 = blenderSelectors(rp.omL, 1);
    bool force = ((rp.omL >> 14) & 1u) != 0;
    bool two = cycleTypeOf(rp) == 1u;
    uint approximation = (rp.flags >> 5) & 3u;
    BlendOutput o;
    if (two && force && approximation != 0u) {
        // Both cycles mix with memory: the first cycle's colour at the product of both factors.
        o.color = blenderColor(s0.x, pixel, b);
        o.factor = (blenderA(s0.y, alpha, b) * blenderA(s1.y, alpha, b) + 127) / 255;
    } else {
        if (two) pixel = blendCycleNoMemory(s0, pixel, alpha, b);
        uint4 s = two ? s1 : s0;
        if (!force) {
            o.color = s.x == 1u ? int3(0, 0, 0) : blenderColor(s.x, pixel, b);
            o.factor = s.x == 1u ? 0 : 255;
        } else if ((s.x == 1u && s.y != 3u) || (s.z == 1u && s.w != 3u)) {
            o = blendCycleMemory(s, pixel, alpha, b);
        } else {
            o.color = blendCycleNoMemory(s, pixel, alpha, b);
            o.factor = 255;
        }
    }
    if (!blenderReadsMemoryOf(rp)) o.factor = 255;
    return o;
}

// The pixel of a draw: texels, the combiner, key, coverage, alpha compare and the blender.
// Returns false for a pixel to discard. `ubershader` marks the uber pipelines' pixels, tinted
// when the frame asks for them to be visible.
RASTER_EXPORT bool RasterPS(const RenderParams rp, float4 vertexPosition, float2 vertexUV, float4 vertexSmoothColor, float4 vertexFlatColor,
              bool ubershader, out float4 resultColor, out float4 resultAlpha) {
    RenderIndices ri = currentIndices();
    RDPParams p = instanceRDPParams[ri.instanceIndex];
    float2 uvDx = ddx(vertexUV);
    float2 uvDy = ddy(vertexUV);
    float2 nativePixel = FbParams.resolutionScale * float2(gConstants.horizontalFactor, 1.0);
    float decalDeltaZ = abs(ddx(vertexPosition.z)) * nativePixel.x + abs(ddy(vertexPosition.z)) * nativePixel.y;
    resultColor = float4(0.0, 0.0, 0.0, 0.0);
    resultAlpha = float4(0.0, 0.0, 0.0, 1.0);
    uint2 pixel = uint2(floor(vertexPosition.xy / FbParams.resolutionScale));
    uint cycles = cycleTypeOf(rp);

    if (ri.highlightColor != 0u) {
        uint h = ri.highlightColor;
        resultColor = float4(float((h >> 24) & 255u), float((h >> 16) & 255u), float((h >> 8) & 255u), float(h & 255u)) / 255.0;
        return true;
    }

    // Decal depth: only where the stored depth is the pixel's, within the depth the surface
    // spans across one native pixel (its delta Z), as the RDP compares: on a steep or far
    // surface a decal lying a little off it (its own vertices meet the surface only as closely
    // as the model's coordinates allow) or a stored depth taken at another sample place differ
    // by up to that much. The target keeps no delta Z of its own; a decal lies on the surface
    // under it, so its slope stands for the stored one.
    if (((rp.omL >> 10) & 3u) == 3u && cycles != 2u) {
#ifdef MULTISAMPLED
        float stored = gBackgroundDepth.Load(int2(vertexPosition.xy), 0);
#else
        float stored = gBackgroundDepth.Load(int3(int2(vertexPosition.xy), 0));
#endif
        if (abs(vertexPosition.z - stored) > max(1.0 / 2048.0, decalDeltaZ)) return false;
    }

    // Texels: the draw's first tile and the next one, or two neighbouring levels of detail.
    int4 texel0 = int4(0, 0, 0, 0);
    int4 texel1 = int4(0, 0, 0, 0);
    int lodFraction = 0;
    bool filtered = cycles != 2u && ((rp.omH >> 12) & 3u) != 0u;
    uint tile0 = ri.rdpTileIndex;
    uint tile1 = ri.rdpTileCount >= 2u ? tile0 + 1u : tile0;
    if (((rp.omH >> 16) & 1u) != 0 && ri.rdpTileCount >= 2u && cycles != 2u) {
        float2 shift = float2(RDPTiles[tile0].shifts, RDPTiles[tile0].shiftt);
        float lod = max(length(uvDx * shift), length(uvDy * shift));
        if (lod >= 1.0) {
            uint level = min(uint(floor(log2(lod))), ri.rdpTileCount - 2u);
            lodFraction = byteOf(lod / exp2(float(level)) - 1.0);
            tile0 += level;
            tile1 = tile0 + 1u;
        }
    }
    // At a resolution scale s the pixel centre carries the RDP's coordinate half a pixel of this
    // target left of and above it, but the RDP samples half a native pixel there: the filtered
    // coordinate moves by (s - 1) / 2 pixels, so that the pixels of one native pixel blend
    // around its texel instead of beside it. Point sampling keeps the native pixels' texels. A
    // native pixel of a draw narrowed for widescreen is s times its horizontal factor wide.
    float2 sampleUV = vertexUV;
    if (filtered) {
        sampleUV -= 0.5 * ((nativePixel.x - 1.0) * uvDx + (nativePixel.y - 1.0) * uvDy);
    }
    if (ri.rdpTileCount > 0u) {
        if (flagSet(rp, FLAG_USES_TEXTURE0) || cycles == 2u) texel0 = sampleTile(rp, tile0, sampleUV, filtered);
        if (flagSet(rp, FLAG_USES_TEXTURE1)) texel1 = sampleTile(rp, tile1, sampleUV, filtered);
    }

    bool alphaCompare = (rp.omL & 1u) != 0;
    if (cycles == 2u) {
        // Copy mode: the texel as it is; alpha compare keeps texels whose alpha is set.
        if (alphaCompare && texel0.a == 0) return false;
        resultColor = float4(texel0) / 255.0;
    } else {
        if (((rp.omH >> 11) & 1u) == 0) texel0 = convertTexel(texel0, signExtend9(p.convertK0), signExtend9(p.convertK1), signExtend9(p.convertK2), signExtend9(p.convertK3));
        if (((rp.omH >> 10) & 1u) == 0) texel1 = convertTexel(texel1, signExtend9(p.convertK0), signExtend9(p.convertK1), signExtend9(p.convertK2), signExtend9(p.convertK3));
        CombinerInputs ci;
        ci.combined = int4(0, 0, 0, 0);
        ci.texel0 = texel0;
        ci.texel1 = texel1;
        ci.prim = bytesOf(p.primColor);
        ci.shade = bytesOf(flagSet(rp, FLAG_SMOOTH_SHADE) ? vertexSmoothColor : vertexFlatColor);
        ci.env = bytesOf(p.envColor);
        ci.keyCenter = int3(byteOf(p.keyCenterR), byteOf(p.keyCenterG), byteOf(p.keyCenterB));
        ci.keyScale = int3(byteOf(p.keyScaleR), byteOf(p.keyScaleG), byteOf(p.keyScaleB));
        ci.lodFraction = lodFraction;
        ci.primLodFraction = byteOf(p.primLOD.x);
        ci.noise = pixelNoise(pixel, FrParams.frameCount);
        ci.k4 = signExtend9(p.convertK4);
        ci.k5 = signExtend9(p.convertK5);
        if (cycles == 1u) ci.combined = combinerCycle(ci, combinerCodes(rp, 0));
        int4 raw = combinerCycle(ci, combinerCodes(rp, 1));
        int3 color = int3(clamp9(raw.r), clamp9(raw.g), clamp9(raw.b));
        int alpha = clamp9(raw.a);

        if (((rp.omH >> 8) & 1u) != 0) alpha = keyAlpha(color, ci.keyCenter, ci.keyScale);
        // Coverage is full before alpha: coverage times alpha leaves a pixel whose alpha is below
        // one sample of eight no coverage, and such a pixel is not written (cut-out textures
        // such as fonts drawn without alpha compare rely on it); alpha-from-coverage gives 255
        // unless coverage was scaled by alpha, which keeps alpha.
        if (((rp.omL >> 12) & 1u) != 0 && alpha < 32) return false;
        if (((rp.omL >> 13) & 1u) != 0 && ((rp.omL >> 12) & 1u) == 0) alpha = 255;
        if (alphaCompare) {
            int threshold = ((rp.omL >> 1) & 1u) != 0 ? pixelNoise(pixel, FrParams.frameCount ^ 0x5A5A5A5Au) : byteOf(p.blendColor.a);
            if (alpha < threshold) return false;
        }

        BlendInputs bi;
        bi.blend = bytesOf(p.blendColor).rgb;
        bi.fog = bytesOf(p.fogColor).rgb;
        bi.blendAlpha = byteOf(p.blendColor.a);
        bi.fogAlpha = byteOf(p.fogColor.a);
        bi.shadeAlpha = ci.shade.a;
        BlendOutput o = blender(rp, color, alpha, bi);
        resultColor = float4(float3(o.color) / 255.0, float(alpha) / 255.0);
        resultAlpha = float4(0.0, 0.0, 0.0, float(o.factor) / 255.0);
    }
    if (ubershader && FrParams.viewUbershaders != 0u) resultColor.rgb = (resultColor.rgb + float3(1.0, 0.0, 1.0)) * 0.5;
    return true;
}

#endif
