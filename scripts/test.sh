#!/usr/bin/env bash
# Every test: the native ones (a development build in build-dev, and a release-behaviour build
# with sanitizers in build-asan), the page's unit tests and the end-to-end tests, inside a private
# desktop session. The program that `make run` starts is built too, so the desktop tests can
# check it: it must stay the shipped behaviour after a test run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The build folders are siblings in the repository, so an object that one of them compiled
# serves the others through ccache.
export CCACHE_NOHASHDIR=1

cmake -S . -B build-dev -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARET_DEV_BUILD=ON >/dev/null
cmake --build build-dev -j "$jobs"
# The sanitizer build is only ever built whole, so it compiles its sources in batches (a unity
# build): about half the compile time. The development build keeps one file per unit, so a
# missing include still shows there.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMARET_DEV_BUILD=OFF -DLUMARET_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build-asan -j "$jobs"
make --no-print-directory build

echo "== native tests"
scripts/with-session.sh ctest --test-dir build-dev --output-on-failure -j "$jobs"
echo "== native tests with sanitizers"
ASAN_OPTIONS=detect_leaks=0 scripts/with-session.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-sanitizer

echo "== page unit tests"
npm --prefix web test --silent

echo "== fake Plex services"
npm --prefix tools/fake-plex test --silent

for suite in e2e/*.sh; do
  [ -e "$suite" ] || continue
  echo "== $suite"
  scripts/with-session.sh "$suite"
done
