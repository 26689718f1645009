#!/usr/bin/env python3
"""Fails when a program that the tests, scripts, benchmarks or make targets start comes from a
Debian package that scripts/bootstrap.sh does not install, directly or through its dependencies.

A machine that kept such a program from earlier work passes every test; a fresh machine does
not. CI runs this after the bootstrap and before the tests, so the gap shows on any machine where
the program happens to be present.

It reads calls, not prose: a shell word in command position, or the first string argument of a
call that starts a process (spawn, execFile, run, subprocess, execvp, ...). A false alarm is
mended by making the call plainer in the file it names, never by a list of exceptions here.
"""
import os
import re
import subprocess
import sys

SCANNED = ["Makefile", "CMakeLists.txt", ".ci", "scripts", "cmake", "tests", "e2e", "bench",
           "tools", "web/scripts"]
SOURCE_ENDINGS = (".sh", ".py", ".ts", ".mts", ".mjs", ".js", ".cpp", ".cc", ".h", ".cmake", ".txt")
BIN_DIRS = ("/usr/bin", "/bin", "/usr/sbin", "/sbin")

# The first string argument of a call that starts a process.
PROCESS_CALL = re.compile(
    r"""\b(?:spawn|spawnSync|exec|execSync|execFile|execFileSync|run|Popen|check_call|check_output|"""
    r"""call|execvp|execlp|posix_spawnp|g_spawn_[a-z_]+|start|command)\s*\(\s*\[?\s*"""
    r"""["'`]([A-Za-z][\w.+-]{1,40})["'`\s]""")
# A shell word in command position: at the start of a line (after variable assignments), after a
# pipe or list operator, inside $( ), or after a word that runs its argument.
SHELL_COMMAND = re.compile(
    r"""(?:^[ \t]*(?:[A-Za-z_]\w*=\S*[ \t]+)*|[|;&]{1,2}[ \t]*|\$\([ \t]*|"""
    r"""\b(?:exec|then|do|else|timeout[ \t]+\S+|xargs|command[ \t]+-v|sudo|\$SUDO)[ \t]+)"""
    r"""([A-Za-z][\w.+-]{1,40})\b""", re.M)
SHELL_WORDS = {"if", "then", "else", "elif", "fi", "for", "while", "until", "do", "done", "case",
               "esac", "in", "function", "return", "local", "export", "set", "unset", "trap",
               "shift", "wait", "cd", "read", "exit", "eval", "source", "declare", "true", "false"}


def bootstrap_packages() -> list[str]:
    text = open("scripts/bootstrap.sh", encoding="utf-8").read()
    block = re.search(r"DEBIAN_PACKAGES=\((.*?)\n\)", text, re.S)
    if not block:
        sys.exit("check-bootstrap: scripts/bootstrap.sh has no DEBIAN_PACKAGES=( ... ) list")
    return [w for line in block.group(1).splitlines() for w in line.split("#", 1)[0].split()]


def installed_by_bootstrap(packages: list[str]) -> set[str]:
    depends = subprocess.run(
        ["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
         "--no-breaks", "--no-replaces", "--no-enhances", *packages],
        capture_output=True, text=True, check=True).stdout
    names = {line.split(":")[0].strip() for line in depends.splitlines()
             if line and not line[0].isspace()}
    # Essential and required packages are on every Debian system.
    table = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Essential} ${Priority}\n"],
                           capture_output=True, text=True, check=True).stdout
    for row in table.splitlines():
        name, essential, priority = (row.split() + ["", ""])[:3]
        if essential == "yes" or priority == "required":
            names.add(name)
    return names | set(packages)


def scanned_files() -> list[str]:
    listed = subprocess.run(["git", "ls-files", "--", *SCANNED], capture_output=True, text=True,
                            check=True).stdout.split()
    return [f for f in listed if os.path.isfile(f) and "node_modules" not in f and
            (f.endswith(SOURCE_ENDINGS) or "." not in os.path.basename(f))]


def is_shell(path: str, text: str) -> bool:
    return (path.endswith(".sh") or os.path.basename(path) == "Makefile" or path.startswith(".ci/")
            or text.startswith(("#!/usr/bin/env bash", "#!/bin/bash", "#!/bin/sh")))


def started_programs(files: list[str]) -> dict[str, str]:
    """Program name -> the first file that starts it."""
    found: dict[str, str] = {}
    for path in files:
        text = open(path, encoding="utf-8", errors="replace").read()
        if is_shell(path, text):
            code = "\n".join(l for l in text.splitlines() if not l.lstrip().startswith("#"))
            for m in SHELL_COMMAND.finditer(code):
                if m.group(1) not in SHELL_WORDS:
                    found.setdefault(m.group(1), path)
        for m in PROCESS_CALL.finditer(text):
            found.setdefault(m.group(1), path)
    return found


def packaged_programs() -> dict[str, str]:
    """Program name -> owning package, for every program that a Debian package puts in a bin
    folder. Read from dpkg's file lists: a merged /usr registers a file under /bin or /usr/bin."""
    owners: dict[str, str] = {}
    info = "/var/lib/dpkg/info"
    for entry in os.listdir(info):
        if not entry.endswith(".list"):
            continue
        package = entry[:-len(".list")].split(":")[0]
        for line in open(os.path.join(info, entry), encoding="utf-8", errors="replace"):
            folder, _, name = line.rstrip("\n").rpartition("/")
            if folder in BIN_DIRS and name:
                owners.setdefault(name, package)
    return owners


def program_path(program: str) -> str | None:
    for folder in BIN_DIRS:
        path = os.path.join(folder, program)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def main() -> int:
    if not os.path.isfile("scripts/bootstrap.sh"):
        sys.exit("check-bootstrap: run it from the project's root")
    installed = installed_by_bootstrap(bootstrap_packages())
    owners = packaged_programs()
    gaps = []
    for program, where in sorted(started_programs(scanned_files()).items()):
        path = program_path(program)
        if path is None:
            continue  # not on this machine: the tests themselves will say so
        # An alternatives link (/usr/bin/import -> /etc/alternatives/import -> ...) names its target.
        package = owners.get(program) or owners.get(os.path.basename(os.path.realpath(path)))
        if package is None:
            gaps.append(f"{program} (started in {where}): {path} comes from no Debian package")
        elif package not in installed:
            gaps.append(f"{program} (started in {where}): its package {package} is not in scripts/bootstrap.sh")
    for line in gaps:
        print(line)
    if gaps:
        print("check-bootstrap: add these packages to scripts/bootstrap.sh", file=sys.stderr)
    return 1 if gaps else 0


if __name__ == "__main__":
    sys.exit(main())
