// The test bench's guest window, fakes and set-up.
#include "emulation_harness.hpp"

#include <cstdlib>
#include <cstdio>

#include "platform/memory.hpp"

namespace harness {

uint8_t* guestMemory() {
    static uint8_t* const window = [] {
        void* reservation = platform::reserve_address_space(Tessera::RDRAMWindowSize);
        if (reservation == nullptr || !platform::protect(reservation, Tessera::RDRAMWindowSize, platform::Protection::ReadWrite)) {
            std::fprintf(stderr, "The guest window of the tests could not be reserved.\n");
            std::abort();
        }
        return static_cast<uint8_t*>(reservation);
    }();
    return window;
}

void clearGuest(uint32_t address, uint32_t length) { std::memset(guestMemory() + address, 0, length); }

Tessera::GBI f3dConstantsGBI() {
    using Tessera::GBIConstant;
    Tessera::GBI gbi;
    gbi.family = uint32_t(Tessera::GBIUCode::F3D);
    gbi.constants = Tessera::GBIConstantMap{
        {GBIConstant::MatrixModelView, 0x0},       {GBIConstant::MatrixProjection, 0x1},  {GBIConstant::MatrixMultiply, 0x0},
        {GBIConstant::MatrixLoad, 0x2},            {GBIConstant::MatrixNoPush, 0x0},      {GBIConstant::MatrixPush, 0x4},
        {GBIConstant::GeometryTextureEnable, 0x2}, {GBIConstant::GeometrySmoothShading, 0x200},
        {GBIConstant::GeometryCullFront, 0x1000},  {GBIConstant::GeometryCullBack, 0x2000},
        {GBIConstant::GeometryCullBoth, 0x3000}};
    return gbi;
}

int Bench::interruptChecks = 0;

Bench::Bench() : state(guestMemory(), &miRegister, &Bench::countInterruptCheck) {
    // The low 16 MiB that segmented addresses reach, and the window's last page.
    clearGuest(0, 0x1000000);
    clearGuest(Tessera::RDRAMWindowSize - 0x1000, 0x1000);
    interruptChecks = 0;
    interpreter.setEmulationState(&state);
    external.interpreter = &interpreter;
    external.workloadQueue = &queue;
    external.emulatorConfig = &emulatorConfig;
    external.enhancementConfig = &enhancementConfig;
    external.userConfig = &userConfig;
    external.components = &factory;
    state.setup(external);
    state.rsp->setGBI(&gbi);
    interpreter.currentGBI = &gbi;
}

Bench::~Bench() = default;

} // namespace harness
