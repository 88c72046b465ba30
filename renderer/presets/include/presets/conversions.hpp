// Colour and depth conversions shared by the framebuffer renderer and the debugger, and the JSON
// forms of an RDP tile descriptor and of the texture-image setting written by the texture dumper.
#pragma once
#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace Tessera {

// conversions.cpp
// RGBA 5-5-5-1: each 5-bit channel widened to 8 bits ((x << 3) | (x >> 2)) over 255; alpha 0 or 1.
std::array<float, 4> colorRGBA16ToFloat4(uint16_t color);
// RGBA 8-8-8-8, red in the top byte, each channel over 255.
std::array<float, 4> colorRGBA32ToFloat4(uint32_t color);
// Each channel times 255, clamped to [0, 255] (a channel that is not a number gives 0), rounded
// to nearest with an exact half rounding down; red in the top byte.
uint32_t colorFloat4ToRGBA32(const std::array<float, 4>& color);
// The RDP's 14-bit floating-point depth (3-bit exponent, 11-bit mantissa, two ignored low bits)
// expanded to 18 bits and scaled to [0, 1].
float depthZ16ToFloat(uint16_t depth);

// Any record with the RDP tile descriptor's field names: fmt, siz, palette, cms, cmt, masks,
// maskt, shifts, shiftt (8-bit) and line, tmem, uls, ult, lrs, lrt (16-bit).
template <typename Tile>
nlohmann::json tileToJson(const Tile& tile) {
    nlohmann::json json = nlohmann::json::object();
    json["fmt"] = static_cast<uint8_t>(tile.fmt);
    json["siz"] = static_cast<uint8_t>(tile.siz);
    json["line"] = static_cast<uint16_t>(tile.line);
    json["tmem"] = static_cast<uint16_t>(tile.tmem);
    json["palette"] = static_cast<uint8_t>(tile.palette);
    json["cms"] = static_cast<uint8_t>(tile.cms);
    json["cmt"] = static_cast<uint8_t>(tile.cmt);
    json["masks"] = static_cast<uint8_t>(tile.masks);
    json["maskt"] = static_cast<uint8_t>(tile.maskt);
    json["shifts"] = static_cast<uint8_t>(tile.shifts);
    json["shiftt"] = static_cast<uint8_t>(tile.shiftt);
    json["uls"] = static_cast<uint16_t>(tile.uls);
    json["ult"] = static_cast<uint16_t>(tile.ult);
    json["lrs"] = static_cast<uint16_t>(tile.lrs);
    json["lrt"] = static_cast<uint16_t>(tile.lrt);
    return json;
}

// Any record with the texture-image setting's field names: address (32-bit), fmt, siz (8-bit),
// width (16-bit).
template <typename TextureImage>
nlohmann::json textureImageToJson(const TextureImage& image) {
    nlohmann::json json = nlohmann::json::object();
    json["address"] = static_cast<uint32_t>(image.address);
    json["fmt"] = static_cast<uint8_t>(image.fmt);
    json["siz"] = static_cast<uint8_t>(image.siz);
    json["width"] = static_cast<uint16_t>(image.width);
    return json;
}

} // namespace Tessera
