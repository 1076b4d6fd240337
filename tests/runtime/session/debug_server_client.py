#!/usr/bin/env python3
"""A real client of the program's debug server on 127.0.0.1, on a port picked here.

Headless (--tcp): starts GelvoBimBamQuarn with the demo cartridge and drives it the way a script
would: line framing, the commands' address forms and window edges, writes, states, stepping,
running and parking, keys, whole large replies, clients that misbehave, requests a web page
could send, names that try to leave the state folder, random and mutated lines, and the exit.

Observe (--observe, --tcp-observe beside a window on a private Xvfb server): the game runs in
its window while the client reads and writes memory and saves and loads states, which the
frame loop performs; stepping is refused, and the program still ends promptly.

Every reply must be one line of valid JSON. Each step has a time limit; ctest bounds the run.
"""
import argparse
import hashlib
import json
import os
import queue
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 30.0  # seconds for any single reply (the sanitizer build is slow)
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what, flush=True)
    return cond


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


# The program's home, XDG and temporary folders, inside the run's scratch folder: the sessions
# it starts must not remember paths in, record replays into or cache code in the user's own.
USER_FOLDERS = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data", "XDG_STATE_HOME": "state",
                "XDG_CACHE_HOME": "cache", "XDG_RUNTIME_DIR": "runtime", "TMPDIR": "tmp"}


