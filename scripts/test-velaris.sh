#!/usr/bin/env bash
# Builds Velaris and runs every test (the README's test command; CI runs it too).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages

export QT_QPA_PLATFORM=offscreen
BUILD="$VELARIS_ROOT/build"
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELARIS_WERROR=ON
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)" --timeout 600

# The headless core tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
if [ "${VELARIS_SKIP_SANITIZERS:-0}" != "1" ]; then
    ASAN_BUILD="$VELARIS_ROOT/build-asan"
    VELARIS_BUILD_TARGET=velaris_core_tests configure_and_build "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DVELARIS_SANITIZE=ON -DVELARIS_WERROR=ON
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir "$ASAN_BUILD" -L core --output-on-failure --parallel "$(nproc)" --timeout 900
fi
