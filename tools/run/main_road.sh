#!/usr/bin/env bash
# The live part of ./run, in a program folder ./run has prepared: starts the maker's site stand-in
# (tools/site), the traffic application's stand-in (tools/rtfeed) replaying a traffic file, and the
# program against the stand-in simulator; with a display, a screenshot of the window shortly before the
# end. ./run starts it in a private network namespace when it can, so that the fixed UDP ports of the
# traffic and weather readers never meet another run or a benchmark on this computer.
#   main_road.sh ROOT BUILD PROGRAM_FOLDER TRAFFIC_FILE SECONDS SPEED TCP_PORT    (absolute folders)
# Leaves in the program folder: Log.txt, trace.csv, run.out (the program's own output), process.csv
# (its CPU time and memory every second), rtfeed.log, site.log, and window.png when the window was there.
set -euo pipefail
root=$1 build=$2 prog=$3 traffic=$4 seconds=$5 speed=$6 tcp_port=$7

# A fresh network namespace starts with its loopback down.
if [ "${MAIN_ROAD_NETNS:-}" = 1 ]; then
  ip link set lo up
  echo "Private network namespace: loopback up, ports of this run apart from every other program's"
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# The maker's site stand-in: the archive's airport files (LSZH) and versions.json over HTTPS on loopback.
# It serves a copy of data/site whose Zurich file has demonstration stand uses (see the tool), so that
# static aircraft have something to be planned from.
rm -f "$prog/site.ready"
rm -rf "$prog/site"
cp -r "$root/data/site" "$prog/site"
lszh=downloads/P3D/archive/stock/LSZH.xml
/usr/bin/python3 "$root/tools/run/demo_stand_uses.py" "$root/data/site/$lszh" "$prog/site/$lszh"
/usr/bin/python3 "$root/tools/site/site.py" --root "$prog/site" --ready-file "$prog/site.ready" \
  --cert-dir "$prog/site-cert" >"$prog/site.log" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$prog/site.ready" ] && break; sleep 0.1; done
if read -r _ site_port _ site_ca < "$prog/site.ready" 2>/dev/null; then
  export MARELBY_DOWNLOAD_BASE="https://127.0.0.1:$site_port/downloads/"
  export MARELBY_DOWNLOAD_CA_FILE="$site_ca"
  echo "The maker's site stand-in serves data/site (with demonstration stand uses at LSZH) at $MARELBY_DOWNLOAD_BASE"
else
  echo "The maker's site stand-in did not start (see $prog/site.log): no downloads in this run"
fi

rm -f "$prog/rtfeed.log" "$prog/trace.csv" "$prog/window.png"
# The traffic application's link and weather; its traffic replay starts below, once the program's traffic
# reader listens (the reader starts after the link is up): the recording's first seconds are not lost.
"$build/rtfeed" --log "$prog/rtfeed.log" --tcp-port "$tcp_port" \
  --duration "$((seconds + 30))" </dev/null >"$prog/rtfeed.out" 2>&1 &
pids+=($!)
(for _ in $(seq 600); do
   ss -Hlun 'sport = :49005' 2>/dev/null | grep -q . && break
   sleep 0.1
 done
 exec "$build/rtfeed" --traffic "$traffic" --speed "$speed" --log "$prog/rtfeed.log" --no-tcp --no-weather \
   --duration "$((seconds + 30))" </dev/null >"$prog/rtfeed-traffic.out" 2>&1) &
pids+=($!)
echo "rtfeed replays the recording once the program listens (log: $prog/rtfeed.log)"

windowed=false
[ -n "${DISPLAY:-}" ] && windowed=true
if $windowed; then
  # Shortly before the end, while the panel shows the run's numbers.
  shot_at=$((seconds > 20 ? seconds - 8 : seconds / 2))
  (sleep "$shot_at" && /usr/bin/python3 "$root/tools/screenshot/screenshot.py" --name Marelby_P3D --wait 10 \
     -o "$prog/window.png" >"$prog/screenshot.out" 2>&1 || true) &
  pids+=($!)
fi

echo "The program starts (its own output: $prog/run.out)"
# The program's CPU time and memory once a second (process.csv), for the summary.
set +e
(cd "$prog" && exec "$build/marelby" --scenario scenarios/lszh_parked.json --trace trace.csv \
   --seconds "$seconds") >"$prog/run.out" 2>&1 &
program=$!
/usr/bin/python3 "$root/tools/run/proc_sample.py" "$program" "$prog/process.csv" &
pids+=($!)
tail -n +1 -f --pid="$program" "$prog/run.out" &
shown=$!
wait "$program"
code=$?
wait "$shown"
set -e
$windowed && cat "$prog/screenshot.out" 2>/dev/null || true
exit "$code"
