# Installs the Debian packages the build and tests need, when any is missing.
# Sourced by run.sh and test.sh.
quorvan_packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    qt6-base-dev libgl-dev qt6-serialport-dev
    qt6-multimedia-dev                    # the locate tone
    fonts-wqy-microhei fonts-dejavu-core  # Chinese texts render on a fresh machine
    xvfb xauth                            # run.sh without a display, scripts/screenshots.sh
    libcli11-dev nlohmann-json3-dev libmosquitto-dev libssl-dev   # quorvan-cli
    mosquitto mosquitto-clients openssl   # its broker tests start their own broker
    dpkg-dev file lintian                 # scripts/package.sh: the packages, their dependencies, the check
)

quorvan_ensure_packages() {
    local missing=()
    for p in "${quorvan_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
