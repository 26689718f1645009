#!/bin/sh
# A user at a locked keyring, inside a session of its own (dbus-run-session) on the test's X
# display: the keyring's unlock prompt (gcr-prompter) is answered with xdotool, late. Prints
# one line per step; $1 is secret_cli.
cli=$1
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
"$cli" set the-key old >/dev/null && "$cli" lock || exit 1

# Waits for the unlock prompt, lets the user think for $1 seconds, then types $2 (the password
# and Return, or Escape to cancel), and waits until the prompt is gone.
answer() {
  window=$(xdotool search --sync --onlyvisible --name "Unlock" | head -n 1)
  sleep "$1"
  xdotool windowfocus --sync "$window"
  if [ "$2" = cancel ]; then xdotool key Escape; else xdotool type --delay 20 "$2" && xdotool key Return; fi
  while xdotool search --onlyvisible --name "Unlock" >/dev/null; do sleep 0.1; done
}

# A read waits for as long as the user takes.
"$cli" get the-key >"$HOME/read.out" &
reader=$!
answer 5 pw &
sleep 4
kill -0 "$reader" 2>/dev/null && echo "still waiting after 4 s"
wait "$reader"; cat "$HOME/read.out"
wait

# A cancelled prompt fails the write and the delete; neither changes the entry.
"$cli" lock
"$cli" set the-key new &
answer 2 cancel
wait
"$cli" lock
"$cli" delete the-key &
answer 1 cancel
wait
"$cli" lock
"$cli" get the-key &
answer 1 pw
wait
sleep 2
"$cli" get the-key
