#!/bin/sh
# A keyring that stops answering for 30 s (longer than D-Bus's usual 25 s limit) just as a
# secret command sends it one D-Bus call, inside a session of its own (dbus-run-session).
# $1 is secret_cli, $2 the method of the call to stall at, the rest the command. The daemon is
# stopped from a breakpoint in the client where the call's message is made, so exactly that call
# meets the pause. Prints the command's answer, whether it answered during the pause, and the
# entry afterwards.
cli=$1 method=$2
shift 2
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
"$cli" set the-key old >/dev/null || exit 1
# This session's daemons (the bus may have started one beside the one started here): those with
# this session's bus address.
daemons=
for pid in $(pgrep -x gnome-keyring-d); do
  { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" && daemons="$daemons $pid"
done
[ -n "$daemons" ] || exit 1

# The method name is the fourth argument of g_dbus_message_new_method_call (x86-64: rcx).
cat >"$HOME/stall.gdb" <<EOF
set breakpoint pending on
tbreak g_dbus_message_new_method_call if \$_streq((const char *) \$rcx, "$method")
run $* >"$HOME/answer.out"
if \$_isvoid(\$_exitcode)
  shell kill -STOP$daemons && touch "$HOME/stalled"
  continue
end
EOF
gdb -nx -batch -x "$HOME/stall.gdb" "$cli" >"$HOME/gdb.log" 2>&1 &
client=$!
waited=0
until [ -e "$HOME/stalled" ] || [ $waited -ge 600 ]; do
  kill -0 $client 2>/dev/null || break
  sleep 0.1
  waited=$((waited + 1))
done
if [ ! -e "$HOME/stalled" ]; then
  echo "the command never called $method"
  kill $client 2>/dev/null
  exit 1
fi
sleep 30
[ -s "$HOME/answer.out" ] && echo "answered during the pause" || echo "still waiting after 30 s"
kill -CONT $daemons
wait $client
cat "$HOME/answer.out"
"$cli" get the-key
