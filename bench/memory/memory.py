#!/usr/bin/env python3
"""Memory benchmark: the proportional set size (PSS) of the program with its web and network
processes after ten idle seconds on the sign-in screen and on the home screen, as ratios to the
bare WebKitGTK window of the start-up benchmark (bench/startup/bare_webview.cpp), measured in the
same run (goal: at most 1.4).

Each run starts in a process group of its own with a fresh home and is measured once its window
is drawn (LUMARET_REPORT_READY), it has settled (its processes nearly idle) and ten seconds more
have passed; every process of the group counts.
The three kinds of run alternate for three rounds and each figure is the median of its kind.
For the home screen the program is first connected to the fake Plex server through the sign-in
screen's "Connect to a server manually" (driven with WebKitWebDriver), then started again on its
own, so the measured run carries no automation. The sign-in runs and the home runs each have a
session bus and an unlocked keyring of their own: a signed-out start deletes the tokens it finds in
its keyring, so a shared one would leave the home runs a saved server without its token. Run
inside scripts/with-session.sh (its X server); scripts/bench.sh does that.
"""
import contextlib
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "playback"))
from startup import end_group, group_members, wait_for_ready  # noqa: E402
from playback_bench import Stuck, start_webdriver  # noqa: E402

IDLE_SECONDS = 10
# Shared libraries count in PSS by how many processes map them, and other programs on the machine
# come and go: the runs alternate and each figure is the median of its runs.
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
# The idle time counts from the moment the program has settled (its start-up animation takes
# seconds on a loaded machine): its processes together using under a tenth of a core for two
# seconds in a row.
QUIET_SHARE, QUIET_SECONDS, SETTLE_TIMEOUT = 0.1, 2, 30
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def pss_by_process(pids):
    """{process name: PSS in MiB}, from smaps_rollup; names that repeat are added up."""
    sizes = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps_rollup") as f:
                kib = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, StopIteration):
            continue
        sizes[name] = sizes.get(name, 0) + kib / 1024
    return sizes


