#!/bin/sh
# Compiles the JIT layer and the live generator with the Windows cross compiler (compile only:
# asmjit exists only as a host library, so its headers are borrowed through a private folder).
# Usage: windows_compile.sh <source root> <work folder> <cross compiler> <asmjit include folder>
set -e
root=$1
work=$2
cxx=$3
asmjit=$4/asmjit
mkdir -p "$work/include"
ln -sfn "$asmjit" "$work/include/asmjit"
for source in jit/src/jit.cpp live/src/live_generator.cpp live/src/live_operations.cpp; do
  "$cxx" -std=c++20 -c -Wall -Wextra -Wno-unused-parameter -Werror -DASMJIT_STATIC \
    -I"$work/include" -I"$root/lib/V64OvivavEzodizo/N64Zirera/jit/include" \
    -I"$root/lib/V64OvivavEzodizo/N64Zirera/live/include" -I"$root/lib/V64OvivavEzodizo/N64Zirera/include" \
    -I"$root/lib/V64OvivavEzodizo/libzirera/include" -I"$root/platform/include" \
    "$root/lib/V64OvivavEzodizo/N64Zirera/$source" -o "$work/$(basename "$source").obj"
done
