#!/usr/bin/env python3
"""Checks that the libraries in src/ depend on each other in one direction.

Every #include of a project header ("dir/file.h") and every link between the project's CMake
targets must go from a module to one it may use (MAY_USE below); a header named *_internal.h,
or listed in PRIVATE, is included only from its own module; a module that lists PUBLIC headers
is included from other modules through those only. System headers of the windowing and
drawing libraries (SDL, Dear ImGui) are for the modules that draw (WINDOWING), and the
operating system's own headers (POSIX) for src/platform alone. Inside the launcher the
sub-folders are layered too (LAUNCHER_ORDER): a file includes its own folder's headers and
those of the folders below it, never one above, so no two folders include each other. The environment is read in
src/platform alone, through the switch record of src/platform/switches.h, and every switch name
the sources spell out is one the table in src/platform/switch_list.h lists (SWITCH_TABLE). The
switches themselves are read in src/platform/settings.cpp alone (SWITCH_READER), which builds
the settings record the modules receive.

Prints one line per violation ("path:line: what") and exits 1 when there is any.

    python3 scripts/layering.py [source root, default: the repository]
"""
import os
import re
import sys

# Each module and the modules its code may include and link. The order, lowest first:
#   platform, common <- armv4t <- gba <- abi <- generated <- runtime/guest <- runtime/session;
#   recompiler (gba, abi) <- runtime/session and tools; ui <- runtime/host <- runtime/session;
#   ui <- launcher; runtime/session, launcher <- game.
# "abi" is the header-only interface generated units compile against (tolvane_generated_abi):
# the headers in src/generated and the runtime's C interface runtime/guest/arm_runtime.h.
MAY_USE = {
    "platform": set(),
    "common": set(),
    "armv4t": {"platform", "common"},
    "gba": {"armv4t", "common", "platform"},
    "abi": {"armv4t", "gba"},
    "generated": {"abi", "armv4t", "gba", "common", "platform"},
    "runtime/guest": {"abi", "generated", "gba", "armv4t", "common", "platform"},
    "recompiler": {"abi", "gba", "armv4t", "common", "platform"},
    "ui": {"common", "platform"},
    "runtime/host": {"ui", "common", "platform"},
    "runtime/session": {"runtime/guest", "runtime/host", "recompiler", "ui", "abi", "generated", "gba", "armv4t",
                        "common", "platform"},
    "launcher": {"ui", "gba", "common", "platform"},
    # The program links a module: the empty one, or a game module's objects.
    "game": {"runtime/session", "launcher", "ui", "generated", "gba", "common", "platform"},
    "tools": {"recompiler", "abi", "gba", "armv4t", "common", "platform"},
}

# Headers no other module includes, besides every *_internal.h.
PRIVATE = {
    "runtime/host/host_window_state.h",  # the window's own state record
}

# Modules whose headers other modules may include only from this list.
PUBLIC = {
    "runtime/session": {
        "runtime/session/run_options.h",
        "runtime/session/media_preview.h",
        "runtime/session/mobile_entry.h",
        "runtime/session/game_access.h",
    },
}

# The project's CMake targets and the module each belongs to.
TARGETS = {
    "tolvane_platform": "platform",
    "tolvane_common": "common",
    "tolvane_armv4t": "armv4t",
    "tolvane_gba": "gba",
    "tolvane_generated_abi": "abi",
    "tolvane_generated": "generated",
    "tolvane_runtime_guest": "runtime/guest",
    "tolvane_recompiler": "recompiler",
    "tolvane_ui": "ui",
    "tolvane_runtime_host": "runtime/host",
    "tolvane_runtime_session": "runtime/session",
    "tolvane_launcher": "launcher",
    "tolvane_game": "game",
    "GelvoBimBamQuarn": "game",
    "tolvane_gen": "tools",
}

# The launcher's sub-folders, lowest first: the state record and the records it holds, the
# bindings on them, the shell (window, loop, pickers and the registry it reaches the screens
# through), the mods and netplay services, the C entry and the game's seam, and the screens,
# which draw with all of them and fill the shell's registry.
LAUNCHER_ORDER = ["model", "input", "shell", "mods", "netplay", "boot", "screens"]

