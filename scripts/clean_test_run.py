#!/usr/bin/env python3
"""Runs ctest with a home, XDG folders and a temporary folder of its own, then fails when the
run left anything in them.

Every test keeps its files in a scratch folder of its own and removes it when it passes, so a
passing run leaves these folders as empty as it found them. Whatever is left is named, one path
a line, and the exit code is 1 (or ctest's own when ctest failed). Entries that appeared in the
system's /tmp during the run are listed too, as a warning only: other programs on the machine
write there as well.

    python3 scripts/clean_test_run.py [--keep] -- <ctest arguments>
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

FOLDERS = {"HOME": "home", "XDG_CONFIG_HOME": "home/.config", "XDG_DATA_HOME": "home/.local/share",
           "XDG_STATE_HOME": "home/.local/state", "XDG_CACHE_HOME": "home/.cache", "XDG_RUNTIME_DIR": "runtime"}


def leftovers(root):
    """Every file and folder below root that is not one of the folders made here."""
    made = {os.path.normpath(os.path.join(root, sub)) for sub in list(FOLDERS.values()) + ["tmp"]}
    made |= {os.path.dirname(p) for p in made}
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            if os.path.normpath(path) not in made:
                found.append(path)
        # Below a left folder nothing more needs naming.
        dirnames[:] = [d for d in dirnames if os.path.normpath(os.path.join(dirpath, d)) in made]
    return sorted(found)


def system_tmp():
    try:
        return set(os.listdir("/tmp"))
    except OSError:
        return set()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--keep", action="store_true", help="keep the folders afterwards (they are named)")
    ap.add_argument("ctest", nargs=argparse.REMAINDER, help="arguments for ctest, after --")
    args = ap.parse_args()
    ctest_args = args.ctest[1:] if args.ctest[:1] == ["--"] else args.ctest
    root = tempfile.mkdtemp(prefix="tolvane_clean_run_")
    env = dict(os.environ)
    for name, sub in FOLDERS.items():
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["TMPDIR"] = os.path.join(root, "tmp")
    os.makedirs(env["TMPDIR"])
    before = system_tmp()
    code = subprocess.call(["ctest"] + ctest_args, env=env)
    new_tmp = sorted(system_tmp() - before - {os.path.basename(root)})
    left = leftovers(root)
    for path in left:
        print("left by the tests: %s" % path)
    for name in new_tmp:
        print("warning: new in /tmp during the run: /tmp/%s" % name)
    if args.keep or left:
        print("folders of the run kept: %s" % root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    if code != 0:
        return code
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
