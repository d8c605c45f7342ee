#!/usr/bin/env bash
# Makes the Debian package from a finished build and checks it: lintian without
# errors or warnings (packaging/debian/lintian-overrides gives the reason for each
# one overridden), dependencies found by dpkg-shlibdeps, every file in its place,
# and the programs unpacked from it running from there.
# Usage: scripts/package.sh [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=$build/package

rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package: expected one .deb in $out, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
echo "package: $deb"

lintian --fail-on error,warning "$deb"

fail() { echo "package: $*" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6 libudev1; do
  [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
    fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in \
  ./usr/bin/duomark ./usr/bin/duomark-emu ./usr/bin/tarnwick-duomark \
  ./usr/lib/tarnwick-duomark/libKVUsbDll.so \
  ./usr/share/tarnwick-duomark/Language.ini ./usr/share/tarnwick-duomark/GUI.ini \
  ./usr/share/man/man1/duomark.1.gz ./usr/share/man/man1/duomark-emu.1.gz \
  ./usr/share/man/man1/tarnwick-duomark.1.gz \
  ./usr/share/applications/org.tarnwick.duomark.desktop \
  ./usr/share/metainfo/org.tarnwick.duomark.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/org.tarnwick.duomark.svg \
  ./usr/share/icons/hicolor/48x48/apps/org.tarnwick.duomark.png \
  ./usr/share/bash-completion/completions/duomark \
  ./usr/share/bash-completion/completions/duomark-emu \
  ./usr/lib/systemd/user/duomark-watch.service ./usr/lib/systemd/system/duomark-watch.service \
  ./usr/lib/systemd/system/duomark-metrics.service ./usr/lib/systemd/system/duomark-metrics.timer \
  ./usr/share/tarnwick-duomark/prometheus/duomark.rules.yml \
  ./usr/share/tarnwick-duomark/scenarios/demo.json \
  ./usr/share/tarnwick-duomark/scenarios/scenario.schema.json \
  ./usr/share/tarnwick-duomark/monitoring/duomark.nagios.cfg \
  ./usr/share/tarnwick-duomark/monitoring/duomark.icinga2.conf \
  ./usr/lib/tmpfiles.d/tarnwick-duomark.conf \
  ./usr/share/doc/tarnwick-duomark/copyright ./usr/share/doc/tarnwick-duomark/changelog.gz; do
  grep -qxF "$file" <<<"$contents" || fail "$file is not in the package"
done

# The stripped programs, unpacked anywhere, find the library and the emulator.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked/root"
units=$(grep -h '^ExecStart=' "$unpacked"/root/usr/lib/systemd/*/duomark-watch.service | sort -u)
[ "$units" = "ExecStart=/usr/bin/duomark watch" ] || fail "the units start: $units"
for file in lib/systemd/system/duomark-metrics.service share/tarnwick-duomark/monitoring/duomark.nagios.cfg \
  share/tarnwick-duomark/monitoring/duomark.icinga2.conf; do
  grep -q '/usr/bin/duomark[" ]' "$unpacked/root/usr/$file" || fail "/usr/$file does not run /usr/bin/duomark"
done
export DUOMARK_EMU_DIR=$unpacked/emulator
"$build/bin/duomark-emu" init --demo
listed=$("$unpacked/root/usr/bin/duomark" list)
[ "$listed" = "$("$build/bin/duomark" list)" ] && [ -n "$listed" ] ||
  fail "duomark list from the package differs from the build's: $listed"
echo "package: lintian clean, $(wc -l <<<"$contents") entries, depends on: $depends"
