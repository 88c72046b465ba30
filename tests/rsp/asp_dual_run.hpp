// Runs one audio task through aspMain and through the scalar model, and compares what both leave.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "asp_fixture.hpp"
#include "reference/reference_model.hpp"
#include "rsp/rsp.hpp"

namespace asp_fixture {

inline RspUcodeFunc* choose_asp_main(const OSTask*) { return aspMain; }

inline const OSTask* task_in(Guest& g) { return reinterpret_cast<const OSTask*>(g.rdram() + task_address); }

// DMEM halfword at a, as the microcode sees it.
inline int16_t dmem_half(uint32_t a) { return int16_t(dmem[(a & 0xFFF) ^ 3] << 8 | dmem[((a + 1) & 0xFFF) ^ 3]); }
inline uint32_t dmem_word(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, dmem + (a & 0xFFC), 4);
    return v;
}

// Runs one task both ways: aspMain through the task glue, the model over copies of DMEM and
// guest memory prepared by the same start-up rules.
struct DualRun {
    Guest guest;
    Guest model_guest;
    reference::Dmem model_dmem{};

    DualRun() {
        zirera::rsp::set_callbacks({choose_asp_main});
        std::memset(dmem, 0, sizeof dmem);
    }

    void prepare_model() {
        std::memcpy(model_guest.rdram(), guest.rdram(), guest_bytes);
        for (uint32_t a = 0; a < 4096; ++a) model_dmem.bytes[a] = dmem[a ^ 3];  // what the last task left
        for (uint32_t i = 0; i < 64; ++i) model_dmem.bytes[0xFC0 + i] = guest.byte(task_address + i);
        const uint32_t source = guest.word(task_address + 0x18) & 0x00FFFFF8;
        for (uint32_t j = 0; j < 0xF80; ++j) model_dmem.bytes[j] = guest.byte(source + j);
    }

    void run_and_compare(const char* what) {
        prepare_model();
        ASSERT_TRUE(zirera::rsp::run_task(guest.rdram(), task_in(guest))) << what;
        ASSERT_EQ(reference::run_task(model_dmem, model_guest.rdram()), 1u) << what;
        for (uint32_t a = 0; a < 4096; ++a)
            ASSERT_EQ(dmem[a ^ 3], model_dmem.bytes[a]) << what << ": DMEM byte " << std::hex << a;
        ASSERT_EQ(std::memcmp(guest.rdram(), model_guest.rdram(), guest_bytes), 0) << what << ": guest memory";
    }

    void run_list(const CommandList& list) {
        list.write(guest);
        write_task(guest, list.bytes());
        run_and_compare("list");
    }
};

} // namespace asp_fixture
