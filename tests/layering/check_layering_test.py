"""Cases of scripts/check-layering over small made-up cores and applications."""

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

# An application over the core: nested libraries (ui/conversation/page inside ui/conversation),
# the executable's own files in the root (`.`), and includes of the core, which is allowed.
APP_GRAPH = ("state\nui/kit state\nui/conversation/page\nui/conversation ui/conversation/page ui/kit\n"
             ". ui/conversation\n")
APP_FILES = {
    "state/State.h": '#include "core/bottom/Base.h"\n',
    "ui/kit/Icon.h": '#include "app/state/State.h"\n',
    "ui/conversation/page/Page.h": "",
    "ui/conversation/Window.cpp": '#include "app/ui/conversation/page/Page.h"\n#include "app/ui/kit/Icon.h"\n'
                                  '#include "app/state/State.h"\n',
    "main.cpp": '#include "app/ui/conversation/Window.h"\n#include "core/top/Top.h"\n',
    "ui/conversation/Window.h": "",
}
APP = ["--prefix", "corvane-app-", "--allow", "core"]


def run(graph, files, layer="core", options=()):
    with tempfile.TemporaryDirectory() as root:
        folder = Path(root) / layer
        for name, text in files.items():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / name).write_text(text)
        declared = Path(root) / "layering.txt"
        declared.write_text(graph)
        result = subprocess.run([sys.executable, str(SCRIPT), *options, str(declared), str(folder)],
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

    def test_a_layered_application_passes_with_nested_libraries_and_core_includes(self):
        self.assertEqual(run(APP_GRAPH, APP_FILES, "app", APP), (0, ""))

    def test_each_breach_of_the_application_fails_and_names_its_cause(self):
        cases = [
            # The page library sits inside the window's folder but below it.
            ("an include of the enclosing folder's library", APP_GRAPH,
             {**APP_FILES, "ui/conversation/page/Page.cpp": '#include "app/ui/conversation/Window.h"\n'},
             "app/ui/conversation/page/Page.cpp:1: corvane-app-ui-conversation-page may not include "
             "app/ui/conversation/Window.h: it does not depend on corvane-app-ui-conversation"),
            ("a library including the executable's files", APP_GRAPH,
             {**APP_FILES, "ui/kit/Icon.cpp": '#include "app/Main.h"\n', "Main.h": ""},
             "app/ui/kit/Icon.cpp:1: corvane-app-ui-kit may not include app/Main.h: it does not depend on "
             "corvane-app"),
            ("an include outside the graph", APP_GRAPH,
             {**APP_FILES, "ui/kit/Icon.cpp": '#include "app/ui/loose/Loose.h"\n'},
             "app/ui/kit/Icon.cpp:1: app/ui/loose/Loose.h is in no library of app/CMakeLists.txt"),
            ("a folder that is no library", APP_GRAPH, {**APP_FILES, "ui/loose/Loose.cpp": ""},
             "app/ui/loose holds code but is no library in app/CMakeLists.txt"),
            ("a cycle through the state", APP_GRAPH.replace("state\n", "state ui/kit\n"),
             APP_FILES, "cycle: corvane-app-state -> corvane-app-ui-kit -> corvane-app-state"),
            ("a dependency nothing includes", APP_GRAPH.replace("ui/kit state", "ui/kit state ui/conversation/page"),
             APP_FILES, "corvane-app-ui-kit declares corvane-app-ui-conversation-page, but none of its files"),
            ("a folder beside the root that is not allowed", APP_GRAPH,
             {**APP_FILES, "state/State.cpp": '#include "tests/Helper.h"\n'},
             "app/state/State.cpp:1: include app headers by their path from the project root"),
        ]
        for name, graph, files, message in cases:
            with self.subTest(name):
                status, errors = run(graph, files, "app", APP)
                self.assertEqual(status, 1)
                self.assertIn(message, errors)

    def test_the_core_includes_nothing_beside_itself_unless_allowed(self):
        status, errors = run(GRAPH, {**FILES, "bottom/Base.cpp": '#include "app/state/State.h"\n'})
        self.assertEqual(status, 1)
        self.assertIn("core/bottom/Base.cpp:1: include core headers by their path", errors)


if __name__ == "__main__":
    unittest.main()
