#!/usr/bin/env bash
# Builds the SPIR-V fuzzer with clang and libFuzzer and runs it for a short time.
# Usage: run_fuzz.sh CLANGXX SHADERS_SOURCE_DIR WORK_DIR SPIRV_VAL SECONDS SEED_DIR
set -euo pipefail
clangxx=$1 source_dir=$2 work=$3 spirv_val=$4 seconds=$5 seeds=$6
here=$(cd "$(dirname "$0")" && pwd)
platform=$(cd "$source_dir/../../platform" && pwd)
mkdir -p "$work/corpus"
"$clangxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$source_dir/include" -I"$platform/include" "$here/spirv_fuzzer.cpp" "$source_dir"/src/spirv_*.cpp \
  "$platform/posix/thread_slot.cpp" -o "$work/spirv_fuzzer"
cp -f "$seeds"/*.spv "$work/corpus/" 2>/dev/null || true
cd "$work"
SPIRV_VAL="$spirv_val" ./spirv_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus
