#!/bin/sh
# Builds the symbol file reader with libFuzzer and AddressSanitizer and runs it for a short while.
# usage: run.sh <source root> <work folder> [seconds]
set -eu
root=$1
work=$2
seconds=${3:-20}
lib="$root/lib/V64OvivavEzodizo/N64Zirera"
here="$root/tests/lib/V64OvivavEzodizo/N64Zirera"
mkdir -p "$work/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$lib/include" -I"$root/platform/include" "$here/fuzz/symbols_fuzzer.cpp" "$lib/src/symbols.cpp" \
    "$lib/src/context.cpp" "$root/platform/posix/thread_slot.cpp" \
    -o "$work/symbols_fuzzer"
# Seed: the symbol file of the fixture mod, when the MIPS compiler is there.
if command -v mips-linux-gnu-gcc >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1; then
    mips-linux-gnu-gcc -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -mno-check-zero-division -O2 -c \
        "$here/fixtures/mod_fixture.c" -o "$work/mod.o"
    python3 "$here/tools/elf_to_mod_symbols.py" "$work/mod.o" --syms "$work/corpus/seed_syms" \
        --binary "$work/mod_binary.bin" --event on_event >/dev/null
fi
# Printed parse messages are expected output; only crashes and sanitizer reports fail the run.
"$work/symbols_fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$work/corpus" >"$work/fuzz.log" 2>&1 || {
    tail -n 60 "$work/fuzz.log"
    exit 1
}
tail -n 12 "$work/fuzz.log"
