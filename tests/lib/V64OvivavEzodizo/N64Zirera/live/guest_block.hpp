// Builds the guest test functions with the MIPS toolchain and recompiles them into one live block
// on a guest memory reservation (shared by the differential tests and the benchmark).
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "n64zirera/live_generator.hpp"
#include "n64zirera/symbols.hpp"
#include "platform/memory.hpp"

namespace N64Zirera::testing {

namespace fs = std::filesystem;

inline std::string tool(const char* path) {
    const std::string value = path;
    return value.find("NOTFOUND") == std::string::npos ? value : "";
}

inline std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    status = pclose(pipe);
    return out;
}

inline std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

inline constexpr uint32_t kImageBase = 0x81000000;
inline constexpr size_t kReservation = size_t{4} << 30;
inline constexpr size_t kCommitted = size_t{512} << 20;
inline constexpr size_t kGuard = size_t{64} << 10;

// Guest memory as the runtime reserves it: 4 GiB, the first 512 MiB committed, between two
// inaccessible guard regions that an access through a sign-extended address just outside the
// guest's reaches instead of other memory. Null (nothing left reserved) on failure.
inline uint8_t* reserve_guest_memory() {
    auto* reservation = static_cast<uint8_t*>(platform::reserve_address_space(kReservation + 2 * kGuard));
    if (!reservation) return nullptr;
    if (!platform::protect(reservation + kGuard, kCommitted, platform::Protection::ReadWrite)) {
        platform::release_address_space(reservation, kReservation + 2 * kGuard);
        return nullptr;
    }
    return reservation + kGuard;
}
inline void release_guest_memory(uint8_t* rdram) { platform::release_address_space(rdram - kGuard, kReservation + 2 * kGuard); }

// One recompiled block of guest code on its own guest memory.
struct GuestBlock {
    uint8_t* rdram = nullptr;
    Context context;
    std::vector<uint32_t> section_addresses;
    LiveGeneratorOutput output;
    std::map<std::string, zirera_func_t*> by_name;
    std::string failure;

    ~GuestBlock() {
        if (rdram) release_guest_memory(rdram);
    }
};

inline GuestBlock* block = nullptr;
inline std::map<uint32_t, zirera_func_t*> functions_by_vram;

inline zirera_func_t* lookup_function(uint32_t vram) {
    auto it = functions_by_vram.find(vram);
    return it == functions_by_vram.end() ? nullptr : it->second;
}

