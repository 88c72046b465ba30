// Replacement images on lavapipe: DDS files from nvcompress and ImageMagick read back mip by
// mip, DX10 headers, hostile headers, volumes and short block rows; PNG files of every kind
// against PIL's RGBA conversion.
#include <cstring>
#include <string>

#include "cache_fixture.hpp"
#include "textures/dds.hpp"
#include "tool_fixtures.hpp"

namespace replacement_images_gpu_test {
namespace {

using cache_test::CacheTest;
using Tessera::Texture;

class ReplacementImages : public CacheTest {};

// Overwrites four bytes in place and never grows the vector, so offset + 4 must not exceed its
// size.
void setWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// A header field as nvddsinfo prints it ("Width: 48").
uint32_t nvddsinfoField(const std::string& report, const std::string& name) {
    // The newline in front ties the match to the start of a line, so a longer label that ends in
    // the same word is not taken. The 3 added below covers that newline, the colon and the space.
    // A missing field gives 0.
    const size_t at = report.find("\n" + name + ": ");
    if (at == std::string::npos) return 0;
    return uint32_t(std::stoul(report.substr(at + name.size() + 3)));
}

// Decodes a file into a texture and runs its upload; null when it is refused.
std::unique_ptr<Texture> decode(const std::vector<uint8_t>& bytes) {
    // staging lives outside the lambda because the copies recorded from it run after the lambda
    // returns.
    std::unique_ptr<kiln::RenderBuffer> staging;
    std::unique_ptr<Texture> texture;
    CacheTest::upload([&](kiln::RenderCommandList& list) {
        // decodeReplacement returns a plain pointer, and the unique_ptr takes ownership of it
        // here.
        texture.reset(Tessera::TextureCache::decodeReplacement(CacheTest::device(), &list, bytes, staging, nullptr, nullptr));
        if (texture != nullptr) {
            // Recorded in the same list after the decoder's copies, so the texture is in the
            // shader-read layout when upload is done. A refused file has no texture to move.
            const kiln::RenderTextureBarrier toRead{texture->texture.get(), kiln::RenderTextureLayout::SHADER_READ};
            list.barriers(kiln::RenderBarrierStage::COPY, nullptr, 0, &toRead, 1);
        }
    });
    return texture;
}

// Every mip of a DDS texture read back equals the file's bytes of that mip.
void expectMipsEqualFile(Texture& texture, const std::vector<uint8_t>& file, const Tessera::DDSDescriptor& dds) {
    // Two sets of sizes are at work: the readback uses the texture's own, which may be rounded up
    // to whole blocks, and the byte counts use the header's, since the file stores only the blocks
    // that the real size needs.
    const auto format = kiln::RenderFormat(Tessera::renderFormatFromDXGI(dds.format));
    uint64_t source = dds.headerSize;
    for (uint32_t i = 0; i < dds.mipCount; i++) {
        SCOPED_TRACE(testing::Message() << "mip " << i);
        const uint32_t width = std::max(texture.width >> i, 1u), height = std::max(texture.height >> i, 1u);
        // Rounds up to whole blocks. In a 48 x 20 BC1 file, mip 0 is 12 x 5 blocks of 8 bytes, 480
        // in all, and mip 1, 24 x 10, is 6 x 3 blocks, 144 bytes.
        const uint32_t blocksWide = (std::max(dds.width >> i, 1u) + dds.blockWidth - 1) / dds.blockWidth;
        const uint32_t rows = (std::max(dds.height >> i, 1u) + dds.blockHeight - 1) / dds.blockHeight;
        const uint64_t rowBytes = uint64_t(blocksWide) * dds.bitsPerElement / 8;
        const auto got = CacheTest::readback(texture.texture.get(), format, width, height, i, rowBytes * rows,
                                             blocksWide * dds.blockWidth);
        // Must come before the comparison, which would otherwise read past the end of the file's
        // bytes.
        ASSERT_LE(source + rowBytes * rows, file.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + std::ptrdiff_t(source)));
        // The mips lie one after another in the file, largest first and without padding.
        source += rowBytes * rows;
    }
}

TEST_F(ReplacementImages, DDSFilesFromRealToolsReadBackMipByMip) {
    fixtures::TemporaryFolder folder;
    const auto png = folder.path() / "in.png";
    // 48 x 20 is chosen so that the heights 10, 5 and 2 of the smaller mips are not multiples of
    // the block height, which exercises the rounding.
    fixtures::run("convert -size 48x20 gradient:red-blue -fill '#30c060' -draw 'circle 20,10 26,14' " +
                  fixtures::quote(png.string()));
    struct Case {
        const char* name;
        std::string command;
    };
    const std::string in = fixtures::quote(png.string());
    auto out = [&](const char* name) { return fixtures::quote((folder.path() / name).string()); };
    const Case cases[] = {
        {"bc1.dds", "nvcompress -bc1 " + in + " " + out("bc1.dds")},
        {"bc2.dds", "nvcompress -bc2 " + in + " " + out("bc2.dds")},
        {"bc3.dds", "nvcompress -bc3 " + in + " " + out("bc3.dds")},
        {"bc4.dds", "nvcompress -bc4 " + in + " " + out("bc4.dds")},
        {"bc5.dds", "nvcompress -bc5 " + in + " " + out("bc5.dds")},
        {"rgb.dds", "nvcompress -rgb " + in + " " + out("rgb.dds")},
        {"im-dxt1.dds", "convert " + in + " -define dds:compression=dxt1 -define dds:mipmaps=0 " + out("im-dxt1.dds")},
        {"im-none.dds", "convert " + in + " -alpha set -define dds:compression=none -define dds:mipmaps=0 " + out("im-none.dds")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::run(c.command + " >/dev/null 2>&1");
        const auto file = fixtures::readFile(folder.path() / c.name);
        const std::string report = fixtures::run("nvddsinfo " + out(c.name));
        Tessera::DDSDescriptor dds;
        ASSERT_TRUE(Tessera::decodeDDSHeader(file.data(), file.size(), dds));
        EXPECT_EQ(dds.width, nvddsinfoField(report, "Width"));
        EXPECT_EQ(dds.height, nvddsinfoField(report, "Height"));
        // A file without a mip chain may report no count or a zero one, while the decoder reports
        // at least one mip.
        EXPECT_EQ(dds.mipCount, std::max(nvddsinfoField(report, "Mipmap count"), 1u));
        // ImageMagick reads the BC1 to BC3 and RGB files; BC4 and BC5 are nvddsinfo's alone.
        int status = 0;
        // The [0] picks the first image, so the sizes of further mips do not end up in the output.
        const std::string identified = fixtures::run("identify -format '%w %h' " + out(c.name) + "[0] 2>/dev/null", &status);
        if (status == 0) { EXPECT_EQ(identified, std::to_string(dds.width) + " " + std::to_string(dds.height)); }
        auto texture = decode(file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->mipCount, dds.mipCount);
        EXPECT_EQ(texture->format, Tessera::renderFormatFromDXGI(dds.format));
        expectMipsEqualFile(*texture, file, dds);
    }
}

// The legacy header of a file rewritten as a DX10 header naming the same format.
std::vector<uint8_t> asDX10(const std::vector<uint8_t>& legacy, uint32_t dxgiFormat, uint32_t dimension, uint32_t misc) {
    // 128 bytes are the four of the magic and the 124 of the legacy header. legacy must be at
    // least that long.
    std::vector<uint8_t> file(legacy.begin(), legacy.begin() + 128);
    std::memcpy(file.data() + 84, "DX10", 4);
    // Flag 0x4 says that the four-character code at 84 is valid; without it the DX10 mark would
    // not count.
    setWord(file, 80, 0x4);
    // The extension is five words: format, resource dimension, misc flags, array size and a last
    // one left zero. It goes between the header and the data, so the texel data now starts at 148.
    std::vector<uint8_t> extension(20, 0);
    setWord(extension, 0, dxgiFormat);
    setWord(extension, 4, dimension);
    setWord(extension, 8, misc);
    setWord(extension, 12, 1);
    file.insert(file.end(), extension.begin(), extension.end());
    file.insert(file.end(), legacy.begin() + 128, legacy.end());
    return file;
}

TEST_F(ReplacementImages, DX10HeadersAndHostileFiles) {
    fixtures::TemporaryFolder folder;
    const auto png = folder.path() / "in.png";
    fixtures::run("convert -size 32x16 gradient:white-black " + fixtures::quote(png.string()));
    fixtures::run("nvcompress -bc1 " + fixtures::quote(png.string()) + " " + fixtures::quote((folder.path() / "a.dds").string()) +
                  " >/dev/null 2>&1");
    const auto bc1 = fixtures::readFile(folder.path() / "a.dds");

    // 71 is BC1 again and 3 a 2D texture, so the same blocks must come back, only found 20 bytes
    // later.
    const auto dx10 = asDX10(bc1, 71, 3, 0);
    Tessera::DDSDescriptor dds;
    ASSERT_TRUE(Tessera::decodeDDSHeader(dx10.data(), dx10.size(), dds));
    EXPECT_EQ(dds.headerSize, 148u);
    EXPECT_EQ(dds.type, Tessera::DDSType::Texture2D);
    auto texture = decode(dx10);
    ASSERT_NE(texture, nullptr);
    expectMipsEqualFile(*texture, dx10, dds);

    struct Hostile {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each case starts from a fresh copy of the valid BC1 file, so a refusal is due to that one
    // edit.
    auto edited = [&](auto edit) {
        std::vector<uint8_t> copy = bc1;
        edit(copy);
        return copy;
    };
    // The offsets are header fields: 12 height, 16 width, 28 mip count, 84 four-character code,
    // 112 the second caps word. The original 32 x 16 image needs 8 x 4 blocks, 256 bytes, for mip
    // 0; a height of 0x4000 would need 8 x 4096 blocks, 262144 bytes. In the caps word, 0x200
    // marks a cube and 0xFE00 also names its six faces, so a complete cube is refused as well as a
    // partial one. The cut DX10 file ends 12 bytes into its 20-byte extension.
    const Hostile cases[] = {
        {"one byte short", edited([](auto& f) { f.pop_back(); })},
        {"header cut", edited([](auto& f) { f.resize(100); })},
        {"magic only", {'D', 'D', 'S', ' '}},
        {"mip count past the size", edited([](auto& f) { setWord(f, 28, 0xFFFF); })},
        {"width past the device", edited([](auto& f) { setWord(f, 16, 0x7FFFFFFF); })},
        {"height past the file", edited([](auto& f) { setWord(f, 12, 0x4000); })},
        {"legacy cube", edited([](auto& f) { setWord(f, 112, 0x200 | 0xFE00); })},
        {"cube missing a face", edited([](auto& f) { setWord(f, 112, 0x200 | 0x400); })},
        {"unknown four-character code", edited([](auto& f) { std::memcpy(f.data() + 84, "ABCD", 4); })},
        {"DX10 format without render format", asDX10(bc1, 200, 3, 0)},
        {"DX10 cube", asDX10(bc1, 71, 3, 0x4)},
        {"DX10 1D with rows", asDX10(bc1, 71, 2, 0)},
        {"DX10 header cut", std::vector<uint8_t>(dx10.begin(), dx10.begin() + 140)},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.bytes), nullptr);
    }
}

// A DDS file of 32-bit RGBA texels written by hand.
std::vector<uint8_t> rgbaDDS(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, uint32_t flags, uint32_t caps2,
                             uint32_t dataBytes) {
    // dataBytes is given separately from the sizes so that a test can make the data too short for
    // its header.
    std::vector<uint8_t> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    setWord(file, 4, 124);
    setWord(file, 8, flags);
    setWord(file, 12, height);
    setWord(file, 16, width);
    setWord(file, 24, depth);
    setWord(file, 28, mips);
    setWord(file, 76, 32);
    // 0x41 means RGB with alpha. The masks at 92 to 104 put red in the lowest byte, which is the
    // order of R8G8B8A8.
    setWord(file, 80, 0x41);
    setWord(file, 88, 32);
    setWord(file, 92, 0xFF);
    setWord(file, 96, 0xFF00);
    setWord(file, 100, 0xFF0000);
    setWord(file, 104, 0xFF000000);
    setWord(file, 112, caps2);
    // The pattern repeats only after 256 bytes, so data taken from a wrong offset shows: byte 0 is
    // 3, byte 64 is 195 and byte 128 is 131.
    for (uint32_t i = 0; i < dataBytes; i++) file.push_back(uint8_t(i * 7 + 3));
    return file;
}

TEST_F(ReplacementImages, VolumeMipsSkipTheSlicesOfLargerMips) {
    // 4 x 4 x 2 with two mips: mip 0 is two slices of 64 bytes, mip 1 one 2 x 2 slice of 16.
    const auto file = rgbaDDS(4, 4, 2, 2, 0x800000, 0x200000, 2 * 64 + 16);
    auto texture = decode(file);
    ASSERT_NE(texture, nullptr);
    // Reads back 64 bytes, which is the first slice only.
    const auto mip0 = readback(texture->texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, 4, 4, 0, 64, 4);
    const auto mip1 = readback(texture->texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, 2, 2, 1, 16, 2);
    EXPECT_TRUE(std::equal(mip0.begin(), mip0.end(), file.begin() + 128));
    // Mip 1 starts after both slices of mip 0, at 128 + 2 * 64. Skipping just one slice would land
    // on the second slice instead.
    EXPECT_TRUE(std::equal(mip1.begin(), mip1.end(), file.begin() + 128 + 128));
    // One byte less than the 144 that the two mips need is refused.
    EXPECT_EQ(decode(rgbaDDS(4, 4, 2, 2, 0x800000, 0x200000, 2 * 64 + 15)), nullptr);
}

TEST_F(ReplacementImages, BlockRowsBeyondTheFileAreZeroNotRead) {
    // BC1 of 8 x 33: the texture is 8 x 36, so mip 1 lays out 5 block rows where the file has 4.
    std::vector<uint8_t> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    // Only the sizes, the mip count and the format are filled in. The header's own size fields and
    // its flags stay zero, and the file must still decode.
    setWord(file, 12, 33);
    setWord(file, 16, 8);
    setWord(file, 28, 2);
    setWord(file, 80, 0x4);
    std::memcpy(file.data() + 84, "DXT1", 4);
    // Mip 0 is 2 x 9 blocks, as 33 rows round up to 9 block rows. Mip 1 is 4 x 16 by the header's
    // size, 1 x 4 blocks.
    const uint32_t mip0 = 2 * 9 * 8, mip1 = 1 * 4 * 8;
    // The values run from 1 to 176 and are never zero, so zeros in the readback cannot have come
    // from the file.
    for (uint32_t i = 0; i < mip0 + mip1; i++) file.push_back(uint8_t(i + 1));
    auto texture = decode(file);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->height, 36u);
    // Half of the texture's 36 rows is 18, which takes 5 block rows of 8 bytes. The first 32 bytes
    // are the file's and the last 8 must be zero, not whatever lies beyond the data.
    const auto got = readback(texture->texture.get(), kiln::RenderFormat::BC1_UNORM, 4, 18, 1, 5 * 8, 4);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 32, file.begin() + 128 + mip0));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 32, got.end()), std::vector<uint8_t>(8, 0));
}

