// Shared pieces of the match-flow tests: quiet fakes for many neighbours at once, and the
// exception a fake throws to leave a routine that never returns.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "game_fixture.hpp"

namespace brelk::test {

// Thrown by a fake to end a run of the main loop or the thread entry.
struct LeaveLoop {};

// Fakes every address that does nothing and returns v0 unchanged.
inline void fake_quietly(FakeRegistry& fakes, std::initializer_list<uint32_t> addresses) {
    for (uint32_t a : addresses) fakes.fake(a);
}

// The calls among `calls` made to `address`, by their first argument.
inline std::vector<uint32_t> first_arguments(const FakeRegistry& fakes, uint32_t address) {
    std::vector<uint32_t> out;
    for (const RecordedCall& c : fakes.calls_to(address)) out.push_back(c.a0);
    return out;
}

} // namespace brelk::test
