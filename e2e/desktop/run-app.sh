#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the program: runs it, passes a stop request on, and
# records its process id in $LUMARET_EXIT_FILE.pid and its exit code in $LUMARET_EXIT_FILE.
# A background job of a script starts with SIGINT ignored; the program gets it as from a terminal.
env --default-signal=INT "$LUMARET_BIN" "$@" &
pid=$!
echo "$pid" > "$LUMARET_EXIT_FILE.pid"
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT
wait "$pid"
code=$?
# A trapped signal interrupts the first wait; the second one gets the program's own code.
if kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  code=$?
fi
echo "$code" 2>/dev/null > "$LUMARET_EXIT_FILE" || true
exit "$code"
