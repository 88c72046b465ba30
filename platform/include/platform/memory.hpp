// Virtual memory: address-space reservations, committed windows and code protection.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

enum class Protection { None, Read, ReadWrite, ReadExecute, ReadWriteExecute };

// Reserves `size` bytes of address space with no access rights. Null on failure.
void* reserve_address_space(std::size_t size);
// Changes the access rights of [address, address + size), which must lie in a reservation.
bool protect(void* address, std::size_t size, Protection protection);
// Releases a whole reservation made by reserve_address_space.
bool release_address_space(void* address, std::size_t size);
std::size_t page_size();
// Makes freshly written machine code visible to instruction fetch.
void flush_instruction_cache(void* address, std::size_t size);

} // namespace platform