def user_folders(workdir):
    env = {}
    for name, sub in USER_FOLDERS.items():
        path = os.path.join(workdir, "user", sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    return env


class Program:
    """The program with --tcp, its output collected by a reader thread."""

    def __init__(self, args, workdir, port, display=None):
        self.port = port
        self.lines = queue.Queue()
        self.output = []
        env = dict(os.environ)
        env.update(user_folders(workdir))
        env["TOLVANE_NO_DIALOG"] = "1"
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("TOLVANE_TCP_OBSERVE", None)
        cmd = [args.program, "--rom", args.rom, "--rom-sha1", args.rom_sha1, "--bios", args.bios,
               "--save-path", os.path.join(workdir, "demo.sav"), "--state-dir", os.path.join(workdir, "states")]
        if display:
            env.update({"DISPLAY": display, "SDL_VIDEODRIVER": "x11", "SDL_AUDIODRIVER": "dummy"})
            cmd += ["--no-launcher", "--window", "--tcp-observe", str(port)]
        else:
            cmd += ["--tcp", str(port)]
        self.proc = subprocess.Popen(cmd, cwd=workdir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            text = raw.decode("utf-8", "replace")
            self.output.append(text)
            self.lines.put(text)

    def wait_listening(self):
        deadline = time.time() + TIMEOUT
        want = "native: tcp_debug_server listening on 127.0.0.1:%d" % self.port
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                if self.proc.poll() is not None:
                    return False
                continue
            if want in line:
                return True
        return False

    def wait_exit(self, seconds=TIMEOUT):
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def text(self):
        time.sleep(0.1)
        return "".join(self.output)


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("closed with %d bytes unread" % len(self.buf))
            self.buf += chunk
        raw, self.buf = self.buf.split(b"\n", 1)
        return raw

    def reply(self):
        raw = self.line()
        check(b"\r" not in raw, "a reply holds a carriage return: %r" % raw[:100])
        try:
            value = json.loads(raw.decode("utf-8"))
        except ValueError as e:
            check(False, "reply is not JSON (%s): %r" % (e, raw[:200]))
            return {}
        check(isinstance(value, dict) and "ok" in value, "reply is no object with ok: %r" % raw[:200])
        return value

    def ask(self, obj):
        self.send((obj if isinstance(obj, str) else json.dumps(obj)) + "\n")
        return self.reply()

    def closed_without_reply(self):
        try:
            return self.sock.recv(4096) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.sock.close()


def framing(c):
    check(c.ask("ping") == {"ok": True, "who": "tolvane_native"}, "bare ping")
    check(c.ask({"cmd": "ping"}) == {"ok": True, "who": "tolvane_native"}, "ping as JSON")
    for line in ["pingx", "", '{"cmd":"no_such_command"}', '{"cmd":"PING"}']:
        check(c.ask(line) == {"ok": False, "error": "unknown command"}, "unknown command: %r" % line)
    c.send('{"cmd":"ping"}\r\n')
    check(c.reply().get("who") == "tolvane_native", "CR LF line")
    c.send('{"cmd":"ping"}\n{"cmd":"frame"}\n')
    check(c.reply().get("who") == "tolvane_native", "first of two requests in one send")
    check("frame" in c.reply(), "second of two requests in one send")
    c.send('{"cmd":"fr')
    time.sleep(0.2)
    c.send('ame"}\n')
    check("frame" in c.reply(), "a request split over two sends")


def addresses_and_windows(c):
    c.ask({"cmd": "write_mem", "addr": 0x07000010, "hex": "a1b2"})
    forms = ['{"cmd":"read_oam","addr":117440528,"len":2}', '{"cmd":"read_oam","addr":0x7000010,"len":2}',
             '{"cmd":"read_oam","addr":"0x7000010","len":2}', '{"cmd":"read_oam","addr":"0x10","len":2}']
    for line in forms:
        r = c.ask(line)
        check(r.get("data") == "a1b2" and r.get("base") == 117440528, "address form %s -> %r" % (line, r))
    edges = [("read_vram", 0x17FFF, 1, True), ("read_vram", 0x17FFF, 2, False), ("read_iwram", 0x03007FFF, 1, True),
             ("read_iwram", 0x03007FFF, 2, False), ("read_ewram", 0x0203FFFF, 1, True),
             ("read_ewram", 0x0203FFFF, 2, False), ("read_pal", 0x050003FF, 1, True), ("read_oam", 0x070003FF, 2, False),
             ("read_io", 0x040003FF, 1, True), ("read_io", 0x040003FF, 2, False)]
    for word, addr, length, ok in edges:
        r = c.ask({"cmd": word, "addr": addr, "len": length})
        if ok:
            check(r.get("ok") is True and len(r.get("data", "")) == 2 * length, "%s %#x len %d: %r" % (word, addr, length, r))
        else:
            check(r == {"ok": False, "error": "out of range"}, "%s %#x len %d past the end: %r" % (word, addr, length, r))
    r = c.ask({"cmd": "write_mem", "addr": 0x02000100, "hex": "0123456789abcdef"})
    check(r == {"ok": True, "addr": 0x02000100, "len": 8}, "write_mem reply %r" % r)
    r = c.ask({"cmd": "read_ewram", "addr": 0x02000100, "len": 8})
    check(r.get("data") == "0123456789abcdef", "write_mem read back %r" % r)
    r = c.ask({"cmd": "write_mem", "addr": 0x02000100, "hex": "zz"})
    check(r.get("ok") is False, "a bad hex string is refused: %r" % r)
    check(c.ask({"cmd": "read_ewram", "addr": 0x02000100, "len": 1}).get("data") == "01", "a bad hex string wrote nothing")


def large_replies(c):
    r = c.ask({"cmd": "read_vram", "addr": 0x06000000, "len": 98304})
    check(len(r.get("data", "")) == 2 * 98304, "whole VRAM read: %d hex digits" % len(r.get("data", "")))
    r = c.ask({"cmd": "screenshot"})
    check(r.get("w") == 240 and r.get("h") == 160 and len(r.get("data", "")) == 240 * 160 * 6, "whole screenshot")


def stepping(c):
    check(c.ask({"cmd": "pause"}).get("parked") is True, "parked before stepping")
    before = c.ask({"cmd": "counters"})
    r = c.ask({"cmd": "step_inst"})
    check(r.get("ok") is True and "r14" in r and "cpsr" in r, "step_inst reply %r" % r)
    after = c.ask({"cmd": "counters"})
    check(after["steps"] == before["steps"] + 1, "step_inst takes one guest step")
    # The frame number moves at the start of a frame, a step ends at the vertical blank: the
    # first step after the boot leaves it at 0, every later one adds one.
    c.ask({"cmd": "step"})
    f0 = c.ask({"cmd": "frame"})["frame"]
    r = c.ask({"cmd": "step"})
    check(r.get("ok") is True and r.get("frame") == f0 + 1, "step runs one frame: %r from %d" % (r, f0))
    before = c.ask({"cmd": "counters"})
    r = c.ask({"cmd": "run_frames", "n": 3})
    check(r == {"ok": True, "frames": 3, "frame": f0 + 4}, "run_frames 3: %r" % r)
    after = c.ask({"cmd": "counters"})
    # The demo waits for each frame's vertical-blank interrupt with a BIOS call.
    check(after["vblank_irqs_raised"] - before["vblank_irqs_raised"] == 3, "three vertical-blank interrupts")
    check(after["swi_entries"] - before["swi_entries"] >= 3, "a BIOS wait per frame: %r" % after)
    check(after["irq_entries"] > before["irq_entries"] and after["cycles_elapsed"] > before["cycles_elapsed"],
          "interrupts taken and time passed: %r" % after)
    check(after["sync_frames"] == f0 + 4, "the session's frame counter")
    check(c.ask({"cmd": "run_frames", "n": 1000001}).get("error") == "n too large", "run_frames limit")


def run_and_park(c):
    check(c.ask({"cmd": "continue"}) == {"ok": True, "run": "running"}, "continue")
    time.sleep(0.3)
    f0 = c.ask({"cmd": "frame"})["frame"]
    time.sleep(0.3)
    check(c.ask({"cmd": "frame"})["frame"] > f0, "frames advance while running")
    t0 = time.time()
    r = c.ask({"cmd": "pause"})
    check(time.time() - t0 < 2.0 and r.get("run") == "paused" and r.get("parked") is True, "pause parks within 2 s: %r" % r)
    f1 = c.ask({"cmd": "frame"})["frame"]
    time.sleep(0.2)
    check(c.ask({"cmd": "frame"})["frame"] == f1, "nothing runs once parked")


def keys(c):
    for value, data in [(0x3FE, "fe03"), (0x2F7, "f702"), (0x3FF, "ff03")]:
        check(c.ask({"cmd": "set_keyinput", "value": value}) == {"ok": True}, "set_keyinput")
        r = c.ask({"cmd": "read_io", "addr": 0x04000130, "len": 2})
        check(r.get("data") == data, "KEYINPUT after set_keyinput %#x: %r" % (value, r))
    # run_frames hands its keys in before the frames run, and they stay; a state load keeps the
    # keys held now, not the ones of the save.
    r = c.ask({"cmd": "run_frames", "n": 2, "keyinput": 0x3EF})
    check(r.get("ok") is True and r.get("frames") == 2, "run_frames with keys: %r" % r)
    check(c.ask({"cmd": "read_io", "addr": 0x130, "len": 2}).get("data") == "ef03", "KEYINPUT after run_frames")
    check(c.ask({"cmd": "savestate_save", "path": "keys.state"}).get("ok") is True, "save with Right held")
    c.ask({"cmd": "set_keyinput", "value": 0x3FD})
    check(c.ask({"cmd": "savestate_load", "path": "keys.state"}).get("ok") is True, "load with B held")
    r = c.ask({"cmd": "read_io", "addr": 0x130, "len": 2})
    check(r.get("data") == "fd03", "a state load keeps the keys held now: %r" % r)
    c.ask({"cmd": "set_keyinput", "value": 0x3FF})
    # Keys also reach a running guest: the worker takes them between frames.
    c.ask({"cmd": "continue"})
    c.ask({"cmd": "set_keyinput", "value": 0x3FE})
    check(c.ask({"cmd": "read_io", "addr": 0x130, "len": 2}).get("data") == "fe03", "keys while running")
    c.ask({"cmd": "set_keyinput", "value": 0x3FF})
    c.ask({"cmd": "pause"})


def states(c, workdir):
    hash_keys = ("iwram", "ewram", "vram", "pal", "oam")
    c.ask({"cmd": "run_frames", "n": 2})
    saved = c.ask({"cmd": "state_hash"})
    r = c.ask({"cmd": "savestate_save", "path": "probe.state"})
    check(r == {"ok": True, "saved": "probe.state"}, "savestate_save %r" % r)
    check(os.path.isfile(os.path.join(workdir, "states", "probe.state")), "the state is in the state folder")
    # Work RAM the demo leaves alone (its variables and code live in IWRAM).
    c.ask({"cmd": "write_mem", "addr": 0x0203F000, "hex": "ff" * 16})
    c.ask({"cmd": "run_frames", "n": 5})
    moved = c.ask({"cmd": "state_hash"})
    check(any(moved[k] != saved[k] for k in hash_keys), "the machine moved on after the save")
    r = c.ask({"cmd": "savestate_load", "path": "probe.state"})
    check(r.get("ok") is True and "pc" in r and "frame" in r, "savestate_load %r" % r)
    loaded = c.ask({"cmd": "state_hash"})
    for k in hash_keys:
        check(loaded[k] == saved[k], "%s hash after the load matches the save" % k)
    check(loaded["cycles"] == 0, "the clock starts over after a load")
    r = c.ask({"cmd": "savestate_load", "path": "missing.state"})
    check(r.get("ok") is False and r.get("error"), "loading a missing state fails with a reason: %r" % r)


def commands_from_cmd_only(c, workdir):
    # A file named like a command is a file name, not a command.
    r = c.ask({"cmd": "savestate_save", "path": "frame"})
    check(r == {"ok": True, "saved": "frame"}, "a state saved under the name frame: %r" % r)
    check(os.path.isfile(os.path.join(workdir, "states", "frame")), "the state named frame is on the disk")
    r = c.ask('{"note":"quit","cmd":"ping"}')
    check(r == {"ok": True, "who": "tolvane_native"}, "only cmd names the command: %r" % r)
    check(c.ask('{"cmd":"ping","cmd":"quit"}') == {"ok": False, "error": "unknown command"}, "two commands: none")
    check(c.ask('x "ping" y') == {"ok": False, "error": "unknown command"}, "a quoted word is no command")


def fnv1a(data, h=0x14650FB0739D0383):
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def state_hash_basis(c):
    """state_hash is FNV-1a from the basis 0x14650FB0739D0383 (not the common 0xcbf29ce484222325)
    over each array as the read commands show it, then over the five hashes and the clock."""
    check(c.ask({"cmd": "pause"}).get("parked") is True, "parked before hashing")
    c.ask({"cmd": "write_mem", "addr": 0x0203F100, "hex": "5a" * 8})
    got = c.ask({"cmd": "state_hash"})
    combined = b""
    for key, cmd, base, size in (("iwram", "read_iwram", 0x03000000, 0x8000), ("ewram", "read_ewram", 0x02000000, 0x40000),
                                 ("vram", "read_vram", 0x06000000, 0x18000), ("pal", "read_pal", 0x05000000, 0x400),
                                 ("oam", "read_oam", 0x07000000, 0x400)):
        data = bytes.fromhex(c.ask({"cmd": cmd, "addr": base, "len": size}).get("data", ""))
        check(len(data) == size, "%s read whole" % key)
        want = fnv1a(data)
        check(got.get(key) == "%016x" % want, "%s hash %r is FNV-1a from the basis: %016x" % (key, got.get(key), want))
        combined += struct.pack("<Q", want)
    combined += struct.pack("<Q", got.get("cycles", 0))
    check(got.get("hash") == "%016x" % fnv1a(combined), "combined hash %r over the five and the clock" % got.get("hash"))
    check(c.ask({"cmd": "state_hash"}) == got, "two hashes with no step between are the same")


def path_escapes(c, workdir):
    outside = os.path.join(workdir, "outside.state")
    names = ["../outside.state", outside, "sub/x.state", "..", ".", "a\\b", ""]
    for word in ("savestate_save", "savestate_load", "fp_save"):
        for name in names:
            r = c.ask({"cmd": word, "path": name})
            check(r.get("ok") is False and isinstance(r.get("error"), str), "%s %r refused: %r" % (word, name, r))
    check(not os.path.exists(outside), "nothing was written outside the state folder")
    check(not os.path.exists(os.path.join(workdir, "states", "sub")), "no folder was made inside it either")


def misbehaving_clients(port):
    # Over-long line: the fixed reply, then the connection closes; the next client is served.
    c = Client(port)
    c.send(b"x" * 300000)
    check(c.line() == b'{"ok":false,"error":"line too long"}', "line too long reply")
    check(c.closed_without_reply(), "closed after the over-long line")
    c.close()
    # Clients that leave in the middle of a large reply.
    for word in ("screenshot", "read_vram"):
        c = Client(port)
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        c.send(json.dumps({"cmd": word, "addr": 0x06000000, "len": 98304}) + "\n")
        c.sock.recv(1000)
        c.close()
    c = Client(port)
    check(c.ask("ping").get("who") == "tolvane_native", "served after clients that left mid-reply")
    c.close()


def clients_that_hold_the_server(port):
    # An idle client holds nobody up: the next one is served at once and the idle one stays.
    idle = Client(port)
    check(idle.ask("ping").get("who") == "tolvane_native", "the idle client was served first")
    t0 = time.time()
    other = Client(port)
    check(other.ask("ping").get("who") == "tolvane_native", "the next client is served")
    check(time.time() - t0 < 5, "the next client waited %.1f s" % (time.time() - t0))
    check(idle.ask("ping").get("who") == "tolvane_native", "the idle client is still served")
    # A crowd of idle connections: the oldest idle ones make room (told so), and a working
    # client is answered at once whatever the crowd.
    crowd = [socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) for _ in range(60)]
    t0 = time.time()
    worker = Client(port)
    check(worker.ask("ping").get("who") == "tolvane_native", "served beside an idle crowd")
    check(time.time() - t0 < 5, "a client beside 60 idle connections waited %.1f s" % (time.time() - t0))
    check(idle.reply().get("error") == "idle time-out: another client is waiting", "the oldest idle client is told")
    check(idle.closed_without_reply(), "the oldest idle client is dropped")
    for sock in crowd:
        sock.close()
    worker.close()
    idle.close()
    other.close()
    # A line sent a byte every 0.15 s (faster than the server's poll, so it never waits idle)
    # is cut, and the next client is served.
    slow = Client(port)
    check(slow.ask("ping").get("who") == "tolvane_native", "the slow client was served first")
    stop = threading.Event()

    def dribble():
        for ch in '{"cmd":"ping","pad":"' + "x" * 120:
            if stop.is_set():
                return
            try:
                slow.send(ch)
            except OSError:
                return
            time.sleep(0.15)

    dripping = threading.Thread(target=dribble, daemon=True)
    dripping.start()
    t0 = time.time()
    other = Client(port)
    check(other.ask("ping").get("who") == "tolvane_native", "served after the slow line")
    check(time.time() - t0 < 10, "the next client waited %.1f s for a slow line" % (time.time() - t0))
    check(slow.reply().get("error") == "line too slow", "the slow client is told")
    stop.set()
    dripping.join()
    slow.close()
    other.close()


HTTP_FIRST_LINES = [
    "GET / HTTP/1.1",
    'GET /?{"cmd":"set_keyinput","value":0} HTTP/1.1',
    'POST /{"cmd":"set_keyinput","value":0} HTTP/1.1',
    "PUT / HTTP/1.0",
    "OPTIONS * HTTP/1.1",
    "Host: 127.0.0.1",
    "host: localhost:4000",
]


# Openings of other protocols, or of nothing at all, before a request that would end the session.
NON_REQUEST_OPENINGS = [
    b"\n",
    b"\r\n",
    b"   ",
    b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03" + bytes(range(32)) + b"\n",
    b"SSH-2.0-OpenSSH_9.2\r\n",
]


def http_refused(port):
    for first in HTTP_FIRST_LINES:
        c = Client(port)
        c.send(first + '\r\nHost: 127.0.0.1\r\n\r\n{"cmd":"set_keyinput","value":0}\n')
        check(c.closed_without_reply(), "closed unanswered: %r" % first)
        c.close()
    for opening in NON_REQUEST_OPENINGS:
        c = Client(port)
        c.send(opening + b'{"cmd":"quit"}\n')
        check(c.closed_without_reply(), "closed unanswered: %r" % opening)
        c.close()
    c = Client(port)
    check(c.ask({"cmd": "read_io", "addr": 0x130, "len": 2}).get("data") == "ff03", "no HTTP request ran a command")
    check(c.ask("GETTING") == {"ok": False, "error": "unknown command"}, "a line that only starts like a method is served")
    c.close()


SEEDS = [
    "ping", '{"cmd":"frame"}', '{"cmd":"step_inst"}', '{"cmd":"step"}', '{"cmd":"pause"}', '{"cmd":"run_status"}',
    '{"cmd":"read_oam","addr":"0x07000000","len":16}', '{"cmd":"read_pal","addr":0,"len":1024}',
    '{"cmd":"read_vram","addr":"0x06000000","len":4096}', '{"cmd":"read_iwram","addr":"0x03007FF0","len":16}',
    '{"cmd":"read_rom","addr":"0x08000000","len":192}', '{"cmd":"read_ewram","addr":33554432,"len":64}',
    '{"cmd":"read_io","addr":"0x4000000","len":96}', '{"cmd":"matrix_state"}', '{"cmd":"m4a_dump"}',
    '{"cmd":"m4a_detect"}', '{"cmd":"set_keyinput","value":1023}', '{"cmd":"symbol","addr":"0x08000000"}',
    '{"cmd":"ppu_state"}', '{"cmd":"screenshot"}', '{"cmd":"presentation_screenshot"}',
    '{"cmd":"audio_samples","max":512}', '{"cmd":"audio_cap","count":64}', '{"cmd":"audio_state"}',
    '{"cmd":"audio_trace","max":8}', '{"cmd":"runtime_trace","max":16}', '{"cmd":"cyc_anchor","pc":"0x08000000"}',
    '{"cmd":"irq_cap","count":10}', '{"cmd":"mmio_cap","count":10}', '{"cmd":"state_hash"}', '{"cmd":"registers"}',
    '{"cmd":"counters"}', '{"cmd":"misses"}', '{"cmd":"savestate_save","path":"fuzz.state"}',
    '{"cmd":"savestate_load","path":"fuzz.state"}', '{"cmd":"fp_save","path":"fuzz.fp"}', '{"cmd":"mod_cheats"}',
    '{"cmd":"touch_tap","x":10,"y":20}', '{"cmd":"touch_status"}',
]
PIECES = ['"', "\\", ":", ",", "{", "}", "0x", "-1", "18446744073709551615", '"addr"', '"len"', '"path"', '"value"',
          '"emu_', "\xff", "\t", "null", '"max"', '"count"', '"start"', "/../", "\x00"]
# Words that would end the session, run for a very long time or change guest code.
AVOID = ("quit", "run_frames", "write_mem", "set_break_pc", "continue", "resume")


def mutate(rng, text):
    s = list(text)
    for _ in range(rng.randint(1, 4)):
        k = rng.randrange(5)
        at = rng.randrange(len(s) + 1)
        if k == 0 and s:
            s[rng.randrange(len(s))] = chr(rng.randrange(1, 256))
        elif k == 1:
            s.insert(at, chr(rng.randrange(1, 256)))
        elif k == 2 and s:
            i = rng.randrange(len(s))
            del s[i:i + rng.randint(1, 8)]
        elif k == 3:
            s[at:at] = list(rng.choice(PIECES))
        else:
            s[at:at] = list(rng.choice(SEEDS))
    return "".join(s).replace("\n", " ")


def fuzz(port, count):
    rng = random.Random(0x7011A4E)
    c = Client(port)
    check(c.ask("ping").get("who") == "tolvane_native", "fuzz connection")
    sent = 0
    while sent < count:
        if sent % 5 == 0:
            line = "".join(chr(rng.randrange(1, 256)) for _ in range(rng.randrange(120))).replace("\n", "?")
        else:
            line = mutate(rng, rng.choice(SEEDS))
        # Only the first line of a connection is judged as a web request; this one starts with ping.
        if any(w in line for w in AVOID):
            continue
        c.send(line.encode("latin-1") + b"\n")
        c.reply()
        sent += 1
    check(c.ask("ping").get("who") == "tolvane_native", "still serving after %d random lines" % count)
    c.close()


def busy_port(args, workdir):
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(1)
    port = holder.getsockname()[1]
    p = Program(args, workdir, port)
    code = p.wait_exit()
    holder.close()
    check(code == 1, "a busy port ends the session with 1, got %r" % code)
    check("tcp_debug_server: bind 127.0.0.1:%d failed" % port in p.text(), "the bind message: %s" % p.text()[-400:])


def start_server(args, workdir, display=None):
    for _ in range(3):  # the picked port may be taken by someone else in between
        port = free_port()
        program = Program(args, workdir, port, display)
        if program.wait_listening():
            return program
        if program.wait_exit(5) is not None and display:
            print(program.text()[-2000:])
    return None


class XServer:
    """A private X server; `name` is None (and `why` says why) when none could be started."""

    def __init__(self):
        self.proc = None
        self.name = None
        self.why = None
        if not shutil.which("Xvfb"):
            self.why = "Xvfb is not installed"
            return
        # Xvfb picks a free display itself and names it on the pipe once it accepts clients.
        rd, wr = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(wr), "-noreset", "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp"], pass_fds=(wr,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wr)
        with os.fdopen(rd, "rb") as pipe:
            number = pipe.readline().strip()
        if number.isdigit():
            self.name = ":" + number.decode()
        else:
            self.why = "Xvfb did not start"
            self.close()

    def close(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()
            self.proc = None


def observe(args, workdir):
    x = XServer()
    if not x.name:
        print("%s: observe mode not tested" % x.why)
        return 77
    program = None
    try:
        program = start_server(args, workdir, x.name)
        if not check(program is not None, "the observe server started"):
            return 1
        check("[tolvane:runtime] windowed observe TCP on 127.0.0.1:%d (reads, touch_*, game commands, queued "
              "savestates; no step)" % program.port in program.text(), "the observe line")
        c = Client(program.port)
        check(c.ask("ping").get("who") == "tolvane_native", "observe ping")
        check(c.ask({"cmd": "step"}) == {"ok": False, "error": "step callback not wired"}, "no step beside a window")
        check(c.ask({"cmd": "step_inst"}).get("error") == "step_inst callback not wired", "no step_inst either")
        check(c.ask({"cmd": "fp_save", "path": "f"}).get("ok") is False, "no footprint file beside a window")
        r = c.ask({"cmd": "pause"})
        check(r.get("run") == "windowed" and r.get("parked") is False, "pause answers the window's status: %r" % r)
        check(set(v for k, v in c.ask({"cmd": "counters"}).items() if k != "ok") == {0}, "no counters beside a window")
        f0 = c.ask({"cmd": "run_status"})["frame"]
        time.sleep(0.5)
        check(c.ask({"cmd": "run_status"})["frame"] > f0, "the game runs on in its window")
        r = c.ask({"cmd": "write_mem", "addr": 0x0203F000, "hex": "c0ffee"})
        check(r == {"ok": True, "addr": 0x0203F000, "len": 3}, "write_mem beside a window: %r" % r)
        check(c.ask({"cmd": "read_ewram", "addr": 0x0203F000, "len": 3}).get("data") == "c0ffee", "read back")
        r = c.ask({"cmd": "screenshot"})
        check(len(r.get("data", "")) == r.get("w", 0) * r.get("h", 0) * 6 > 0, "whole screenshot beside a window")
        r = c.ask({"cmd": "savestate_save", "path": "observed.state"})
        check(r == {"ok": True, "saved": "observed.state"}, "queued save: %r" % r)
        saved = os.path.join(workdir, "states", "observed.state")
        check(os.path.isfile(saved), "the frame loop wrote the state")
        r = c.ask({"cmd": "savestate_load", "path": "observed.state"})
        check(r.get("ok") is True, "queued load: %r" % r)
        r = c.ask({"cmd": "savestate_save", "path": "../observed.state"})
        check(r.get("ok") is False, "a name outside the state folder is refused: %r" % r)
        text = program.text()
        check('observer_savestate_saved path="%s" ok=1' % saved in text, "the save's line")
        check('observer_savestate_loaded path="%s" ok=1' % saved in text, "the load's line")
        check('observer_savestate_saved path="../observed.state" ok=0' in text, "the refused save's line")
        # A client stays connected while the session ends: the server must let go at once.
        program.proc.terminate()
        code = program.wait_exit(20)
        check(code is not None, "the window session ends with the observe server running")
        check(c.closed_without_reply(), "the observe server closed its client at the end")
        c.close()
        if FAILURES:
            print(program.text()[-3000:])
    finally:
        if program and program.proc.poll() is None:
            program.proc.kill()
        x.close()
    print("%d check(s) failed" % len(FAILURES) if FAILURES else "all checks passed")
    return 1 if FAILURES else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--rom", required=True)
    ap.add_argument("--bios", required=True)
    ap.add_argument("--fuzz-lines", type=int, default=1500)
    ap.add_argument("--observe", action="store_true")
    args = ap.parse_args()
    args.program, args.rom, args.bios = (os.path.abspath(p) for p in (args.program, args.rom, args.bios))
    with open(args.rom, "rb") as f:
        args.rom_sha1 = hashlib.sha1(f.read()).hexdigest()
    workdir = tempfile.mkdtemp(prefix="tolvane_debug_client_")
    code = 1
    try:
        code = observe(args, workdir) if args.observe else headless(args, workdir)
    finally:
        # Kept for a person to look into when the run failed.
        if code in (0, 77):
            shutil.rmtree(workdir, ignore_errors=True)
        else:
            print("scratch folder kept: %s" % workdir)
    return code


def headless(args, workdir):
    busy_port(args, workdir)
    program = start_server(args, workdir)
    if not check(program is not None, "the server started"):
        return 1
    port = program.port
    c = Client(port)
    for part in (framing, addresses_and_windows, large_replies, stepping, run_and_park, keys):
        part(c)
    states(c, workdir)
    commands_from_cmd_only(c, workdir)
    state_hash_basis(c)
    path_escapes(c, workdir)
    c.close()
    misbehaving_clients(port)
    clients_that_hold_the_server(port)
    http_refused(port)
    fuzz(port, args.fuzz_lines)
    c = Client(port)
    check(c.ask({"cmd": "quit"}) == {"ok": True, "bye": True}, "quit reply")
    check(c.closed_without_reply(), "quit closes the connection")
    c.close()
    code = program.wait_exit()
    check(code == 0, "quit ends the session with exit code 0, got %r\n%s" % (code, program.text()[-2000:]))
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
