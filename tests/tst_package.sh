#!/usr/bin/env bash
# Builds the Debian package from a finished build, checks it as Debian's tools do, extracts it
# into a scratch root and runs both programs from there, as an operator would after installing.
# Usage: tst_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
fcsim_pid=
cleanup()
{
    if [ -n "$fcsim_pid" ]; then
        kill "$fcsim_pid" 2>/dev/null || true
        wait "$fcsim_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

passed=0
failed=0
check()
{
    local name=$1
    shift
    if "$@"; then
        echo "PASS   : $name"
        passed=$((passed + 1))
    else
        echo "FAIL!  : $name"
        failed=$((failed + 1))
    fi
}

# Every file of a tree with its mode, size and checksum, to see that nothing was written there.
snapshot()
{
    (cd "$1" && find . -printf '%p %y %m %s %l\n' | sort && find . -type f -print0 | sort -z |
        xargs -0 md5sum)
}

echo "== building the package"
if ! timeout 300 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" \
    >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL!  : cpack could not build the package"
    exit 1
fi
deb=$(find "$scratch/out" -maxdepth 1 -name '*.deb')
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
# Found by dpkg-shlibdeps in the programs and the library, not listed by hand.
depends_from_libraries()
{
    local lib
    for lib in libc6 libqt5core5a libqt5widgets5 libqt5serialport5 libqt5multimedia5 \
        libqt5network5 libqt5xml5; do
        [[ $depends == *"$lib ("* ]] || { echo "  missing: $lib"; return 1; }
    done
}
check "dependencies from the linked libraries" depends_from_libraries

lintian_clean()
{
    # lintian warns when run as root; that line is not about the package.
    lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' | sed 's/^/  /'
    return "${PIPESTATUS[0]}"
}
check "lintian reports no errors" lintian_clean

root=$scratch/root
dpkg-deb -x "$deb" "$root"
run_dir=$root/usr/lib/upgrader

no_build_paths()
{
    local found
    found=$(grep -rlF -e "$build" -e "$source" "$root" || true)
    [ -z "$found" ] || { echo "  build paths in: $found"; return 1; }
}
check "no path of the build tree in any file" no_build_paths

library_from_package()
{
    local program runpath resolved
    for program in upgrader upgrader-cli; do
        runpath=$(readelf -d "$run_dir/$program" | sed -n 's/.*(R.*PATH).*\[\(.*\)\]/\1/p')
        [ -z "$runpath" ] || [ "$runpath" = '$ORIGIN' ] || {
            echo "  $program searches $runpath"
            return 1
        }
    done
    # ldd runs the program through the loader, which takes $ORIGIN from the path it is given.
    resolved=$(env -u LD_LIBRARY_PATH ldd "$run_dir/upgrader" |
        sed -n 's/.*libVeCustomMessageBoxLib.so => \([^ ]*\).*/\1/p')
    [ "$(readlink -f "$resolved")" = "$(readlink -f "$run_dir/libVeCustomMessageBoxLib.so")" ] || {
        echo "  the library resolves to '$resolved'"
        return 1
    }
}
check "programs find the packaged library through \$ORIGIN" library_from_package

cli_version()
{
    local out
    out=$(timeout 20 "$root/usr/bin/upgrader-cli" --version)
    [ "$out" = "upgrader-cli ${version%-*}" ] || { echo "  printed '$out'"; return 1; }
}
check "upgrader-cli --version from the extracted root" cli_version

cli_info()
{
    local pty out
    exec {fcsim_fd}< <(exec "$build/helpers/fc-sim" 2>/dev/null)
    fcsim_pid=$!
    read -r -t 10 -u "$fcsim_fd" pty || { echo "  fc-sim did not start"; return 1; }
    out=$(timeout 30 "$root/usr/bin/upgrader-cli" info --port "$pty" 2>&1) || {
        echo "  $out"
        return 1
    }
    [[ $out == *"version:    1.0.0"* && $out == *"identifier: 000102030405060708090a0b0c0d0e0f"* ]] ||
        { echo "  $out"; return 1; }
}
check "upgrader-cli info against fc-sim" cli_info

# The window starts offscreen for a user with a fresh home, in an empty working directory; the
# start-up probe quits once the window is shown. Run as root, the test starts it as an ordinary
# user (nobody), who cannot write the extracted root.
window_starts()
{
    local home=$scratch/home work=$scratch/work out user_settings as_user=()
    mkdir -p "$home" "$work"
    if [ "$(id -u)" -eq 0 ]; then
        chmod 755 "$scratch"
        chown nobody "$home" "$work"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    snapshot "$root" >"$scratch/before"
    out=$(cd "$work" && env -u XDG_DATA_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
        UPGRADER_STARTUP_PROBE=1 timeout 60 "${as_user[@]}" "$root/usr/bin/upgrader" \
        2>"$scratch/window.err") || {
        echo "  exit $?: $(cat "$scratch/window.err")"
        return 1
    }
    [[ $out == shown-at-ms=* ]] || { echo "  printed '$out'"; return 1; }
    user_settings=$home/.local/share/upgrader/sysconfig.xml
    cmp -s "$user_settings" "$run_dir/sysconfig.xml" || {
        echo "  no copy of the default settings at $user_settings"
        return 1
    }
    snapshot "$root" >"$scratch/after"
    diff "$scratch/before" "$scratch/after" >/dev/null || {
        echo "  the extracted root changed:"
        diff "$scratch/before" "$scratch/after" | head -20
        return 1
    }
    [ -z "$(ls -A "$work")" ] || { echo "  written in the working directory: $(ls -A "$work")"; return 1; }
    # Besides the settings only caches (the sound back end keeps its plugin registry there).
    local others
    others=$(cd "$home" && find . -type f ! -path ./.local/share/upgrader/sysconfig.xml ! -path './.cache/*')
    [ -z "$others" ] || { echo "  other files under HOME: $others"; return 1; }
    ! grep -q 'Cannot' "$scratch/window.err" || { cat "$scratch/window.err"; return 1; }
}
check "upgrader shows its window and writes only its settings under HOME" window_starts

metadata_valid()
{
    appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml | sed 's/^/  /' &&
        desktop-file-validate "$root"/usr/share/applications/*.desktop &&
        grep -q '^Name\[zh_CN\]=' "$root"/usr/share/applications/*.desktop
}
check "menu entry and metainfo validate" metadata_valid

# The menu entry's command is on PATH and its icon is in every size the theme's folders name.
menu_entry_resolves()
{
    local entry exec icon size
    entry=$(echo "$root"/usr/share/applications/*.desktop)
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$root/usr/bin/$exec" ] || { echo "  Exec=$exec is not in /usr/bin"; return 1; }
    for size in 48 128 256; do
        file -L "$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" |
            grep -q "PNG image data, $size x $size" || { echo "  no $size px icon '$icon'"; return 1; }
    done
}
check "menu entry's command and icon are in the package" menu_entry_resolves

# Every option upgrader-cli's help lists is in its manual page and its completion.
help_options=$(timeout 20 "$root/usr/bin/upgrader-cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
man_page_complete()
{
    local page option
    page=$(LC_ALL=C.UTF-8 MANPATH=$root/usr/share/man MANWIDTH=200 man -P cat upgrader-cli 2>"$scratch/man.err")
    [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err"; return 1; }
    [[ $page == *dialout* ]] || { echo "  no word about serial port access"; return 1; }
    for option in $help_options; do
        [[ $page == *"$option"* ]] || { echo "  $option is not in the manual page"; return 1; }
    done
}
check "man upgrader-cli renders and names every option" man_page_complete

# Asks the completion what follows the given words, as bash does on Tab.
complete_words()
{
    bash -c 'source /usr/share/bash-completion/bash_completion
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _upgrader_cli upgrader-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' \
        _ "$root/usr/share/bash-completion/completions/upgrader-cli" upgrader-cli "$@"
}
completion_works()
{
    local option
    [ "$(complete_words '' | tr '\n' ' ')" = "flash history info ports " ] || return 1
    [ "$(complete_words flash --channel '' | tr '\n' ' ')" = "dev stable " ] || return 1
    for option in $help_options; do
        complete_words info -- | grep -qx -- "$option" || { echo "  $option not completed"; return 1; }
    done
}
check "bash completion offers the commands and every option" completion_works

echo "Totals: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