TEST_F(ReplacementImages, PNGFilesEqualPILsRGBAConversion) {
    fixtures::TemporaryFolder folder;
    // One source image is saved in several colour types, and the palette file gets a transparent
    // index, so the decoder has to expand gray, add missing alpha and look up colours. At 37
    // pixels a row is 148 bytes, not a multiple of the copy pitch, so rows have to be placed one
    // by one.
    const char* script = R"PY(
import sys
from PIL import Image
w, h = 37, 23
rgba = Image.new("RGBA", (w, h))
rgba.putdata([((x * 7) % 256, (y * 11) % 256, (x * y) % 256, (255 - x * 5) % 256) for y in range(h) for x in range(w)])
rgba.save("rgba.png")
rgba.convert("RGB").save("rgb.png")
rgba.convert("L").save("gray.png")
rgba.convert("LA").save("gray-alpha.png")
p = rgba.convert("RGB").quantize(16)
p.info["transparency"] = 3
p.save("palette.png", transparency=3)
Image.new("RGBA", (100, 60), (1, 2, 3, 4)).save("hundred.png")
)PY";
    fixtures::writeFile(folder.path() / "make.py", std::string(script));
    // The scripts use bare file names, so every command first changes into the temporary folder.
    const std::string cd = "cd " + fixtures::quote(folder.path().string()) + " && ";
    fixtures::run(cd + "/usr/bin/python3 make.py");
    fixtures::run(cd + "convert rgba.png -interlace PNG interlaced.png && convert rgba.png -depth 16 deep.png");
    for (const char* name : {"rgba.png", "rgb.png", "gray.png", "gray-alpha.png", "palette.png", "interlaced.png", "deep.png"}) {
        SCOPED_TRACE(name);
        int status = 0;
        // Checks the fixture first, so that a broken file is not mistaken for a decoder error.
        fixtures::run(cd + "pngcheck -q " + name, &status);
        EXPECT_EQ(status, 0) << "pngcheck refused the fixture";
        // The expected texels are PIL's raw RGBA bytes on standard output, tightly packed, and
        // they are compared as strings because they may contain zero bytes.
        const std::string expected = fixtures::run(
            cd + "/usr/bin/python3 -c 'import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1])"
                 ".convert(\"RGBA\").tobytes())' " + name);
        auto texture = decode(fixtures::readFile(folder.path() / name));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, uint32_t(kiln::RenderFormat::R8G8B8A8_UNORM));
        const auto got = readback(texture->texture.get(), kiln::RenderFormat::R8G8B8A8_UNORM, 37, 23, 0, 37 * 23 * 4, 37);
        EXPECT_EQ(std::string(got.begin(), got.end()), expected);
    }
    // Rows widen to the 256-byte copy pitch: 400 bytes become 512.
    auto hundred = decode(fixtures::readFile(folder.path() / "hundred.png"));
    ASSERT_NE(hundred, nullptr);
    // 60 rows of 512 bytes are 30720, so the memory size counts the padding and not just the 24000
    // bytes of texels.
    EXPECT_EQ(hundred->memorySize, 30720u);
    EXPECT_EQ(hundred->mipCount, 1u);

    auto broken = fixtures::readFile(folder.path() / "rgba.png");
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so the size is still readable and
    // the file breaks off in what follows.
    broken.resize(60);
    EXPECT_EQ(decode(broken), nullptr);
    // The remaining inputs fail at the format check: a PNG signature that is right for four bytes
    // only, another image format, and a file shorter than the four-byte DDS magic.
    EXPECT_EQ(decode({0x89, 'P', 'N', 'G', 0, 0, 0, 0}), nullptr);
    EXPECT_EQ(decode({'G', 'I', 'F', '8', '9', 'a'}), nullptr);
    EXPECT_EQ(decode({'D', 'D'}), nullptr);
}

} // namespace
} // namespace replacement_images_gpu_test
