#!/usr/bin/python3 -B
"""Which crash states the replayer makes of a record, and which pages each must show new: a
state is one a power cut may leave, and a page is held to its line only where a cut after the
line may leave the state."""

import unittest
from types import SimpleNamespace

from record import FLUSH, WRITE, Entry
from replay import crash_states, must_be_new

# Two writes, a flush, two writes, a flush, one write; the run spans all of it.
KINDS = [WRITE, WRITE, FLUSH, WRITE, WRITE, FLUSH, WRITE]
ENTRIES = [Entry(kind, 4096 * i, 512, 0) for i, kind in enumerate(KINDS)]
RUN = SimpleNamespace(start=0, end=len(ENTRIES))


class CrashStatesTest(unittest.TestCase):
    def test_every_flush_point_and_the_start_with_the_next_flush(self):
        states, flushes = crash_states(ENTRIES, RUN, samples=0, seed=1)
        self.assertEqual(flushes, 2)
        self.assertEqual([(s.durable, s.until) for s in states], [(0, 2), (2, 5), (5, 7)])

    def test_sampled_writes_come_from_the_state_s_own_gap_only(self):
        gaps = {0: {0, 1}, 2: {3, 4}, 5: {6}}
        states, _ = crash_states(ENTRIES, RUN, samples=50, seed=7)
        sampled = [state for state in states if state.extra]
        self.assertTrue(sampled)
        for state in sampled:
            self.assertLessEqual(set(state.extra), gaps[state.durable], state)

    def test_a_page_is_held_to_its_line_from_the_last_flush_before_it(self):
        states, _ = crash_states(ENTRIES, RUN, samples=0, seed=1)
        # Lines noted when the record held 2, 4 and 6 entries.
        lines = {"early.html": 2, "middle.html": 4, "late.html": 6}
        cases = [
            (0, {"early.html"}),  # a cut before the flush at 2 may leave the start
            (2, {"early.html", "middle.html"}),
            (5, {"early.html", "middle.html", "late.html"}),
        ]
        by_point = {state.durable: state for state in states}
        for durable, expected in cases:
            with self.subTest(durable=durable):
                self.assertEqual(must_be_new(lines, by_point[durable]), expected)


if __name__ == "__main__":
    unittest.main()
