# Shared by scripts/run and scripts/test: installs what the build needs and configures it.
set -euo pipefail

Z47_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
Z47_BUILD="${Z47_BUILD_DIR:-$Z47_ROOT/build}"

Z47_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
    libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    fonts-inter xvfb xauth
    lilv-utils
)

z47_install_packages() {
    local missing=()
    for package in "${Z47_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

z47_configure() {
    cmake -S "$Z47_ROOT" -B "$Z47_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}
