// A small guest memory and register file for calling replacements from tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesper/guest_memory.hpp"
#include "zirera/abi.h"

namespace vesper::test {

// Tests fill the argument registers, pass rdram() and ctx to a replacement, then look at ctx and
// memory. Each instance starts with zeroed memory and registers.
struct GuestMachine {
    static constexpr uint32_t memory_size = 0x200000;
    // The middle of the 2 MB, offset 0x100000, which leaves room on both sides for stack arguments
    // and frames.
    static constexpr uint32_t stack_pointer = 0x80100000;

    std::vector<uint8_t> memory = std::vector<uint8_t>(memory_size, 0);
    zirera_context ctx{};

    GuestMachine() { ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_pointer))); }

    uint8_t* rdram() { return memory.data(); }

    // a0..a3 as translated code holds them: 32-bit values sign-extended.
    void set_args(std::initializer_list<uint32_t> values) {
        // Walks on from r4 and so relies on r5, r6 and r7 following it in the context. Registers
        // without a value keep what they held.
        gpr* registers = &ctx.r4;
        int n = 0;
        for (uint32_t value : values) {
            registers[n++] = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
        }
    }
    // Words of the caller's argument area from sp + 0x10.
    void set_stack_args(std::initializer_list<uint32_t> values) {
        // The first 16 bytes above sp are the home slots of a0 to a3 in the O32 convention, so the
        // fifth argument word lies at sp + 0x10.
        uint32_t address = stack_pointer + 0x10;
        for (uint32_t value : values) {
            write_u32(rdram(), address, value);
            address += 4;
        }
    }
    void write_bytes(uint32_t address, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) {
            write_u8(rdram(), address + static_cast<uint32_t>(i), static_cast<uint8_t>(bytes[i]));
        }
    }
    std::string read_bytes(uint32_t address, uint32_t count) {
        // Exactly count bytes come back, zeros included; a terminator does not end the string.
        std::string bytes(count, '\0');
        for (uint32_t i = 0; i < count; i++) {
            bytes[i] = static_cast<char>(read_u8(rdram(), address + i));
        }
        return bytes;
    }
    int32_t result() const { return static_cast<int32_t>(ctx.r2); }
};

// A test-name suffix made from a case's description: its letters and digits.
inline std::string case_name(const char* what) {
    // GoogleTest takes only letters, digits and underscores here, and names must be unique within
    // a suite. "-7 / 2 truncates" becomes "7_2_truncates": the signs drop out and the two spaces
    // around the slash give one underscore.
    std::string name;
    for (const char* c = what; *c != '\0'; c++) {
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) {
            name.push_back(*c);
        } else if (*c == ' ' && !name.empty() && name.back() != '_') {
            name.push_back('_');
        }
    }
    return name;
}

// Works for any case type that has a `what` string.
template <typename Case>
std::string described_case(const ::testing::TestParamInfo<Case>& info) {
    return case_name(info.param.what);
}

} // namespace vesper::test
