#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and nothing that is
# already there. Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qtbase5-dev qttools5-dev qttools5-dev-tools
    libqt5serialport5-dev qtmultimedia5-dev libqt5svg5-dev
    libssl-dev libcpp-httplib-dev zlib1g-dev libsodium-dev
    # Signed firmware: the tests make keys and signatures with the vendor's own tool.
    minisign
    # Remote serial ports: the tests and the bench serve fc-sim's terminals through ser2net.
    ser2net
    xvfb xauth time
    fonts-wqy-microhei
    libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-alsa
    # The Debian package (make package) and its test: CPack's DEB generator uses dpkg-shlibdeps
    # and file; the test checks with lintian, appstreamcli and desktop-file-validate, reads the
    # manual page with man and asks the bash completion.
    dpkg-dev file lintian appstream desktop-file-utils man-db bash-completion
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
