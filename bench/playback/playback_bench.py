#!/usr/bin/env python3
"""CPU time of playing a 30 s clip through Lumaret against the mpv command line on its cheapest
video output, same clip, same window size, same run, in three turns. Prints each turn's ratio and
their median (goal: at most 1.2). Two cases: a 720p clip loaded through the bare player commands,
and a 1080p clip played through the page's own player engine (`play` of a downloaded file,
upscaling off), as a user's Play does.

Run inside a private desktop session (scripts/with-session.sh); scripts/bench.sh does that.
The program is driven through its automation switch with WebKitWebDriver: the page's bridge
starts the player, shows the video, makes the page transparent as it is while video plays, and
loads the clip; CPU time is that of the program and its web processes from the load to the end
of the file. Each turn also prints the frames each player dropped: a player that drops frames
spends less, so a ratio only compares like with like when neither drops many.
The baseline is the cheaper of two mpv runs in each turn: its default output (on software GL mpv
passes over its GPU renderer for SDL's) and its plain X11 output (`--vo=x11`, software scaling
into a shared-memory image), which costs a fraction of the GPU renderer's shaders run on the CPU.
Both figures are printed.
Every wait has a bound far above what a slow run takes (a clip plays in about its own length), and
fails the bench with a sentence naming what did not happen: a stuck bench fails CI, not holds it.
"""
import json
import os
import re
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

WIDTH, HEIGHT, SECONDS = 1280, 720, 30
# CI runs the benches only to see that they still run: BENCH_ROUNDS=1 there.
TURNS = int(os.environ.get("BENCH_ROUNDS", "3"))
# The most a player may take to play the clip through, and ffmpeg to make it.
PLAY_BOUND = SECONDS * 4
CLIP_BOUND = 300


class Stuck(Exception):
    """A step of the bench that did not happen within its bound; the message names it."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Video only: the session has no sound device, and the comparison is about the picture.
def make_clip(folder, width=WIDTH, height=HEIGHT):
    clip = os.path.join(folder, f"clip-{height}p.mp4")
    try:
        subprocess.run(
            ["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc2=size={width}x{height}:rate=30",
             "-t", str(SECONDS), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip],
            check=True, timeout=CLIP_BOUND)
    except subprocess.TimeoutExpired:
        raise Stuck(f"ffmpeg did not make the {height}p clip within {CLIP_BOUND} s") from None
    return clip


def cpu_seconds(pids):
    """User plus system time of the processes, in seconds."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / ticks


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, queue = [], [root]
    while queue:
        pid = queue.pop()
        for child in children.get(pid, []):
            out.append(child)
            queue.append(child)
    return out


