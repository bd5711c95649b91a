"""Cases of scripts/check-layering over small made-up cores and applications: a layered tree it
accepts, and each breach, one at a time, added to that tree."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-layering"

# bottom <- middle <- top; top may reach bottom through middle. The core includes no Qt.
CORE_GRAPH = "bottom |\nmiddle bottom |\ntop middle |\n"
CORE_FILES = {
    "core/bottom/Base.h": "#include <vector>\n",
    "core/bottom/Base.inl": '#include "core/bottom/Base.h"\n',
    "core/middle/Middle.h": '#include "core/bottom/Base.h"\n',
    "core/top/Top.cpp": '#include "core/top/Top.h"\n#include <core/middle/Middle.h>\n#include "core/bottom/Base.h"\n'
                        "// #include \"core/top/Other.h\" is not needed\n",
    "core/top/Top.h": '/* An include in a comment is none:\n#include "app/state/State.h"\n*/\n',
    "core/top/Top.inl": "",
}

# An application over the core: nested libraries (ui/conversation/page inside ui/conversation),
# the executable's own files in the root (`.`), includes of the core, which is allowed, a state
# of QtCore only and a page builder without Qt.
APP_GRAPH = ("state | QtCore\nui/kit state\nui/conversation/page |\n"
             "ui/conversation ui/conversation/page ui/kit\n. ui/conversation\n")
APP_FILES = {
    "app/state/State.h": '#include "core/bottom/Base.h"\n#include <QObject>\n#include <QtCore/QString>\n'
                         "#include <QCoroTask>\n",
    "app/state/State.cpp": 'const char* text = R"(\n#include <QWidget>\n)";\n',
    "app/ui/kit/Icon.h": '#include "app/state/State.h"\n#include <QWidget>\n',
    "app/ui/conversation/page/Page.h": "#include <string>\n",
    "app/ui/conversation/Window.cpp": '#include "app/ui/conversation/page/Page.h"\n#include "app/ui/kit/Icon.h"\n'
                                      '#include "app/state/State.h"\n',
    "app/main.cpp": '#include "app/ui/conversation/Window.h"\n#include "core/top/Top.h"\n',
    "app/ui/conversation/Window.h": "",
}
APP = ["--prefix", "corvane-app-", "--allow", "core"]

# Qt's include folder, as far as the cases need it.
QT_HEADERS = ["QtCore/QObject", "QtCore/QString", "QtCore/qstring.h", "QtWidgets/QWidget", "QtWidgets/qwidget.h"]


def run(graph, files, layer, options=(), qt_headers=True):
    with tempfile.TemporaryDirectory() as folder:
        project = Path(folder) / "project"
        for name, text in files.items():
            (project / name).parent.mkdir(parents=True, exist_ok=True)
            (project / name).write_text(text)
        qt = Path(folder) / "qt"
        for header in QT_HEADERS:
            (qt / header).parent.mkdir(parents=True, exist_ok=True)
            (qt / header).write_text("")
        declared = Path(folder) / "layering.txt"
        declared.write_text(graph)
        command = [sys.executable, str(SCRIPT), *options, *(["--qt-headers", str(qt)] if qt_headers else []),
                   str(declared), str(project / layer)]
        result = subprocess.run(command, capture_output=True, text=True)
        return result.returncode, result.stderr


class CheckLayeringTest(unittest.TestCase):
    def test_a_layered_tree_passes(self):
        self.assertEqual(run(CORE_GRAPH, CORE_FILES, "core"), (0, ""))
        self.assertEqual(run(APP_GRAPH, {**CORE_FILES, **APP_FILES}, "app", APP), (0, ""))

    def test_each_breach_of_the_core_fails_and_names_its_cause(self):
        back_edge = "core/bottom/Base.cpp:1: corvane-core-bottom may not include core/top/Top"
        cases = [
            ("a quoted include against the layering", {"core/bottom/Base.cpp": '#include "core/top/Top.h"\n'},
             back_edge + ".h: it does not depend on corvane-core-top"),
            ("an angled include against the layering", {"core/bottom/Base.cpp": "#  include<core/top/Top.h>\n"},
             back_edge + ".h"),
            ("an include of an .inl file against the layering",
             {"core/bottom/Base.cpp": '#include "core/top/Top.inl"\n'}, back_edge + ".inl"),
            ("an include of a .cpp file against the layering",
             {"core/bottom/Base.cpp": '#include "core/top/Top.cpp"\n'}, back_edge + ".cpp"),
            ("an .inl file including against the layering", {"core/bottom/Base.inl": '#include "core/top/Top.h"\n'},
             "core/bottom/Base.inl:1: corvane-core-bottom may not include core/top/Top.h"),
            ("a .hpp file including against the layering",
             {"core/bottom/Base.hpp": '/* why */ #include "core/top/Top.h"\n'},
             "core/bottom/Base.hpp:1: corvane-core-bottom may not include core/top/Top.h"),
            ("an include through a macro", {"core/bottom/Base.cpp": "#define TOP \"core/top/Top.h\"\n#include TOP\n"},
             "core/bottom/Base.cpp:2: include headers by their path in quotes, not through a macro (#include TOP)"),
            ("a relative include", {"core/top/Other.cpp": '#include "Top.h"\n'},
             "core/top/Other.cpp:1: include core headers by their path from the project root"),
            ("a relative include of another folder", {"core/top/Other.cpp": '#include "../bottom/Base.h"\n'},
             "core/top/Other.cpp:1: include core headers by their path from the project root"),
            ("an include of a header in no library", {"core/top/Other.cpp": '#include "core/loose/Loose.h"\n'},
             "core/top/Other.cpp:1: core/loose/Loose.h is in no library of core/CMakeLists.txt"),
            ("a folder that is no library", {"core/stray/Stray.inl": ""}, "core/stray holds code but is no library"),
            ("an include of the application",
             {"core/bottom/Base.cpp": '#include <app/state/State.h>\n', "app/state/State.h": ""},
             "core/bottom/Base.cpp:1: corvane-core-bottom may not include app/state/State.h: the core must not "
             "depend on the application"),
            ("an include of Qt", {"core/bottom/Base.h": "#include <QString>\n"},
             "core/bottom/Base.h:1: corvane-core-bottom may include no Qt header, not <QString>"),
            ("an include of Qt by its file name", {"core/bottom/Base.h": "#include <qstring.h>\n"},
             "corvane-core-bottom may include no Qt header, not <qstring.h>"),
        ]
        for name, files, message in cases:
            with self.subTest(name):
                status, errors = run(CORE_GRAPH, {**CORE_FILES, **files}, "core")
                self.assertEqual(status, 1)
                self.assertIn(message, errors)

    def test_each_breach_of_the_declared_graph_fails_and_names_its_cause(self):
        cases = [
            ("a cycle", "bottom top |\nmiddle bottom |\ntop middle |\n",
             "cycle: corvane-core-bottom -> corvane-core-top -> corvane-core-middle -> corvane-core-bottom"),
            ("a dependency on an undeclared library", "bottom |\nmiddle bottom ghost |\ntop middle |\n",
             "corvane-core-middle depends on corvane-core-ghost"),
            ("a dependency nothing includes", "bottom |\nmiddle bottom |\ntop middle bottom |\n",
             "corvane-core-top declares corvane-core-bottom, but none of its files includes it"),
        ]
        for name, graph, message in cases:
            with self.subTest(name):
                files = {**CORE_FILES, "core/top/Top.cpp": '#include "core/middle/Middle.h"\n'}
                status, errors = run(graph, files, "core")
                self.assertEqual(status, 1)
                self.assertIn(message, errors)

    def test_each_breach_of_the_application_fails_and_names_its_cause(self):
        cases = [
            # The page library sits inside the window's folder but below it.
            ("an include of the enclosing folder's library", APP_GRAPH,
             {"app/ui/conversation/page/Page.cpp": '#include "app/ui/conversation/Window.h"\n'},
             "app/ui/conversation/page/Page.cpp:1: corvane-app-ui-conversation-page may not include "
             "app/ui/conversation/Window.h: it does not depend on corvane-app-ui-conversation"),
            ("a library including the executable's files", APP_GRAPH,
             {"app/ui/kit/Icon.cpp": '#include "app/Main.h"\n', "app/Main.h": ""},
             "app/ui/kit/Icon.cpp:1: corvane-app-ui-kit may not include app/Main.h: it does not depend on "
             "corvane-app"),
            ("an include outside the graph", APP_GRAPH, {"app/ui/kit/Icon.cpp": '#include "app/ui/loose/Loose.h"\n'},
             "app/ui/kit/Icon.cpp:1: app/ui/loose/Loose.h is in no library of app/CMakeLists.txt"),
            ("a folder that is no library", APP_GRAPH, {"app/ui/loose/Loose.cpp": ""},
             "app/ui/loose holds code but is no library in app/CMakeLists.txt"),
            ("a cycle through the state", APP_GRAPH.replace("state |", "state ui/kit |"), {},
             "cycle: corvane-app-state -> corvane-app-ui-kit -> corvane-app-state"),
            ("a dependency nothing includes", APP_GRAPH.replace("ui/kit state", "ui/kit state ui/conversation/page"),
             {}, "corvane-app-ui-kit declares corvane-app-ui-conversation-page, but none of its files"),
            ("a folder of the project that is not allowed", APP_GRAPH,
             {"app/state/State.cpp": '#include "tests/Helper.h"\n', "tests/Helper.h": ""},
             "app/state/State.cpp:1: corvane-app-state may not include tests/Helper.h: the application must not "
             "depend on tests/"),
            ("a widget in the state", APP_GRAPH, {"app/state/Window.h": "#include <QWidget>\n"},
             "app/state/Window.h:1: corvane-app-state may include Qt headers of QtCore only, not <QWidget> "
             "(QtWidgets)"),
            ("a widget in the state by its module's folder", APP_GRAPH,
             {"app/state/Window.h": "#include <QtWidgets/QPushButton>\n"},
             "corvane-app-state may include Qt headers of QtCore only, not <QtWidgets/QPushButton> (QtWidgets)"),
            ("a widget in the state by its file name", APP_GRAPH, {"app/state/Window.h": "#include <qwidget.h>\n"},
             "corvane-app-state may include Qt headers of QtCore only, not <qwidget.h> (QtWidgets)"),
            ("Qt in the plain page builder", APP_GRAPH, {"app/ui/conversation/page/Page.h": "#include <QString>\n"},
             "corvane-app-ui-conversation-page may include no Qt header, not <QString>"),
        ]
        for name, graph, files, message in cases:
            with self.subTest(name):
                status, errors = run(graph, {**CORE_FILES, **APP_FILES, **files}, "app", APP)
                self.assertEqual(status, 1)
                self.assertIn(message, errors)

    def test_qt_modules_cannot_be_checked_without_qts_headers(self):
        status, errors = run(APP_GRAPH, {**CORE_FILES, **APP_FILES}, "app", APP, qt_headers=False)
        self.assertEqual(status, 1)
        self.assertIn("the check needs Qt's include folder (--qt-headers)", errors)


if __name__ == "__main__":
    unittest.main()
