#!/usr/bin/env bash
# Builds in Release and runs every benchmark (or the ones named): scripts/bench.sh [bench_name ...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages
BUILD="$VELARIS_ROOT/build-bench"
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    mapfile -t names < <(find "$BUILD/bin" -maxdepth 1 -type f -name 'bench_*' -printf '%f\n' | sort)
fi
for b in "${names[@]}"; do
    echo "== $b"
    "$BUILD/bin/$b"
done
