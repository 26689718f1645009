#!/usr/bin/env bash
# Every benchmark; each prints its figures as ratios against a baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
cmake --build "$build" --target lumaret bench_bare_webview bench_downloads bench_local_files

echo "== playback"
scripts/with-session.sh python3 bench/playback/playback_bench.py "$build/lumaret"
echo "== startup"
scripts/with-session.sh python3 bench/startup/startup.py "$build"
echo "== memory"
scripts/with-session.sh python3 bench/memory/memory.py "$build"
echo "== downloads"
"$build/bench/downloads/bench_downloads"
echo "== local files"
"$build/bench/downloads/bench_local_files"
echo "== server files"
scripts/with-session.sh bash -c 'cd e2e && LUMARET_BIN="$0" node --import tsx ../bench/server-files/server_files_bench.mts' "$PWD/$build/lumaret"
echo "== library"
(cd e2e && node --import tsx ../bench/library/library_bench.mts)
