"""Cases of scripts/check-layering over small made-up cores."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-layering"

# bottom <- middle <- top; top may reach bottom through middle.
GRAPH = "bottom\nmiddle bottom\ntop middle\n"
FILES = {
    "bottom/Base.h": "",
    "middle/Middle.h": '#include "core/bottom/Base.h"\n',
    "top/Top.cpp": '#include "core/top/Top.h"\n#include "core/middle/Middle.h"\n#include "core/bottom/Base.h"\n',
    "top/Top.h": "",
}


def run(graph, files):
    with tempfile.TemporaryDirectory() as root:
        core = Path(root) / "core"
        for name, text in files.items():
            (core / name).parent.mkdir(parents=True, exist_ok=True)
            (core / name).write_text(text)
        declared = Path(root) / "layering.txt"
        declared.write_text(graph)
        result = subprocess.run([sys.executable, str(SCRIPT), str(declared), str(core)],
                                capture_output=True, text=True)
        return result.returncode, result.stderr


class CheckLayeringTest(unittest.TestCase):
    def test_a_layered_core_passes_with_transitive_includes(self):
        self.assertEqual(run(GRAPH, FILES), (0, ""))

    def test_each_breach_fails_and_names_its_cause(self):
        cases = [
            ("an include against the layering", GRAPH,
             {**FILES, "bottom/Base.cpp": '#include "core/top/Top.h"\n'},
             "core/bottom/Base.cpp:1: corvane-core-bottom may not include core/top/Top.h"),
            ("a cycle", "bottom top\nmiddle bottom\ntop middle\n", FILES,
             "cycle: corvane-core-bottom -> corvane-core-top -> corvane-core-middle -> corvane-core-bottom"),
            ("a dependency on an undeclared library", "bottom\nmiddle bottom ghost\ntop middle\n", FILES,
             "corvane-core-middle depends on corvane-core-ghost"),
            ("a dependency nothing includes", "bottom\nmiddle bottom\ntop middle\nspare bottom\n",
             {**FILES, "spare/Spare.h": ""},
             "corvane-core-spare declares corvane-core-bottom, but none of its files includes it"),
            ("a folder that is no library", GRAPH, {**FILES, "stray/Stray.cpp": ""},
             "core/stray holds code but is no library"),
            ("a relative include", GRAPH, {**FILES, "top/Other.cpp": '#include "Top.h"\n'},
             "core/top/Other.cpp:1: include core headers by their path from the project root"),
        ]
        for name, graph, files, message in cases:
            with self.subTest(name):
                status, errors = run(graph, files)
                self.assertEqual(status, 1)
                self.assertIn(message, errors)


if __name__ == "__main__":
    unittest.main()
