#!/usr/bin/env bash
# Checks that the shader build step fails the build for a shader that does not compile or does
# not validate, and embeds nothing then. Usage: check_build_step.sh PROJECT_DIR WORK_DIR DATA_DIR
set -uo pipefail
project=$1 work=$2 data=$3
rm -rf "$work" && mkdir -p "$work"
failures=0

build() { # name, shader, extra cmake arguments...
  local name=$1 shader=$2; shift 2
  cmake -S "$project" -B "$work/$name" -G Ninja -DSHADER_SOURCE="$shader" "$@" > "$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" >> "$work/$name.log" 2>&1
}

expect_failure() { # name, shader, extra arguments...
  local name=$1
  if build "$@"; then
    echo "FAIL: $name built"; failures=$((failures + 1))
  elif [ -e "$work/$name/brelk_shaders/checkedPS.spv" ] || [ -e "$work/$name/brelk_shaders/checkedPS.spirv.cpp" ]; then
    echo "FAIL: $name left a module behind"; failures=$((failures + 1))
  else
    echo "ok: $name fails the build"
  fi
}

expect_failure syntax_error "$data/broken.ps.hlsl"
# A validator that rejects everything stands for a module that does not validate.
expect_failure not_valid "$data/branches.ps.hlsl" -DBRELK_SPIRV_VAL=/bin/false
if build valid "$data/branches.ps.hlsl" && [ -e "$work/valid/brelk_shaders/checkedPS.spirv.cpp" ]; then
  echo "ok: a valid shader builds"
else
  echo "FAIL: a valid shader does not build"; cat "$work/valid.log"; failures=$((failures + 1))
fi
exit $failures
