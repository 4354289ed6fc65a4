#!/usr/bin/env bash
# Configures the libFuzzer build with clang and compiles one harness and the
# readers it drives, so that configuration cannot rot unnoticed between fuzz
# runs (scripts/fuzz builds all of it):
#   check_clang_build.sh <source folder> <build folder>
# Exits 77 (skipped) when clang is not installed.
set -euo pipefail
source_dir=$1
build_dir=$2
if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "[fuzz] clang is not installed (scripts/setup --fuzz installs it): the fuzz build is not checked"
  exit 77
fi

export CCACHE_BASEDIR="$source_dir"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build_dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOLVARIN_FUZZ=ON -DSOLVARIN_UNITY_BUILD=OFF >"$build_dir.configure.log" 2>&1 || {
    cat "$build_dir.configure.log"
    echo "[fuzz] configuring the clang build failed" >&2
    exit 1
  }
fi
# The probe-volume and cooked-environment harness, and the two readers it drives (each source its own
# object: the check configures without unity batches).
objects=$(ninja -C "$build_dir" -t targets all \
  | sed -n -E 's#^([^:]*/(RenderingHarnesses|ProbeVolumeFile|CookedEnvironmentMap)\.cpp\.o):.*#\1#p')
if [ "$(echo "$objects" | grep -c .)" -ne 3 ]; then
  echo "[fuzz] the clang build does not name the harness objects:" $objects >&2
  exit 1
fi
# shellcheck disable=SC2086
ninja -C "$build_dir" -j "${SOLVARIN_JOBS:-2}" $objects
echo "[fuzz] the clang build compiles:" $(basename -a $objects)