// Paths come from the build: MIPS_GCC, MIPS_LD, PYTHON3, MOD_TOOL, GUEST_C, GUEST_ASM, and
// GUEST_DRIVERS where a build adds more guest C to the same block. `function_map_generation`:
// given, jalr sites keep their last target as the runtime's do.
inline void build_block(GuestBlock& b, const uint32_t* function_map_generation = nullptr) {
    const std::string gcc = tool(MIPS_GCC), ld = tool(MIPS_LD), python = tool(PYTHON3);
    if (gcc.empty() || ld.empty() || python.empty()) {
        b.failure = "MIPS toolchain or python3 missing";
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("n64zirera_live_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string flags = " -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -mno-check-zero-division -O2 -c ";
    int status = 0;
    std::string log = run(gcc + flags + quoted(GUEST_C) + " -o " + quoted(dir / "c.o") + " 2>&1", status);
    if (status == 0) log += run(gcc + flags + quoted(GUEST_ASM) + " -o " + quoted(dir / "s.o") + " 2>&1", status);
    std::string objects = quoted(dir / "c.o") + " " + quoted(dir / "s.o");
#ifdef GUEST_DRIVERS
    if (status == 0) log += run(gcc + flags + quoted(GUEST_DRIVERS) + " -o " + quoted(dir / "d.o") + " 2>&1", status);
    objects += " " + quoted(dir / "d.o");
#endif
    if (status == 0) log += run(ld + " -r " + objects + " -o " + quoted(dir / "mod.o") + " 2>&1", status);
    if (status == 0)
        log += run(python + " " + quoted(MOD_TOOL) + " " + quoted(dir / "mod.o") + " --syms " + quoted(dir / "syms.bin") +
                       " --binary " + quoted(dir / "binary.bin") + " 2>&1",
                   status);
    const std::vector<uint8_t> symbols = read_file(dir / "syms.bin"), binary = read_file(dir / "binary.bin");
    fs::remove_all(dir);
    if (status != 0) {
        b.failure = "building the guest code failed: " + log;
        return;
    }
    if (parse_mod_symbols(symbols, binary, {}, b.context) != ModSymbolsResult::SymbolsOk) {
        b.failure = "symbol file rejected";
        return;
    }
    b.context.rom = binary;
    b.context.keep_reference_relocations = true;

    b.rdram = reserve_guest_memory();
    if (!b.rdram) {
        b.failure = "guest memory reservation failed";
        return;
    }
    for (size_t i = 0; i + 3 < binary.size(); i += 4) {
        const uint32_t word = uint32_t{binary[i]} << 24 | uint32_t{binary[i + 1]} << 16 | uint32_t{binary[i + 2]} << 8 | binary[i + 3];
        std::memcpy(b.rdram + (kImageBase - 0x80000000u) + i, &word, 4);
    }
    for (const Section& section : b.context.sections) b.section_addresses.push_back(section.ram_addr);

    LiveGeneratorInputs inputs;
    inputs.get_function = &lookup_function;
    inputs.local_section_addresses = b.section_addresses.data();
    inputs.reference_section_addresses = b.section_addresses.data();
    inputs.function_map_generation = function_map_generation;
    inputs.patch_local_section_addresses = true;
    inputs.switch_error = [](const char* name, uint32_t vram, uint32_t table) {
        std::fprintf(stderr, "switch error in %s at %08X (table %08X)\n", name, vram, table);
        std::abort();
    };
    mips::use_translation_settings();
    LiveGenerator generator(b.context.functions.size(), inputs);
    for (size_t i = 0; i < b.context.functions.size(); ++i) {
        std::ostringstream text;
        if (!recompile_function_live(generator, b.context, i, text, nullptr, true)) {
            b.failure = "recompiling " + b.context.functions[i].name + " failed";
            return;
        }
    }
    b.output = generator.finish();
    if (!b.output.good) {
        b.failure = "the block was not generated";
        return;
    }
    // The sections are placed as a mod's are: once the code exists.
    for (size_t i = 0; i < b.section_addresses.size(); ++i)
        b.output.set_local_section_address(i, static_cast<int32_t>(b.section_addresses[i]));
    for (size_t i = 0; i < b.context.functions.size(); ++i) {
        b.by_name[b.context.functions[i].name] = b.output.functions[i];
        functions_by_vram[b.context.functions[i].vram] = b.output.functions[i];
    }
}

// Recompiles a built block's functions once more into a generator of their own, whose code is
// dropped again: the workload of recompilation speed. Returns the size of the code.
inline size_t recompile_again(const GuestBlock& b) {
    LiveGeneratorInputs inputs;
    inputs.get_function = &lookup_function;
    inputs.local_section_addresses = b.section_addresses.data();
    inputs.reference_section_addresses = b.section_addresses.data();
    static const uint32_t function_map_generation = 1;
    inputs.function_map_generation = &function_map_generation;
    inputs.switch_error = [](const char*, uint32_t, uint32_t) { std::abort(); };
    LiveGenerator generator(b.context.functions.size(), inputs);
    // The live generator writes no text: one stream for the whole block, as the runtime does.
    std::ostringstream text;
    for (size_t i = 0; i < b.context.functions.size(); ++i)
        recompile_function_live(generator, b.context, i, text, nullptr, true);
    return generator.finish().code_size;
}

}  // namespace N64Zirera::testing