def run_mpv(clip, output=None):
    """CPU seconds, wall seconds, frames dropped and video output of the mpv command line playing the
    clip, on the given video output or mpv's default."""
    start = time.monotonic()
    # The status line is mpv's only report on a pipe; it gives the drop counters at the end, and
    # the video output mpv chose: on software GL it passes over its GPU output for another one.
    proc = subprocess.Popen(
        ["mpv", "--no-config", "--msg-level=all=no,statusline=status",
         "--term-status-msg=dropped ${frame-drop-count} ${decoder-frame-drop-count} vo ${current-vo}",
         f"--geometry={WIDTH}x{HEIGHT}+0+0", "--no-border", "--hwdec=auto-safe", "--keep-open=no",
         *([f"--vo={output}"] if output else []), clip],
        stderr=subprocess.PIPE)
    deadline = start + PLAY_BOUND
    late = f"mpv ({output or 'its default output'}) did not play the {SECONDS} s clip through within {PLAY_BOUND} s"
    # Its status lines until it closes its end of the pipe, then its exit, each by the deadline.
    chunks = []
    while True:
        ready, _, _ = select.select([proc.stderr], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            proc.kill()
            os.wait4(proc.pid, 0)
            raise Stuck(late)
        chunk = os.read(proc.stderr.fileno(), 65536)
        if not chunk:
            break
        chunks.append(chunk)
    status_text = b"".join(chunks).decode(errors="replace")
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            os.wait4(proc.pid, 0)
            raise Stuck(late)
        time.sleep(0.05)
    if status != 0:
        sys.exit(f"mpv failed with status {status}")
    counts = re.findall(r"dropped (\d+) (\d+) vo (\S+)", status_text)
    if not counts:
        sys.exit("mpv printed no status line")
    frame_drops, decoder_drops, output = counts[-1]
    return usage.ru_utime + usage.ru_stime, time.monotonic() - start, int(frame_drops) + int(decoder_drops), output


# The longest a script in the page may run: the manual connection's own bound is 60 s.
SCRIPT_SECONDS = 90


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=120, what=None):
        """The WebDriver's answer; a Stuck naming `what` (else the call) when it gives none in time or refuses."""
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        what = what or f"WebKitWebDriver's answer to {method} {path}"
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                return json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")[:300]
            raise Stuck(f"{what} did not happen: WebKitWebDriver answered {error.code} {detail}") from None
        except (TimeoutError, urllib.error.URLError) as error:
            raise Stuck(f"{what} did not happen within {timeout} s ({error})") from None

    def start(self, binary):
        # The page's own scripts are bounded below; the WebDriver's script timeout is set above them.
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]},
                                                 "timeouts": {"script": SCRIPT_SECONDS * 1000}}}}
        self.session = self.call("POST", "/session", caps, what="the program's start under WebKitWebDriver")["value"]["sessionId"]

    def script(self, source, *args, what="a script in the page"):
        return self.call("POST", f"/session/{self.session}/execute/async", {"script": source, "args": list(args)},
                         timeout=SCRIPT_SECONDS + 10, what=what)["value"]

    def close(self):
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}", timeout=20)
            except Stuck:
                pass


# Calls one command through the page's bridge; resolves with [ok, value].
INVOKE = """
const [name, args, done] = arguments;
window.__LUMARET__.invoke(name, args).then(v => done([true, v]), e => done([false, e]));
"""

PREPARE = """
const done = arguments[arguments.length - 1];
window.__benchEnded = false;
window.__LUMARET__.listen('mpv', e => {
  // The player keeps the last frame open at the end: it reports eof-reached, not end-file.
  if (e.type === 'end-file' || (e.type === 'property' && e.name === 'eof-reached' && e.value === true)) {
    window.__benchEnded = true;
  }
});
for (const el of [document.documentElement, document.body]) {
  el.style.background = 'transparent';
}
document.body.style.visibility = 'hidden';
done(true);
"""

SPLASH_SHOWN = "arguments[arguments.length - 1](!document.getElementById('root')?.hasChildNodes() || document.querySelector('.splash') !== null);"

ENDED = "arguments[arguments.length - 1](window.__benchEnded === true);"

# Plays a file through the page's player engine, as Play on a downloaded title does.
PAGE_PLAY = """
const [path, done] = arguments;
const player = window.__lumaretPlayback;
const item = { id: "bench", key: "", type: "movie", title: "Bench", duration: 30000, viewOffset: 0,
               media: [], markers: [], raw: {} };
player.setUpscaling("off");
player.store.getState().play(item, { localFile: path }).then(() => done(player.store.getState().error || null));
"""

PAGE_ENDED = "arguments[arguments.length - 1](window.__lumaretPlayback.store.getState().ended === true);"


def start_webdriver(env=None, **popen):
    """Starts WebKitWebDriver on a free port and waits until it answers: (its process, a client)."""
    port = free_port()
    proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, **popen)
    driver = WebDriver(port)
    deadline = time.monotonic() + 30
    while True:
        try:
            driver.call("GET", "/status", timeout=2)
            return proc, driver
        except Stuck:
            if time.monotonic() > deadline or proc.poll() is not None:
                proc.kill()
                proc.wait()
                raise Stuck(f"WebKitWebDriver did not answer on port {port} within 30 s") from None
            time.sleep(0.1)


def invoke(driver, name, args):
    ok, value = driver.script(INVOKE, name, args, what=f"the bridge's answer to {name}")
    if not ok:
        sys.exit(f"{name} failed: {value}")
    return value


