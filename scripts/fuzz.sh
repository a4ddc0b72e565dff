#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs one of them over its corpus.
#   scripts/fuzz.sh TARGET [RUNS]      e.g. scripts/fuzz.sh fuzz_mapper 10000000
# New inputs that grow coverage are kept in fuzz/corpus/TARGET; crashes land in build-fuzz/findings.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages
TARGET="${1:?usage: scripts/fuzz.sh TARGET [RUNS]}"
RUNS="${2:-1000000}"
BUILD="$VELARIS_ROOT/build-fuzz"
CC=clang CXX=clang++ VELARIS_BUILD_TARGET="$TARGET" configure_and_build "$BUILD" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELARIS_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
mkdir -p "$VELARIS_ROOT/fuzz/corpus/$TARGET" "$BUILD/findings"
"$BUILD/bin/$TARGET" -runs="$RUNS" -artifact_prefix="$BUILD/findings/" -print_final_stats=1 \
    "$VELARIS_ROOT/fuzz/corpus/$TARGET"