def group_cpu_seconds(pgid):
    ticks = 0
    for pid in group_members(pgid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def wait_until_quiet(pgid):
    """Waits until the group has used under QUIET_SHARE of a core for QUIET_SECONDS in a row: the
    start-up animation has ended and the screen has settled. False if that never came."""
    deadline = time.monotonic() + SETTLE_TIMEOUT
    quiet_since, used = None, group_cpu_seconds(pgid)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now_used = group_cpu_seconds(pgid)
        if now_used - used < QUIET_SHARE * 0.5:
            quiet_since = quiet_since or time.monotonic()
            if time.monotonic() - quiet_since >= QUIET_SECONDS:
                return True
        else:
            quiet_since = None
        used = now_used
    return False


def idle_pss(command, env):
    """Starts `command`, waits for its window drawn and settled, then IDLE_SECONDS more, and measures it."""
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        wait_for_ready(proc, command[0])
        if not wait_until_quiet(proc.pid):
            print(f"  ({os.path.basename(command[0])} never settled within {SETTLE_TIMEOUT} s; measured anyway)")
        time.sleep(IDLE_SECONDS)
        return pss_by_process(group_members(proc.pid))
    finally:
        end_group(proc)


def own_keyring(root, name):
    """A session bus of its own with an unlocked keyring on it, the keyring's files in a folder of
    its own: (the bus's process group, the bus's address). Ending the group ends the bus, and the
    keyring leaves with its bus."""
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "run"), mode=0o700)
    # The keyring daemon finds a running one through XDG_RUNTIME_DIR and keeps its files in
    # XDG_DATA_HOME: both its own, or it would take over the session's.
    env = dict(os.environ, XDG_RUNTIME_DIR=f"{folder}/run", XDG_DATA_HOME=f"{folder}/data")
    bus = subprocess.Popen(
        ["dbus-run-session", "--", "sh", "-c",
         'printf bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1\n'
         'echo "$DBUS_SESSION_BUS_ADDRESS"\nexec sleep infinity'],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    # The address comes once the keyring is unlocked; a daemon that never answers ends the wait.
    ready, _, _ = select.select([bus.stdout], [], [], 30)
    address = bus.stdout.readline().decode().strip() if ready else ""
    if not address:
        end_bus(bus)
        raise Stuck(f"the bus and keyring in {folder} did not start within 30 s")
    return bus, address


def end_bus(bus):
    with contextlib.suppress(ProcessLookupError):
        os.killpg(bus.pid, signal.SIGTERM)
    try:
        bus.wait(10)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(bus.pid, signal.SIGKILL)
        bus.wait()


def fresh_home(root, name):
    home = os.path.join(root, name)
    env = dict(os.environ, LUMARET_REPORT_READY="1", HOME=home,
               XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", XDG_STATE_HOME=f"{home}/state")
    os.makedirs(home)
    return env


CONNECT = """
const [address, token, done] = arguments;
const until = Date.now() + 60000;
const find = (test) => [...document.querySelectorAll('button')].find((b) => test(b.textContent.trim()));
const type = (input, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
const step = () => {
  if (Date.now() > until) return done('the home screen did not show: ' + document.body.innerText.slice(0, 300));
  if (document.querySelector('.app-shell')) return done('');
  const manual = find((text) => text === 'Connect to a server manually');
  const form = document.querySelector('.auth-form');
  if (form && !form.dataset.benchSent) {
    const [addressInput, tokenInput] = form.querySelectorAll('input');
    type(addressInput, address);
    type(tokenInput, token);
    form.dataset.benchSent = 'yes';
    setTimeout(() => form.requestSubmit(), 100);
  } else if (manual) {
    manual.click();
  }
  setTimeout(step, 250);
};
step();
"""


def connect_manually(binary, env, address, token):
    """Connects the program in `env`'s home to a server through the sign-in screen, then ends it."""
    driver_proc, driver = start_webdriver(env, start_new_session=True)
    try:
        driver.start(binary)
        problem = driver.script(CONNECT, address, token, what="the manual connection through the sign-in screen")
        if problem:
            sys.exit(f"connecting to the fake server: {problem}")
        time.sleep(1)  # the token and the server reach the keyring and local storage
    finally:
        driver.close()
        end_group(driver_proc)


def start_fake_plex(folder):
    log = open(os.path.join(folder, "fake.json"), "w+")
    proc = subprocess.Popen(["node", os.path.join(ROOT, "tools/fake-plex/bin/fake-plex.mjs"), "--movies", "400",
                             "--shows", "40"], stdout=log, stderr=subprocess.DEVNULL, start_new_session=True)
    for _ in range(200):
        log.seek(0)
        line = log.readline()
        if line.endswith("\n"):
            return proc, json.loads(line)
        time.sleep(0.1)
    sys.exit("the fake Plex services did not start")


def control(addresses, path):
    with urllib.request.urlopen(addresses["control"] + path, timeout=10) as answer:
        return json.loads(answer.read())


def describe(sizes):
    return ", ".join(f"{name} {mib:.0f}" for name, mib in sorted(sizes.items(), key=lambda kv: -kv[1]))


def median_sizes(runs):
    """The run of median total, with its processes."""
    return sorted(runs, key=lambda sizes: sum(sizes.values()))[len(runs) // 2]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    program = os.path.abspath(os.path.join(build, "lumaret"))
    baseline = [os.path.abspath(os.path.join(build, "bench", "bench_bare_webview"))]
    root = tempfile.mkdtemp(prefix="lumaret-bench-memory-")
    fake = None
    buses = []
    runs = {"bare": [], "sign-in": [], "home": []}
    try:
        fake, addresses = start_fake_plex(root)
        server = addresses["servers"][0]
        # Each kind of run has a bus and keyring of its own.
        keyrings = {}
        for kind in ("sign-in", "home"):
            bus, keyrings[kind] = own_keyring(root, f"{kind}-keyring")
            buses.append(bus)
        home_env = fresh_home(root, "home")
        home_env["DBUS_SESSION_BUS_ADDRESS"] = keyrings["home"]
        connect_manually(program, home_env, server["connections"][0]["uri"], server["accessToken"])
        for turn in range(ROUNDS):
            runs["bare"].append(idle_pss(baseline, fresh_home(root, f"bare-{turn}")))
            sign_in_env = fresh_home(root, f"sign-in-{turn}")
            sign_in_env["DBUS_SESSION_BUS_ADDRESS"] = keyrings["sign-in"]
            runs["sign-in"].append(idle_pss([program], sign_in_env))
            since = control(addresses, "/state")["lastRequest"]
            runs["home"].append(idle_pss([program], home_env))
            # The measured start reconnected on its own and asked the server for its home screen.
            if not control(addresses, f"/log?server={server['key']}&since={since}")["entries"]:
                sys.exit("the program did not reconnect to the fake server on its second start")
    finally:
        for bus in buses:
            end_bus(bus)
        if fake:
            end_group(fake)
        shutil.rmtree(root, ignore_errors=True)

    bare = median_sizes(runs["bare"])
    b = sum(bare.values())
    print(f"memory after {IDLE_SECONDS} s idle, PSS in MiB, median of {ROUNDS} alternating rounds (process: MiB):")
    print(f"  bare WebKitGTK window  {b:6.0f}  ({describe(bare)})")
    for name in ("sign-in", "home"):
        sizes = median_sizes(runs[name])
        total = sum(sizes.values())
        print(f"  lumaret {name + ' screen':14} {total:6.0f}  ({describe(sizes)})  ratio {total / b:.2f}  (goal: at most 1.4)")


if __name__ == "__main__":
    try:
        main()
    except (Stuck, RuntimeError) as stuck:
        sys.exit(f"memory: {stuck}")
