// Memory for generated machine code, mapped twice: a writable view that the code generator
// fills and patches, and an executable view that runs it. No view is ever both writable and
// executable, and neither view changes its rights after mapping, so reusing the memory for new
// code costs no system call.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

struct DualCodeMapping {
    std::uint8_t* writable = nullptr;    // read-write view
    std::uint8_t* executable = nullptr;  // read-execute view of the same pages
    std::size_t size = 0;
    // Byte `i` of the code is at writable + i and executable + i.
    std::ptrdiff_t executable_offset() const { return executable - writable; }
};

// Maps `size` bytes (rounded up to the allocation granularity) twice. False on failure, with
// `mapping` left empty.
bool map_dual_code_memory(std::size_t size, DualCodeMapping& mapping);
// Unmaps both views; `mapping` is left empty.
void unmap_dual_code_memory(DualCodeMapping& mapping);
// The granularity the sizes of dual mappings are rounded to.
std::size_t dual_code_granularity();

} // namespace platform
