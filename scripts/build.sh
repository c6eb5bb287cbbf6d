#!/usr/bin/env bash
# Configures and builds the given presets (default: native and windows). Presets that need only part
# of the tree name their targets in CMakePresets.json: fuzz (the fuzzers and what they parse), asan
# (the unit tests), tsan (the unit tests, the server, its test-hooks build and the X test programs).
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
((${#presets[@]})) || presets=(native windows)
for preset in "${presets[@]}"; do
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
