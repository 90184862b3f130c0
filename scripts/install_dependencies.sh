# Sourced by the other scripts: installs, from Debian's packages, whichever of the packages named
# is missing. Needs root (or sudo) only when something is missing.

ensure_debian_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        echo "==> Already installed: $*"
        return 0
    fi
    local runner=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            runner=(sudo)
        else
            echo "error: missing packages ${missing[*]}; run as root to install them" >&2
            return 1
        fi
    fi
    echo "==> Installing from Debian's packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${runner[@]}" apt-get update
    "${runner[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
