#!/usr/bin/env python3
"""The overlay-cache fill of scripts/speed_compare.py: when it counts the cache as filled."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import speed_compare  # noqa: E402


class ScriptedRuns:
    """Stands in for the program: each run reports the next (warm_loaded, inflight) pair."""

    frames = 1000

    def __init__(self, runs):
        self.runs, self.count, self.lengths = list(runs), 0, []

    def run(self, program, rom, settings, tag, frames=None):
        warm, inflight = self.runs[min(self.count, len(self.runs) - 1)]
        self.count += 1
        self.lengths.append(self.frames if frames is None else frames)
        return {"warm": warm, "inflight": inflight}


class FillOverlayCache(unittest.TestCase):
    def test_fill_stops_only_on_a_settled_cache(self):
        stalled = speed_compare.STALLED_FILL_RUNS
        cases = [
            # (name, runs reported, expected warm, settled, runs made)
            ("grows then settles", [(46, 30), (75, 20), (75, 0)], 75, True, 3),
            ("same count twice while compiling goes on", [(10, 5), (10, 5), (12, 1), (14, 0), (14, 0)], 14, True, 5),
            ("full from the first run", [(208, 0), (208, 0)], 208, True, 2),
            ("compiles never finish", [(10, 3)], 10, False, stalled + 1),
            ("no overlay line at all", [(None, None)], 0, True, 2),
        ]
        for name, runs, warm, settled, made in cases:
            with self.subTest(name):
                prog = ScriptedRuns(runs)
                self.assertEqual(speed_compare.fill_overlay_cache(prog, "p", "r", {}, "t"), (warm, settled))
                self.assertEqual(prog.count, made)

    def test_runs_stretch_while_the_same_compiles_stay_in_flight(self):
        cases = [
            # (name, runs reported, frames of each run made)
            ("a compile longer than a run lands", [(10, 5), (12, 2), (12, 2), (12, 2), (13, 0), (13, 0)],
             [1000, 1000, 1000, 4000, 16000, 16000]),
            ("growth keeps the stretch", [(10, 2), (10, 2), (11, 2), (11, 0)], [1000, 1000, 4000, 4000]),
            ("compiles never finish", [(10, 3)], [1000, 1000, 4000, 16000, 64000]),
            ("never past the bound", [(n // 2, 2) for n in range(20, 28)] + [(14, 0)],
             [1000, 1000, 4000, 4000, 16000, 16000, 64000, 64000, 64000, 64000]),
        ]
        for name, runs, lengths in cases:
            with self.subTest(name):
                prog = ScriptedRuns(runs)
                prog.frames = 1000
                speed_compare.fill_overlay_cache(prog, "p", "r", {}, "t")
                self.assertEqual(prog.lengths, lengths)
                self.assertLessEqual(max(prog.lengths), speed_compare.MAX_FILL_STRETCH * prog.frames)

    def test_a_cache_that_keeps_growing_stops_at_the_run_bound(self):
        prog = ScriptedRuns([(n, 1) for n in range(100)])
        warm, settled = speed_compare.fill_overlay_cache(prog, "p", "r", {}, "t")
        self.assertEqual((warm, settled, prog.count), (speed_compare.MAX_FILL_RUNS - 1, False, speed_compare.MAX_FILL_RUNS))

    def test_compiled_in_run_counts_new_and_pending_overlays(self):
        cases = [({"warm": 208, "healed": 208, "inflight": 0}, 0), ({"warm": 200, "healed": 204, "inflight": 2}, 6),
                 ({"warm": None, "healed": None, "inflight": None}, 0)]
        for run, expected in cases:
            with self.subTest(run=run):
                self.assertEqual(speed_compare.compiled_in_run(run), expected)


if __name__ == "__main__":
    unittest.main()
