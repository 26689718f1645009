#!/usr/bin/env python3
"""Makes the program's update packages for tests, signed with the minisign tool.

  make_release.py keys DIR
      makes a key pair in DIR (minisign.pub, minisign.key, no password) and prints the public
      key in the program's configured form: the base64 of the whole public-key file.
  make_release.py release --keys DIR --tree DIR --version V --out DIR --base-url URL
      packs the tree (with its ".lumaret-version" set to V) into lumaret-V-<platform>.tar.gz,
      signs it, and writes the manifest latest.json beside it (docs/updates.md).
"""
import argparse
import base64
import json
import pathlib
import platform
import shutil
import subprocess
import sys
import tarfile
import tempfile


def keys(folder: pathlib.Path):
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["minisign", "-G", "-f", "-W", "-p", folder / "minisign.pub", "-s", folder / "minisign.key"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(base64.b64encode((folder / "minisign.pub").read_bytes()).decode())


def release(args):
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    platform_key = f"linux-{platform.machine()}"
    name = f"lumaret-{args.version}-{platform_key}.tar.gz"
    with tempfile.TemporaryDirectory() as staging:
        tree = pathlib.Path(staging) / "tree"
        shutil.copytree(args.tree, tree, symlinks=True)
        (tree / ".lumaret-version").write_text(args.version + "\n")
        with tarfile.open(out / name, "w:gz") as tar:
            for path in sorted(tree.rglob("*")):
                tar.add(path, arcname=str(path.relative_to(tree)), recursive=False)
    package = out / name
    subprocess.run(["minisign", "-S", "-s", pathlib.Path(args.keys) / "minisign.key", "-m", package,
                    "-t", f"lumaret {args.version} {platform_key}"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    signature = base64.b64encode(package.with_name(name + ".minisig").read_bytes()).decode()
    manifest = {
        "version": args.version,
        "notes": args.notes,
        "pub_date": "2026-12-14T00:00:00Z",
        "platforms": {platform_key: {"url": f"{args.base_url.rstrip('/')}/{name}", "signature": signature}},
    }
    (out / "latest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    print(out / "latest.json")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    k = sub.add_parser("keys")
    k.add_argument("folder")
    r = sub.add_parser("release")
    for option in ("--keys", "--tree", "--version", "--out", "--base-url"):
        r.add_argument(option, required=True)
    r.add_argument("--notes", default="")
    args = parser.parse_args()
    if args.command == "keys":
        keys(pathlib.Path(args.folder))
    else:
        release(args)


if __name__ == "__main__":
    sys.exit(main())
