#!/bin/sh
# Converts the test server's one-million-row BigTable, in one run, by
#   1. kalverin session=... into dBASE III without index (the peers' format),
#   2. kalverin into Visual FoxPro with the key index,
#   3. ogr2ogr (MSSQL driver over FreeTDS ODBC, -sql) into an ESRI Shapefile,
#      whose .dbf is dBASE III,
#   4. a pyodbc + python3-dbf script of the kind users write by hand,
# and prints rows/s of each, Kalverin's ratio to each peer, and the test
# server's share of the CPU during each run (it shares the machine's cores).
# Goal: at least 3x ogr2ogr and at least 20x the script.
# usage: session-run-bench.sh KALVERIN KALVERIN_DBF SERVER FIXTURE_DIR BENCH_DIR
set -eu
kalverin=$1
dbfshell=$2
server=$3
fixtures=$4
benchdir=$5
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"; }

"$server" "$fixtures/big.sql" > "$work/server.out" &
pid=$!
while ! grep -q listening "$work/server.out" 2>/dev/null; do sleep 0.1; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")
rows=1000000
logon="mssql_server=127.0.0.1 mssql_port=$port mssql_database=KalverinDemo mssql_auth=server mssql_username=kalverin"

# Runs a command; prints "seconds server-cpu-seconds".
measure() {
  before=$(cpu_seconds "$pid")
  start=$(date +%s.%N)
  "$@" > "$work/last.out" 2>&1 || { cat "$work/last.out" >&2; echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  after=$(cpu_seconds "$pid")
  echo "$(echo "$end - $start" | bc) $(echo "$after - $before" | bc)"
}

columns="id Numeric(10,0), code Char(12), name Char(40), amount Numeric(12,2), price Numeric(19,4), ratio Numeric(19,6), qty Numeric(6,0), active Logical, created Char(23), shipped Date"
mkdir "$work/db3" "$work/vfp" "$work/shp"
"$dbfshell" --format dfdBaseIII "$work/db3" "create table BigTable ($columns)" > /dev/null
"$dbfshell" --format dfVisualFoxPro "$work/vfp" \
  "create table BigTable (id Integer not null, code Varchar(12), name Varchar(40), amount Numeric(12,2), price Currency, ratio Double, qty Integer, active Logical, created DateTime, shipped Date, CONSTRAINT pk_big PRIMARY KEY(id))" > /dev/null
printf '[Load]\nConvertType=TableToTable\nSourceSchema=dbo\nSourceTable=BigTable\nDestTable=BigTable\nLoadType=0\n' > "$work/big.uld"

set -- $(KALVERIN_MSSQL_PASSWORD=kalverin measure "$kalverin" session="$work/big.uld" $logon dbf_database="$work/db3")
k3=$1; k3s=$2
set -- $(KALVERIN_MSSQL_PASSWORD=kalverin measure "$kalverin" session="$work/big.uld" $logon dbf_database="$work/vfp")
kv=$1; kvs=$2
set -- $(measure ogr2ogr -f "ESRI Shapefile" "$work/shp" \
  "MSSQL:driver=FreeTDS;server=127.0.0.1;port=$port;database=KalverinDemo;uid=kalverin;pwd=kalverin;TDS_Version=7.4" \
  -sql "select * from dbo.BigTable" -nln big)
og=$1; ogs=$2
set -- $(measure /usr/bin/python3 "$benchdir/by-hand.py" "$port" "$work/hand.dbf")
py=$1; pys=$2

check() { "$dbfshell" --csv "$1" "select count(*) from $2" | tail -n 1; }
echo "rows written: kalverin dBASE III $(check "$work/db3" BigTable), Visual FoxPro $(check "$work/vfp" BigTable)"
awk -v n=$rows -v k3=$k3 -v k3s=$k3s -v kv=$kv -v kvs=$kvs -v og=$og -v ogs=$ogs -v py=$py -v pys=$pys 'BEGIN {
  printf "%-34s %8s %10s %12s\n", "", "seconds", "rows/s", "server CPU"
  printf "%-34s %8.2f %10.0f %11.0f%%\n", "kalverin, dBASE III, no index", k3, n / k3, 100 * k3s / k3
  printf "%-34s %8.2f %10.0f %11.0f%%\n", "kalverin, Visual FoxPro + key index", kv, n / kv, 100 * kvs / kv
  printf "%-34s %8.2f %10.0f %11.0f%%\n", "ogr2ogr, Shapefile (.dbf dBASE III)", og, n / og, 100 * ogs / og
  printf "%-34s %8.2f %10.0f %11.0f%%\n", "pyodbc + python3-dbf script", py, n / py, 100 * pys / py
  printf "kalverin dBASE III vs ogr2ogr: %.1fx (goal 3x); vs the script: %.1fx (goal 20x)\n", og / k3, py / k3
}'
