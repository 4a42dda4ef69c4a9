#!/bin/sh
# Streams the one-million-row, ten-column BigTable from kalverin-test-server to
# FreeTDS's freebcp (queryout, character mode) and prints rows per second:
# by the wall clock, and by the CPU time the server and freebcp each spent
# (the wall clock on a shared machine mostly measures the other load; the
# server's CPU rate is what it can stream). The target is 1,000,000 rows/s.
# usage: stream-bench.sh SERVER_EXECUTABLE FIXTURE_DIR
set -eu
usage="usage: stream-bench.sh SERVER_EXECUTABLE FIXTURE_DIR
Prints rows per second streamed from kalverin-test-server to freebcp queryout (wall clock and
each side's CPU time) against the target of 1,000,000 rows/s."
case "${1:-}" in
  -h|--help) echo "$usage"; exit 0 ;;
esac
if [ $# -ne 2 ]; then echo "$usage" >&2; exit 2; fi
server=$1
fixtures=$2
target=1000000
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# CPU seconds (user + system) a process has used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"
}
# CPU seconds of this shell's finished children, from the file that the
# shell's own `times` wrote (a command substitution would run in a subshell).
children_cpu() {
  awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$1"
}

load_start=$(date +%s.%N)
"$server" "$fixtures/big.sql" > "$work/out" &
pid=$!
while ! grep -q listening "$work/out" 2>/dev/null; do sleep 0.05; done
load_end=$(date +%s.%N)
load_cpu=$(cpu_seconds "$pid")
port=$(sed 's/.*://' "$work/out")

server_before=$(cpu_seconds "$pid")
times > "$work/times-before"
start=$(date +%s.%N)
freebcp "select * from dbo.BigTable" queryout "$work/big.bcp" -c -S "127.0.0.1:$port" \
  -U kalverin -P kalverin -D KalverinDemo > "$work/bcp.log"
end=$(date +%s.%N)
times > "$work/times-after"
server_after=$(cpu_seconds "$pid")
rows=$(wc -l < "$work/big.bcp")

awk -v rows="$rows" -v wall="$(echo "$end - $start" | bc)" -v scpu="$(echo "$server_after - $server_before" | bc)" \
    -v ccpu="$(echo "$(children_cpu "$work/times-after") - $(children_cpu "$work/times-before")" | bc)" -v target="$target" \
    -v lwall="$(echo "$load_end - $load_start" | bc)" -v lcpu="$load_cpu" 'BEGIN {
  printf "fixture load: %.2f s wall, %.2f s server CPU\n", lwall, lcpu
  printf "%d rows in %.2f s wall: %.0f rows/s (%.2f x target)\n", rows, wall, rows / wall, rows / wall / target
  printf "server CPU %.2f s: %.0f rows/s of server CPU (%.2f x target of %d rows/s)\n",
         scpu, rows / scpu, rows / scpu / target, target
  printf "freebcp CPU %.2f s: %.0f rows/s of client CPU\n", ccpu, rows / ccpu
}'
