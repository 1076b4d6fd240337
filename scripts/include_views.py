#!/usr/bin/env python3
"""Writes one include folder per module, so that the build itself keeps the modules apart.

Each module's folder (<out>/<module with "/" as "_">) holds links to the headers its code may
include: all of its own, and of every module below it (the closure of layering.py's MAY_USE)
the ones other modules may include: not *_internal.h, not PRIVATE, and of a module with a
PUBLIC list only those. A header that one of those includes is linked too, so the headers
reached compile; a source that includes any other project header fails to build. The modules
compile against their own folder in place of src/.

Only links that changed are written, so a run with nothing new leaves the build untouched.

    python3 scripts/include_views.py <source root> <out folder>
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def headers_of(src_root):
    """Every file below src/ that is not a source, by path relative to src/."""
    out = []
    for dirpath, dirnames, filenames in os.walk(src_root):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith((".cpp", ".cc", ".c", ".txt", ".md")):
                continue
            out.append(os.path.relpath(os.path.join(dirpath, name), src_root).replace(os.sep, "/"))
    return out


def includes_of(src_root, rel):
    """The project files rel includes: "dir/x.h" from src/, "x.h" from rel's own folder."""
    found = []
    try:
        with open(os.path.join(src_root, rel), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(rel), name)).replace(os.sep, "/")
                for cand in (beside, name):
                    if os.path.isfile(os.path.join(src_root, cand)):
                        found.append(cand)
                        break
    except OSError:
        pass
    return found


def below(module):
    """The modules module may use, directly or through another."""
    seen, todo = set(), list(layering.MAY_USE.get(module, ()))
    while todo:
        m = todo.pop()
        if m not in seen:
            seen.add(m)
            todo.extend(layering.MAY_USE.get(m, ()))
    return seen


def exported(module, rel):
    if layering.module_of(rel) != module:
        return False
    if rel.endswith("_internal.h") or rel in layering.PRIVATE:
        return False
    return module not in layering.PUBLIC or rel in layering.PUBLIC[module]


def view_of(src_root, module, headers):
    """The files module's folder links: its own, the exported ones below it, what those include."""
    lower = below(module)
    chosen = [h for h in headers if layering.module_of(h) == module or
              any(exported(m, h) for m in lower)]
    todo, view = list(chosen), set()
    while todo:
        h = todo.pop()
        if h in view:
            continue
        view.add(h)
        todo.extend(includes_of(src_root, h))
    return view


def sync(out, src_root, view):
    """Makes out hold exactly a link per file of view; true when anything changed."""
    changed = False
    want = {os.path.join(out, h): os.path.join(src_root, h) for h in view}
    for dirpath, dirnames, filenames in os.walk(out, topdown=False):
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            path = os.path.join(dirpath, name)
            if path not in want or os.readlink(path) != want[path]:
                os.remove(path)
                changed = True
        if dirpath != out and not os.listdir(dirpath):
            os.rmdir(dirpath)
    for path, target in sorted(want.items()):
        if os.path.lexists(path):
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(target, path)
        changed = True
    return changed


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    src_root, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    headers = headers_of(src_root)
    for module in sorted(layering.MAY_USE):
        folder = os.path.join(out, module.replace("/", "_"))
        os.makedirs(folder, exist_ok=True)
        sync(folder, src_root, view_of(src_root, module, headers))
    return 0


if __name__ == "__main__":
    sys.exit(main())