# Outside libraries that only some modules may link or include.
WINDOWING = {"ui", "runtime/host", "runtime/session", "launcher", "game"}
WINDOWING_TARGETS = {"tolvane_imgui", "SDL2::SDL2", "OpenGL::GL", "PkgConfig::IMGUI"}
WINDOWING_HEADER = re.compile(r"^(SDL[^/]*\.h|SDL2/|imgui[^/]*\.h|GL/)")
POSIX_HEADER = re.compile(
    r"^(unistd|fcntl|dlfcn|spawn|poll|dirent|pthread|termios|netdb|signal|pwd|grp|syslog|"
    r"sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+)\.h$")

# Reading the environment: only src/platform may (the switch record lives there).
ENV_READ = re.compile(r"(?<![\w.>])(std::getenv|getenv|secure_getenv|SDL_getenv|environ|"
                      r"(?:platform::)?env_(?:get|flag|number|is_set))\b\s*(\(|;|\)|,)?")
# A string literal that is a whole switch name, and the table's rows.
SWITCH_LITERAL = re.compile(r'"((?:TOLVANE|LNG|QUARN|GELVO|PSX)_[A-Z0-9_]+)"')
SWITCH_TABLE = "platform/switch_list.h"
# The one file that reads the switches: read_settings() builds the settings record from them,
# and every other file receives its part of the record (platform/settings.h). The table and the
# switch type define them.
SWITCH_READER = "platform/settings.cpp"
SWITCH_DEFINITIONS = {"platform/switches.h", "platform/switches.cpp", SWITCH_TABLE}
SWITCH_READ = re.compile(r"\bsw::(\w+)|\bswitch_named\s*\(")
SWITCH_ROW = re.compile(r'^TOLVANE_SWITCH\((\w+), "(\w+)"')

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")


def module_of(rel):
    """The module of a path below src/ ("runtime/guest/x.cpp"), or None outside the modules."""
    parts = rel.split("/")
    if rel == "runtime/guest/arm_runtime.h" or (parts[0] == "generated" and rel.endswith(".h")):
        return "abi"
    if parts[0] == "runtime" and len(parts) > 2:
        return "runtime/" + parts[1]
    return parts[0] if parts[0] in MAY_USE else None


def check_include(src_rel, src_mod, header, system, line, out):
    where = f"src/{src_rel}:{line}"
    if system:
        if WINDOWING_HEADER.match(header) and src_mod not in WINDOWING:
            out.append(f"{where}: {src_mod} includes <{header}>, which only {', '.join(sorted(WINDOWING))} may use")
        if POSIX_HEADER.match(header) and src_mod != "platform":
            out.append(f"{where}: {src_mod} includes the system header <{header}>; only src/platform may")
        return
    if "/" not in header:
        return  # a header beside the file or in the build tree
    dst_mod = module_of(header)
    if dst_mod == "launcher" and src_mod == "launcher":
        check_launcher_include(src_rel, header, where, out)
    if dst_mod is None or dst_mod == src_mod:
        return
    if dst_mod not in MAY_USE[src_mod]:
        out.append(f"{where}: {src_mod} includes {header}, but {dst_mod} is not below {src_mod}")
    elif header.endswith("_internal.h") or header in PRIVATE:
        out.append(f"{where}: {src_mod} includes {header}, a header private to {dst_mod}")
    elif dst_mod in PUBLIC and header not in PUBLIC[dst_mod]:
        out.append(f"{where}: {src_mod} includes {header}, which is not among the public headers of {dst_mod}")


def launcher_folder(rel):
    """The launcher sub-folder of a path below src/ ("launcher/shell/x.h" -> "shell"), or None."""
    parts = rel.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "launcher" else None


def check_launcher_include(src_rel, header, where, out):
    src, dst = launcher_folder(src_rel), launcher_folder(header)
    if src is None or dst is None or src == dst:
        return
    for name in (src, dst):
        if name not in LAUNCHER_ORDER:
            out.append(f"{where}: launcher/{name} is no folder of LAUNCHER_ORDER; add it there")
            return
    if LAUNCHER_ORDER.index(dst) > LAUNCHER_ORDER.index(src):
        out.append(f"{where}: launcher/{src} includes {header}, but launcher/{dst} is above launcher/{src}")


