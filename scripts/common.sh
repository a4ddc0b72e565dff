# Shared by the run and test commands: installs what is missing, configures and builds.
set -euo pipefail

VELARIS_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs the Debian packages listed in scripts/debian-packages.txt (or in the
# list file given) that are not installed yet.
ensure_packages() {
    local list="${1:-$VELARIS_ROOT/scripts/debian-packages.txt}"
    local wanted=() missing=() pkg
    mapfile -t wanted < <(grep -v '^\s*#' "$list" | sed '/^\s*$/d')
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Velaris: installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "Velaris: cannot install packages: run this command as root or install sudo." >&2
            echo "Velaris: missing packages: ${missing[*]}" >&2
            exit 1
        fi
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Velaris: apt-get not found; install these packages by hand: ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! { $sudo apt-get update -qq && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; }; then
        echo "Velaris: apt-get could not install: ${missing[*]}" >&2
        exit 1
    fi
}

# configure_and_build BUILD_DIR [cmake options...]: incremental configure and build.
configure_and_build() {
    local dir="$1"; shift
    local launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$VELARIS_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@"
    else
        cmake "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" --parallel "$(nproc)" ${VELARIS_BUILD_TARGET:+--target "$VELARIS_BUILD_TARGET"}
}
