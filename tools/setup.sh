# Shared by ./run and ./test: installs the Debian packages that are missing, then configures
# and builds one build tree. Sourced, not run.

glyphcast_build_packages=(
    cmake ninja-build g++ pkg-config
    libjpeg-dev libpng-dev zlib1g-dev libtiff-dev libgif-dev libwebp-dev libfreetype-dev
    libfontconfig-dev
    qt6-base-dev libcli11-dev
    fonts-liberation fonts-dejavu-core
)

# Installs whichever of the named packages are not installed yet; a second run asks nothing.
glyphcast_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if ((${#missing[@]} == 0)); then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# glyphcast_build DIR [cmake options...]: configures DIR once, then builds it.
glyphcast_build() {
    local dir=$1
    shift
    if [[ ! -f $dir/build.ninja ]]; then
        cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    fi
    cmake --build "$dir"
}
