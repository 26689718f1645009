#!/usr/bin/env python3
"""Start-up benchmark: the time from starting the program to its main window being shown with
the page drawn, as a ratio to a bare WebKitGTK window loading an empty page from memory.
Both report "ready <monotonic ns>" (LUMARET_REPORT_READY) once the window is mapped and the page
has rendered a frame that the window then drew; runs alternate, medians compared. Every run
starts in a process group of its own and the next starts only once that whole group (WebKit's
web and network processes among it) has exited, so no run pays for the previous one's exit."""
import contextlib
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
TIMEOUT = 120


def group_members(pgid):
    """The live processes of process group `pgid`."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(int(entry))
    return members


def group_alive(pgid):
    return bool(group_members(pgid))


def wait_for_group_exit(pgid, seconds):
    deadline = time.monotonic() + seconds
    while group_alive(pgid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def end_group(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    # The helpers notice the program's exit on their own; one that does not is killed.
    if not wait_for_group_exit(proc.pid, 10):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)
        wait_for_group_exit(proc.pid, 10)


def wait_for_ready(proc, name):
    """The monotonic time in ns at which the process reported its window drawn."""
    deadline = time.monotonic() + TIMEOUT
    buffer = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 1)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            break
        buffer += chunk
        for line in buffer.decode(errors="replace").splitlines():
            if line.startswith("ready "):
                return int(line.split()[1])
    raise RuntimeError(f"{name} never reported its window drawn")


def start_to_ready(command, env):
    started = time.monotonic_ns()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        return (wait_for_ready(proc, command[0]) - started) / 1e6
    finally:
        end_group(proc)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    program = [os.path.join(build, "lumaret")]
    baseline = [os.path.join(build, "bench", "bench_bare_webview")]
    home = tempfile.mkdtemp(prefix="lumaret-bench-")
    env = dict(os.environ, LUMARET_REPORT_READY="1", HOME=home,
               XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", XDG_STATE_HOME=f"{home}/state")
    try:
        # One unmeasured start each, so neither pays alone for cold caches.
        start_to_ready(baseline, env)
        start_to_ready(program, env)
        bare, ours = [], []
        for _ in range(ROUNDS):
            bare.append(start_to_ready(baseline, env))
            ours.append(start_to_ready(program, env))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    b, o = statistics.median(bare), statistics.median(ours)
    print(f"startup: bare WebKitGTK window median {b:.0f} ms, lumaret median {o:.0f} ms ({ROUNDS} rounds)")
    print(f"startup ratio (lumaret / bare WebKitGTK window): {o / b:.2f}  (goal: at most 1.5)")


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as stuck:
        sys.exit(f"startup: {stuck}")
