#!/bin/sh
# Streams the one-million-row, ten-column BigTable from kalverin-test-server to
# FreeTDS's freebcp (queryout, character mode) and prints rows per second.
# usage: stream-bench.sh SERVER_EXECUTABLE FIXTURE_DIR
set -eu
server=$1
fixtures=$2
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
"$server" "$fixtures/big.sql" > "$work/out" &
pid=$!
while ! grep -q listening "$work/out" 2>/dev/null; do sleep 0.2; done
port=$(sed 's/.*://' "$work/out")
start=$(date +%s.%N)
freebcp "select * from dbo.BigTable" queryout "$work/big.bcp" -c -S "127.0.0.1:$port" \
  -U kalverin -P kalverin -D KalverinDemo > "$work/bcp.log"
end=$(date +%s.%N)
rows=$(wc -l < "$work/big.bcp")
echo "$rows rows in $(echo "$end - $start" | bc) s: $(echo "$rows / ($end - $start)" | bc) rows/s"
