# Sourced by ./run and ./test: installs the missing Debian packages and gives gt_build, which
# configures build/ and builds the targets it is given (none: everything).
set -euo pipefail

GT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
GT_BUILD="${GT_BUILD:-$GT_ROOT/build}"

GT_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libqt6opengl6-dev libgl-dev
    libzip-dev zlib1g-dev libjpeg62-turbo-dev libcurl4-openssl-dev libsodium-dev
    fonts-dejavu-core python3 openssl
    libjpeg-turbo-progs
    cups printer-driver-cups-pdf poppler-utils
    ugrep
    libcups2-dev
    zip
)
# The caller's own further packages (./test: the formatter that CI checks the tree with).
GT_PACKAGES+=("${GT_EXTRA_PACKAGES[@]}")

gt_install_packages() {
    local missing=()
    local p
    for p in "${GT_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

gt_build() {
    cmake -S "$GT_ROOT" -B "$GT_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    # GT_JOBS limits the parallel compile jobs; by default the build tool uses every core.
    cmake --build "$GT_BUILD" --parallel ${GT_JOBS:+"$GT_JOBS"} ${1:+--target "$@"}
}

gt_install_packages