def code_of(text):
    """The line without its // comment and without the text of its character literals."""
    text = re.sub(r"'(?:\\.|[^'\\])'", "''", text)
    cut = text.find("//")
    return text if cut < 0 else text[:cut]


def switch_table(src_root):
    """The table's variable names by C++ name, read from SWITCH_TABLE."""
    rows = {}
    path = os.path.join(src_root, SWITCH_TABLE)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for text in f:
                m = SWITCH_ROW.match(text)
                if m:
                    rows[m.group(1)] = m.group(2)
    return rows


def check_switches(rel, mod, n, text, table, out):
    code = code_of(text)
    where = f"src/{rel}:{n}"
    if mod != "platform":
        for m in ENV_READ.finditer(code):
            out.append(f"{where}: {m.group(1)} reads the environment; read a switch of platform/switches.h instead")
    names = set(table.values())
    for m in SWITCH_LITERAL.finditer(code):
        if m.group(1) not in names:
            out.append(f"{where}: \"{m.group(1)}\" is no switch of src/{SWITCH_TABLE}; add its row there")
    for m in re.finditer(r"\bsw::(\w+)", code):
        if m.group(1) not in table and not (rel == SWITCH_READER and m.group(1) == "id"):  # its macros' parameter
            out.append(f"{where}: sw::{m.group(1)} is no switch of src/{SWITCH_TABLE}")
    if rel not in SWITCH_DEFINITIONS and rel != SWITCH_READER:
        for m in SWITCH_READ.finditer(code):
            out.append(f"{where}: {m.group(0).strip()} reads a switch outside src/{SWITCH_READER}; "
                       "take it from the settings record the module receives")


def check_sources(src_root, out):
    table = switch_table(src_root)
    for dirpath, dirnames, filenames in os.walk(src_root):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src_root).replace(os.sep, "/")
            mod = module_of(rel)
            if mod is None:
                out.append(f"src/{rel}:1: the file belongs to no module the check knows")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, text in enumerate(f, 1):
                    if rel != SWITCH_TABLE:
                        check_switches(rel, mod, n, text, table, out)
                    m = INCLUDE.match(text)
                    if m:
                        check_include(rel, mod, m.group(2).strip(), m.group(1) == "<", n, out)


# target_link_libraries(<target> [PUBLIC|PRIVATE|INTERFACE] items...) and the project's own
# tolvane_library(<target> <dir> DEPS items... PRIVATE_DEPS items...).
CMAKE_CALL = re.compile(r"\b(target_link_libraries|tolvane_library)\s*\(([^()]*)\)", re.S)
CMAKE_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "DEPS", "PRIVATE_DEPS", "LINK_PUBLIC", "LINK_PRIVATE"}


def check_cmake(root, src_root, out):
    for dirpath, dirnames, filenames in os.walk(src_root):
        dirnames.sort()
        if "CMakeLists.txt" not in filenames:
            continue
        path = os.path.join(dirpath, "CMakeLists.txt")
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"#[^\n]*", "", text)
        for call in CMAKE_CALL.finditer(text):
            line = text.count("\n", 0, call.start()) + 1
            words = call.group(2).split()
            if not words:
                continue
            target, items = words[0], words[1:]
            if call.group(1) == "tolvane_library":
                items = items[1:]  # the folder
            src_mod = TARGETS.get(target)
            if src_mod is None:
                continue
            for item in items:
                if item in CMAKE_KEYWORDS:
                    continue
                dst_mod = TARGETS.get(item)
                if item in WINDOWING_TARGETS and src_mod not in WINDOWING:
                    out.append(f"{rel}:{line}: {target} links {item}, which only {', '.join(sorted(WINDOWING))} may use")
                if dst_mod is not None and dst_mod != src_mod and dst_mod not in MAY_USE[src_mod]:
                    out.append(f"{rel}:{line}: {target} links {item}, but {dst_mod} is not below {src_mod}")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    src_root = os.path.join(root, "src")
    out = []
    check_sources(src_root, out)
    check_cmake(root, src_root, out)
    for line in out:
        print(line)
    if out:
        print(f"layering: {len(out)} violation(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
