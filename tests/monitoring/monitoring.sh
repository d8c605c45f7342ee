#!/usr/bin/env bash
# The monitoring files as an administrator loads them, each checked by the tool that
# reads it, offline and on this machine only.
#   monitoring.sh rules | exporter | nagios | icinga
# CTest passes SOURCE_DIR, BIN_DIR (the build's programs) and WORK (a folder per step).
set -euo pipefail

readonly packaging=$SOURCE_DIR/packaging
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
# A definition with the build's programs where the installed ones will be.
configured() { sed "s|@DUOMARK_INSTALLED_BINDIR@|$BIN_DIR|g" "$1"; }
# Emulated enclosures of this step's own: a healthy RAID 1, a RAID 0, a 1394 enclosure
# with one blank disk and a RAID 1 missing its disk 2.
demo() {
  export DUOMARK_EMU_DIR=$WORK/emulator XDG_RUNTIME_DIR=$WORK/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  "$BIN_DIR/duomark-emu" init --demo >/dev/null
}

rules() {
  cd "$packaging/prometheus"
  promtool check rules duomark.rules.yml || fail "promtool check rules"
  promtool test rules duomark.rules.test.yml || fail "promtool test rules"
  finish
}

# The metrics timer's own command writes the textfile; the node exporter serves it.
exporter() {
  local unit=$packaging/systemd/duomark-metrics.service.in
  local folder collected
  folder=$(sed -n 's/^Environment=DUOMARK_TEXTFILE_DIR=//p' "$unit")
  collected=$(prometheus-node-exporter --help 2>&1 | sed -n 's/.*--collector\.textfile\.directory="\([^"]*\)".*/\1/p')
  [ -n "$folder" ] && [ "$folder" = "$collected" ] ||
    fail "the unit writes into '$folder', the node exporter reads '$collected' unless told otherwise"
  grep -qx -- "ReadWritePaths=-$folder" "$unit" || fail "the unit's sandbox does not let it write $folder"
  # The command as systemd hands it to the shell ($$ is one dollar), writing into a
  # folder of this test's instead of the system's.
  local command
  command=$(sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'\$/\1/p" "$unit" | configured /dev/stdin | sed 's/\$\$/$/g')
  [ -n "$command" ] || { fail "no ExecStart=/bin/sh -c '...' in $unit"; finish; }
  rm -rf "$WORK"
  mkdir -p "$WORK/textfile"
  demo
  DUOMARK_TEXTFILE_DIR=$WORK/textfile sh -c "$command" || fail "the unit's command failed"
  [ -s "$WORK/textfile/duomark.prom" ] || fail "the unit's command wrote no duomark.prom"
  [ ! -e "$WORK/textfile/duomark.prom.tmp" ] || fail "the unit's command left its temporary file"
  promtool check metrics <"$WORK/textfile/duomark.prom" || fail "promtool check metrics"

  # On a free loopback port, never outliving this test (timeout ends it even if the
  # trap cannot run).
  local port page=""
  pid=""
  trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 20000))
    timeout 60 prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
      --collector.textfile --collector.textfile.directory="$WORK/textfile" >"$WORK/exporter.log" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
      page=$(timeout 5 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" && printf "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" >&3 && cat <&3' _ "$port" 2>/dev/null) && break
      page=""
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$page" ] && break
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
  done
  [ -n "$page" ] || { fail "the node exporter did not serve /metrics: $(cat "$WORK/exporter.log")"; finish; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  echo "$page" | tr -d '\r' >"$WORK/metrics"

  local sample
  for sample in \
    'duomark_array_state{enclosure="1",serial="EMU00000001",state="ok"} 1' \
    'duomark_array_state{enclosure="4",serial="EMU00000004",state="degraded"} 1' \
    'duomark_array_degraded{enclosure="4",serial="EMU00000004"} 1' \
    'duomark_disk_present{disk="2",enclosure="4",serial="EMU00000004"} 0' \
    'duomark_disk_present{disk="1",enclosure="3",serial="00D3E70000000003"} 1' \
    'duomark_array_capacity_bytes{enclosure="2",serial="EMU00000002"} ' \
    'node_textfile_scrape_error 0'; do
    grep -qF -- "$sample" "$WORK/metrics" || fail "the node exporter does not serve: $sample"
  done
  grep -q "^node_textfile_mtime_seconds{file=\"\(.*/\)\?duomark\.prom\"} " "$WORK/metrics" ||
    fail "the node exporter does not tell duomark.prom's age"
  finish
}

nagios() {
  rm -rf "$WORK"
  mkdir -p "$WORK/spool"
  configured "$packaging/monitoring/duomark.nagios.cfg.in" >"$WORK/duomark.cfg"
  # The least a configuration needs besides: a host whose services use both commands.
  cat >"$WORK/nagios.cfg" <<END
cfg_file=$WORK/duomark.cfg
cfg_file=$WORK/objects.cfg
check_result_path=$WORK/spool
lock_file=$WORK/nagios.lock
temp_file=$WORK/nagios.tmp
status_file=$WORK/status.dat
log_file=$WORK/nagios.log
nagios_user=$(id -un)
nagios_group=$(id -gn)
illegal_macro_output_chars=\`~\$&|'"<>
END
  cat >"$WORK/objects.cfg" <<'END'
define timeperiod {
    timeperiod_name  always
    alias            Always
    monday           00:00-24:00
}
define contact {
    contact_name                   admin
    host_notification_period       always
    service_notification_period    always
    host_notification_options      n
    service_notification_options   n
    host_notification_commands     check_duomark
    service_notification_commands  check_duomark
}
define host {
    host_name              raid-host
    address                127.0.0.1
    max_check_attempts     1
    check_period           always
    contacts               admin
    notification_interval  0
    notification_period    always
}
define service {
    name                   raid-service
    register               0
    host_name              raid-host
    max_check_attempts     1
    check_interval         5
    retry_interval         1
    check_period           always
    contacts               admin
    notification_interval  0
    notification_period    always
}
define service {
    use                    raid-service
    service_description    RAID enclosures
    check_command          check_duomark
}
define service {
    use                    raid-service
    service_description    RAID enclosure EMU00000001
    check_command          check_duomark_enclosure!EMU00000001
}
END
  nagios4 -v "$WORK/nagios.cfg" >"$WORK/verify.log" 2>&1 || fail "nagios4 -v: $(cat "$WORK/verify.log")"

  # Each command line as Nagios runs it, through the shell, on the demo set.
  demo
  local line code out
  line=$(awk '$1 == "command_name" && $2 == "check_duomark" {found = 1} found && $1 == "command_line" {$1 = ""; print substr($0, 2); exit}' "$WORK/duomark.cfg")
  code=0
  out=$(sh -c "$line") || code=$?
  [ "$code" -eq 1 ] && [[ $out == "WARNING - 4 enclosures: "*" | "* ]] || fail "check_duomark: exit $code: $out"
  line=$(awk '$1 == "command_name" && $2 == "check_duomark_enclosure" {found = 1} found && $1 == "command_line" {$1 = ""; print substr($0, 2); exit}' "$WORK/duomark.cfg")
  code=0
  out=$(sh -c "${line//\$ARG1\$/EMU00000001}") || code=$?
  [ "$code" -eq 0 ] && [[ $out == "OK - 1 enclosure: 1 ok | "* ]] || fail "check_duomark_enclosure!EMU00000001: exit $code: $out"
  finish
}

icinga() {
  rm -rf "$WORK"
  mkdir -p "$WORK/cache"
  configured "$packaging/monitoring/duomark.icinga2.conf.in" >"$WORK/duomark.conf"
  cat >"$WORK/icinga2.conf" <<END
include <itl>
include "duomark.conf"
object Host "raid-host" {
  check_command = "dummy"
}
object Service "raid" {
  host_name = "raid-host"
  check_command = "duomark"
}
object Service "raid-one" {
  host_name = "raid-host"
  check_command = "duomark"
  vars.duomark_enclosure = "EMU00000001"
}
END
  # What it writes (the objects it made, icinga2.debug) goes into this test's folder, as
  # this user.
  icinga2 daemon -C -c "$WORK/icinga2.conf" -DRunAsUser="$(id -un)" -DRunAsGroup="$(id -gn)" \
    -DCacheDir="$WORK/cache" >"$WORK/validate.log" 2>&1 || fail "icinga2 daemon -C: $(cat "$WORK/validate.log")"
  grep -q "Instantiated 2 Services" "$WORK/validate.log" || fail "icinga2 did not take both services: $(cat "$WORK/validate.log")"
  grep -qF "\"command\":[\"$BIN_DIR/duomark\",\"check\"]" "$WORK/cache/icinga2.debug" ||
    fail "the check command does not run $BIN_DIR/duomark check"
  finish
}

"$1"