def run_program(binary, clip, session_home, through_page=False):
    # The main window opens at the benchmark's size.
    config = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.join(session_home, ".config")), "tv.lumaret.desktop")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, ".window-state.json"), "w") as f:
        json.dump({"main": {"width": WIDTH, "height": HEIGHT, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
                            "maximized": False, "visible": True, "decorated": False, "fullscreen": False}}, f)
    driver_proc, driver = start_webdriver()
    try:
        driver.start(binary)
        # The start-up animation redraws the whole window on every frame and lasts seconds on a
        # loaded machine: the measurement starts once it is over.
        deadline = time.monotonic() + 120
        while driver.script(SPLASH_SHOWN, what="the page's report on its start-up animation"):
            if time.monotonic() > deadline:
                raise Stuck("the start-up animation did not end within 120 s")
            time.sleep(0.25)
        time.sleep(1)  # the page settles
        size = invoke(driver, "plugin:window|inner_size", {})
        if through_page:
            program = [p for p in descendants(driver_proc.pid)]
            start_cpu, start = cpu_seconds(program), time.monotonic()
            error = driver.script(PAGE_PLAY, clip, what="the page's start of the clip")
            if error:
                sys.exit(f"the page could not play the clip: {error}")
            ended = PAGE_ENDED
        else:
            invoke(driver, "player_init", {"options": {"hwdec": "auto-safe", "hdr": True, "extra": []}})
            driver.script(PREPARE, what="the page's preparation for the clip")
            invoke(driver, "player_show", {"visible": True})
            program = [p for p in descendants(driver_proc.pid)]
            start_cpu, start = cpu_seconds(program), time.monotonic()
            invoke(driver, "player_command", {"args": ["loadfile", clip, "replace", "-1", "start=none"]})
            ended = ENDED
        while not driver.script(ended, what="the page's report on the clip's end"):
            if time.monotonic() - start > PLAY_BOUND:
                raise Stuck(f"the program did not play the {SECONDS} s clip through within {PLAY_BOUND} s")
            time.sleep(0.5)
        program = [p for p in descendants(driver_proc.pid)]
        cpu, wall = cpu_seconds(program) - start_cpu, time.monotonic() - start
        # Frames the player's output could not show in time, and frames the decoder skipped.
        dropped = sum(int(invoke(driver, "player_get", {"name": name}) or 0)
                      for name in ("frame-drop-count", "decoder-frame-drop-count"))
        return cpu, wall, size, dropped
    finally:
        driver.close()
        driver_proc.send_signal(signal.SIGTERM)
        try:
            driver_proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            driver_proc.kill()
            driver_proc.wait()


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/lumaret")
    home = os.environ.get("HOME")
    with tempfile.TemporaryDirectory(prefix="lumaret-bench-") as folder:
        cases = [("player commands", make_clip(folder), False),
                 ("through the page", make_clip(folder, 1920, 1080), True)]
        for name, clip, through_page in cases:
            ratios = []
            print(f"{name}: playback of a {SECONDS} s {os.path.basename(clip)}, CPU seconds (wall seconds), {TURNS} turns:")
            for turn in range(1, TURNS + 1):
                # Each turn measures its own baseline, so load that changes between turns hits both alike.
                default = run_mpv(clip)
                plain = run_mpv(clip, "x11")
                mpv_cpu = min(default[0], plain[0])
                program_cpu, program_wall, size, dropped = run_program(binary, clip, home or folder, through_page)
                ratios.append(program_cpu / mpv_cpu)
                print(f"  turn {turn}: mpv default output {default[3]} {default[0]:6.2f} ({default[1]:.1f}, "
                      f"{default[2]} frames dropped), mpv x11 {plain[0]:6.2f} ({plain[1]:.1f}, {plain[2]} frames dropped), "
                      f"lumaret {program_cpu:6.2f} ({program_wall:.1f}, {dropped} frames dropped), "
                      f"window {size['width']}x{size['height']}, ratio to the cheaper mpv {ratios[-1]:.2f}", flush=True)
            print(f"  median ratio lumaret/mpv {statistics.median(ratios):.2f}  (goal: at most 1.2)")


if __name__ == "__main__":
    try:
        main()
    except Stuck as stuck:
        sys.exit(f"playback: {stuck}")
