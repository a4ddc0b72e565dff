#!/usr/bin/env bash
# Builds the Debian packages velaris-common, velaris and velaris-server from
# this tree in build-packages/ (Release, installed under /usr) and checks them
# with lintian. The packages land in build-packages/packages/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages
ensure_packages "$VELARIS_ROOT/scripts/packaging-packages.txt"
BUILD="$VELARIS_ROOT/build-packages"
# Warnings stop the test build (scripts/test-velaris.sh), not a release: at -O3
# GCC 12 reports copies inside std::string that cannot happen (-Wrestrict).
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVELARIS_WERROR=OFF
rm -rf "$BUILD/packages"
mkdir -p "$BUILD/packages"
(cd "$BUILD" && cpack -G DEB -B "$BUILD/packages" >/dev/null)
rm -rf "$BUILD/packages/_CPack_Packages"
ls -1 "$BUILD"/packages/*.deb
if command -v lintian >/dev/null 2>&1; then
    # Tags that concern the Debian archive only, not a package an inspectorate installs.
    lintian --suppress-tags no-changelog,bad-distribution-in-changes-file,unknown-section \
        "$BUILD"/packages/*.deb || true
fi
