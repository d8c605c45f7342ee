#!/usr/bin/env bash
# The installed tree as a user gets it: `cmake --install` into a staging folder
# (DESTDIR) under /usr/local, and a copy of that tree moved elsewhere as a whole.
#   installed.sh stage | layout | programs | window | validators | exposure
# CTest passes the build's facts in the environment: BUILD_DIR, STAGE, CMAKE,
# VERSION, BINDIR, PRIVATE_LIBDIR, TEXTDIR, DATADIR, MANDIR, FIRST_FRAME_PROBE.
set -euo pipefail

readonly prefix=/usr/local
readonly dest=$STAGE/dest
readonly tree=$dest$prefix
readonly moved=$STAGE/moved
readonly app_id=org.tarnwick.duomark
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
# Runs a program with the caller's extra environment and no inherited library path,
# so only the layout of the tree can lead the programs to their library.
run() { env -u LD_LIBRARY_PATH -u DUOMARK_BRIDGE_LIBRARY "$@"; }

stage() {
  rm -rf "$STAGE"
  mkdir -p "$STAGE"
  DESTDIR=$dest "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >"$STAGE/install.log"
  cp -a "$tree" "$moved"
  echo "installed into $dest$prefix, copied to $moved"
}

layout() {
  local file
  for file in "$BINDIR/duomark" "$BINDIR/duomark-emu" "$BINDIR/tarnwick-duomark"; do
    [ -x "$tree/$file" ] || fail "$file is not an installed program"
    if readelf -d "$tree/$file" | grep -Eq 'R(UN)?PATH'; then
      fail "$file carries a library search path into the build: $(readelf -d "$tree/$file" | grep -E 'R(UN)?PATH')"
    fi
  done
  for file in \
    "$PRIVATE_LIBDIR/libKVUsbDll.so" "$TEXTDIR/Language.ini" "$TEXTDIR/GUI.ini" \
    "$MANDIR/man1/duomark.1.gz" "$MANDIR/man1/duomark-emu.1.gz" "$MANDIR/man1/tarnwick-duomark.1.gz" \
    "$DATADIR/applications/$app_id.desktop" "$DATADIR/metainfo/$app_id.metainfo.xml" \
    "$DATADIR/icons/hicolor/scalable/apps/$app_id.svg" \
    "$DATADIR/icons/hicolor/48x48/apps/$app_id.png" "$DATADIR/icons/hicolor/128x128/apps/$app_id.png" \
    "$DATADIR/bash-completion/completions/duomark" "$DATADIR/bash-completion/completions/duomark-emu" \
    lib/systemd/user/duomark-watch.service lib/systemd/system/duomark-watch.service \
    lib/systemd/system/duomark-metrics.service lib/systemd/system/duomark-metrics.timer \
    "$TEXTDIR/prometheus/duomark.rules.yml" "$TEXTDIR/monitoring/duomark.nagios.cfg" \
    "$TEXTDIR/monitoring/duomark.icinga2.conf" "$TEXTDIR/scenarios/demo.json" \
    "$TEXTDIR/scenarios/scenario.schema.json" lib/tmpfiles.d/tarnwick-duomark.conf; do
    [ -f "$tree/$file" ] || fail "$file is not installed"
  done
  for file in "$DATADIR/icons/hicolor/48x48/apps/$app_id.png" "$DATADIR/icons/hicolor/128x128/apps/$app_id.png"; do
    [ "$(head -c 8 "$tree/$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is no PNG"
  done
  local kind start
  for kind in user system; do
    start=$(grep '^ExecStart=' "$tree/lib/systemd/$kind/duomark-watch.service")
    [ "$start" = "ExecStart=$prefix/$BINDIR/duomark watch" ] || fail "the $kind unit starts: $start"
  done
  # The metrics unit and the monitoring systems run the installed duomark by its path.
  for file in lib/systemd/system/duomark-metrics.service "$TEXTDIR/monitoring/duomark.nagios.cfg" \
    "$TEXTDIR/monitoring/duomark.icinga2.conf"; do
    grep -q "$prefix/$BINDIR/duomark[\" ]" "$tree/$file" || fail "$file does not run $prefix/$BINDIR/duomark"
    ! grep -q '@[A-Z_]*@' "$tree/$file" || fail "$file is left with a placeholder: $(grep '@[A-Z_]*@' "$tree/$file")"
  done
  local release
  release=$(grep -o '<release version="[^"]*"' "$tree/$DATADIR/metainfo/$app_id.metainfo.xml" | head -1)
  [ "$release" = "<release version=\"$VERSION\"" ] || fail "the metainfo's newest release is $release, the project is $VERSION"
  local program
  for program in duomark duomark-emu; do
    bash -c 'source "$1" && complete -p "$2"' _ "$tree/$DATADIR/bash-completion/completions/$program" "$program" \
      >/dev/null || fail "the installed completion registers nothing for $program"
  done
  finish
}

programs() {
  local root program version expected listed
  export DUOMARK_EMU_DIR=$STAGE/emulator-programs
  rm -rf "$DUOMARK_EMU_DIR"
  run "$BUILD_DIR/bin/duomark-emu" init --demo
  expected=$(run "$BUILD_DIR/bin/duomark" list)
  [ -n "$expected" ] || fail "the build's duomark lists nothing on the demo set"
  for root in "$tree" "$moved"; do
    for program in duomark duomark-emu tarnwick-duomark; do
      version=$(run "$root/$BINDIR/$program" --version) || fail "$root/$BINDIR/$program --version failed"
      [ "$version" = "$program $VERSION" ] || fail "$root/$BINDIR/$program --version printed: $version"
    done
    rm -rf "$DUOMARK_EMU_DIR"
    run "$root/$BINDIR/duomark-emu" init --demo || fail "$root/$BINDIR/duomark-emu init --demo failed"
    listed=$(run "$root/$BINDIR/duomark" list) || fail "$root/$BINDIR/duomark list failed"
    [ "$listed" = "$expected" ] || fail "$root/$BINDIR/duomark list printed: $listed"
  done

  # A library named that is not there: the fixed line, then the path and the reason.
  local out err code
  code=0
  out=$(run DUOMARK_BRIDGE_LIBRARY="$STAGE/absent.so" "$moved/$BINDIR/duomark" list 2>"$STAGE/err") || code=$?
  err=$(cat "$STAGE/err")
  # Standard output stays for results: the failure goes to standard error, with its own code.
  [ "$code" -eq 6 ] || fail "duomark with a missing library exited with $code"
  [ -z "$out" ] || fail "duomark with a missing library printed: $out"
  [[ $err == *"DLL file loading fail!"* ]] || fail "duomark with a missing library did not say so: $err"
  [[ $err == *"duomark: cannot load the bridge library: $STAGE/absent.so: cannot open shared object file: No such file or directory"* ]] ||
    fail "duomark with a missing library said: $err"

  # Without its library the tree reports every place it looked in, the installed one too.
  local broken=$STAGE/without-library
  rm -rf "$broken"
  cp -a "$moved" "$broken"
  rm "$broken/$PRIVATE_LIBDIR/libKVUsbDll.so"
  code=0
  run "$broken/$BINDIR/duomark" list >/dev/null 2>"$STAGE/err" || code=$?
  err=$(cat "$STAGE/err")
  [ "$code" -eq 6 ] || fail "duomark without its library exited with $code"
  local place
  for place in "$broken/$BINDIR/libKVUsbDll.so" "$broken/$PRIVATE_LIBDIR/libKVUsbDll.so" libKVUsbDll.so; do
    [[ $err == *"$place: cannot open shared object file"* ]] || fail "duomark without its library did not name $place: $err"
  done
  finish
}

window() {
  export DUOMARK_EMU_DIR=$STAGE/emulator-window XDG_RUNTIME_DIR=$STAGE/runtime QT_QPA_PLATFORM=offscreen
  rm -rf "$DUOMARK_EMU_DIR" "$XDG_RUNTIME_DIR"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  run "$moved/$BINDIR/duomark-emu" init --demo
  # The German captions come from the installed GUI.ini.
  local refresh frame
  refresh=$(tr -d '\r' <"$moved/$TEXTDIR/GUI.ini" |
    awk -F= '/^\[/ {section = $0} section == "[DEU]" && $1 == "szRefresh" {print $2}')
  [ -n "$refresh" ] || fail "the installed GUI.ini has no German szRefresh"
  frame=$(run LC_ALL=de_DE.UTF-8 LD_PRELOAD="$FIRST_FRAME_PROBE" timeout 60 "$moved/$BINDIR/tarnwick-duomark" 2>"$STAGE/window.err") ||
    fail "the window ended with $? before its first frame: $(cat "$STAGE/window.err")"
  [[ $frame == "frame_ns="*" size=713x502 class="*" texts="* ]] || fail "the window's first frame: $frame"
  [[ $frame == *"|$refresh|"* || $frame == *"=$refresh|"* ]] || fail "the window shows no \"$refresh\": $frame"

  # A library named that is not there: the fixed line, the path and reason, the message box.
  local err
  frame=$(run DUOMARK_BRIDGE_LIBRARY="$STAGE/absent.so" LD_PRELOAD="$FIRST_FRAME_PROBE" timeout 60 \
    "$moved/$BINDIR/tarnwick-duomark" 2>"$STAGE/window.err") || fail "the window without its library ended with $?"
  err=$(cat "$STAGE/window.err")
  [[ $frame == "DLL file loading fail!"$'\n'"frame_ns="*" texts="*"Initialize the API entries fail!"* ]] ||
    fail "the window with a missing library showed: $frame"
  [[ $err == *"tarnwick-duomark: cannot load the bridge library: $STAGE/absent.so: cannot open shared object file"* ]] ||
    fail "the window with a missing library said: $err"
  finish
}

validators() {
  desktop-file-validate "$tree/$DATADIR/applications/$app_id.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net "$tree/$DATADIR/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
  local page warnings
  for page in "$tree/$MANDIR"/man1/*.1.gz; do
    mandoc -Tlint -W warning "$page" || fail "mandoc -Tlint $page"
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
  done
  # systemd-analyze checks that the program to start exists, so each unit is checked
  # as it would be on the installed system: with the program's path inside DESTDIR.
  local kind unit checked=$STAGE/units
  for kind in user system; do
    unit=$tree/lib/systemd/$kind/duomark-watch.service
    mkdir -p "$checked/$kind" "$STAGE/runtime-units"
    sed "s|^ExecStart=$prefix/|ExecStart=$tree/|" "$unit" >"$checked/$kind/duomark-watch.service"
    local scope=()
    [ "$kind" = user ] && scope=(--user)
    XDG_RUNTIME_DIR=$STAGE/runtime-units systemd-analyze verify "${scope[@]}" --man=no \
      "$checked/$kind/duomark-watch.service" || fail "systemd-analyze verify of the $kind unit"
  done
  cp "$tree/lib/systemd/system/duomark-metrics.service" "$tree/lib/systemd/system/duomark-metrics.timer" "$checked/system/"
  XDG_RUNTIME_DIR=$STAGE/runtime-units systemd-analyze verify --man=no \
    "$checked/system/duomark-metrics.service" "$checked/system/duomark-metrics.timer" ||
    fail "systemd-analyze verify of the metrics units"
  finish
}

# How much of the system the system unit leaves open, as systemd rates it (0 to 10):
# 3.0 at most. Exits 77 (CTest's skip) where systemd-analyze cannot rate a unit file
# without a running systemd.
exposure() {
  local unit=$tree/lib/systemd/system/duomark-watch.service checked=$STAGE/units/exposure
  if ! systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
    echo "SKIP: this systemd-analyze ($(systemd-analyze --version | head -1)) has no --offline"
    exit 77
  fi
  mkdir -p "$checked"
  sed "s|^ExecStart=$prefix/|ExecStart=$tree/|" "$unit" >"$checked/duomark-watch.service"
  local report score
  report=$(systemd-analyze security --offline=true --no-pager "$checked/duomark-watch.service" 2>&1) ||
    fail "systemd-analyze security ended with $?: $report"
  score=$(sed -n 's/.*Overall exposure level for duomark-watch\.service: \([0-9][0-9.]*\).*/\1/p' <<<"$report")
  if [ -z "$score" ]; then
    fail "systemd-analyze security gave no exposure level: $report"
  elif awk -v s="$score" 'BEGIN { exit !(s > 3.0) }'; then
    fail "the system unit's exposure is $score, more than 3.0:"$'\n'"$report"
  else
    echo "the system unit's exposure is $score"
  fi
  finish
}

"$1"
