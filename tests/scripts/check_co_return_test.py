"""Cases of scripts/check-co-return: the co_returns it refuses, which would empty stored state,
and those it lets pass, each in a coroutine of a small made-up class."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-co-return"

PRELUDE = """#include "app/Holder.h"

namespace {
const int limit = 3;
}
"""


def method(body, parameters=""):
    return f"QCoro::Task<Value> Holder::run({parameters}) {{\n{body}\n}}\n"


def check(code):
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder) / "app" / "Holder.cpp"
        source.parent.mkdir()
        source.write_text(PRELUDE + code)
        result = subprocess.run([sys.executable, str(SCRIPT), str(Path(folder) / "app")], capture_output=True,
                                text=True)
        return result.returncode, result.stderr


class CheckCoReturnTest(unittest.TestCase):
    def test_a_co_return_of_stored_state_is_refused(self):
        cases = [
            ("a member", method("co_return member_;"), "`member_` is stored state"),
            ("a member in parentheses", method("co_return (member_);"), "`(member_)`"),
            ("an element of a member", method("co_return cache_[key];", "std::string key"), "`cache_[key]`"),
            ("a field through this", method("co_return this->count;"), "`this->count`"),
            ("a field of *this", method("co_return (*this).count;"), "`(*this).count`"),
            ("a member's target", method("co_return *pointer_;"), "`*pointer_`"),
            ("a member's field", method("co_return options_.name;"), "`options_.name`"),
            ("a member's first element", method("co_return list_.front();"), "`list_.front()`"),
            ("a member's value", method("co_return cached_.value();"), "`cached_.value()`"),
            ("a member's entry", method("co_return map_.at(key);", "const Key& key"), "`map_.at(key)`"),
            ("a member's part", method("co_return std::get<0>(pair_);"), "`std::get<0>(pair_)`"),
            ("a field without the trailing underscore", method("co_return name;"), "`name` is stored state"),
            ("one of two members", method("co_return ready ? cached_ : fallback_;", "bool ready"),
             "`ready ? cached_ : fallback_`"),
            ("an iterator into a member",
             method("const auto found = cache_.find(key);\nco_return found->second;", "Key key"), "`found->second`"),
            ("a pointer into a member", method("Value* stored = &values_[0];\nco_return *stored;"), "`*stored`"),
            ("a reference into a member", method("auto& entry = cache_[key];\nco_return entry;", "Key key"),
             "`entry` is a reference to an object the coroutine does not own"),
            ("a loop's reference into a member", method("for (auto& item : items_) {\n    co_return item;\n}"),
             "`item`"),
            ("a static local", method("static Value cached;\nco_return cached;"), "`cached` is stored state"),
            ("a parameter taken by reference", method("co_return out;", "Value& out"),
             "`out` is a reference to an object the coroutine does not own"),
            ("a lambda's capture",
             "void Holder::start() {\n    [value = value_]() -> QCoro::Task<Value> { co_return value; }();\n}\n",
             "`value` is stored state"),
            ("an operand spread over lines", method("co_return cache_\n    [key];", "int key"), "`cache_ [key]`"),
        ]
        for name, code, message in cases:
            with self.subTest(name):
                status, errors = check(code)
                self.assertEqual(status, 1, errors)
                self.assertIn(message, errors)
                self.assertIn("Holder.cpp:", errors)

    def test_a_co_return_of_the_coroutines_own_value_passes(self):
        cases = [
            ("a local", method("Value result = make();\nco_return result;")),
            ("the second of two locals", method("Value first = make(), second = make();\nco_return second;")),
            ("a copy made in a local", method("auto copy = member_;\nco_return copy;")),
            ("a const reference, which is copied", method("const auto& entry = cache_[key];\nco_return entry;",
                                                          "Key key")),
            ("a local's field", method("auto outcome = co_await state_.load();\nco_return outcome.message;")),
            ("a local's element", method("std::vector<Value> list = load();\nco_return list.front();")),
            ("a structured binding of a copy", method("auto [first, second] = pair_;\nco_return first;")),
            ("a parameter taken by value", method("co_return value;", "Value value")),
            ("a parameter taken by const reference", method("co_return value;", "const Value& value")),
            ("a temporary", method("co_return Value{};")),
            ("an empty value", method("co_return {};")),
            ("a call's result", method("co_return make(member_);")),
            ("a copy of a member", method("co_return Value(member_);")),
            ("a copy of a member's part", method("co_return std::set<std::string>(entry_->second.folders);")),
            ("a member function's result", method("co_return state_.clock().now();")),
            ("an explicit move", method("co_return std::move(member_);")),
            ("an expression", method("co_return !member_.empty() && count_ + 1 > limit;")),
            ("a comparison with a template's value", method("co_return std::tuple_size<Pair>::value < count_;")),
            ("a literal", method('co_return "text";')),
            ("a number", method("co_return 1'000;")),
            ("no value", method("std::optional<Value> none;\nco_return std::nullopt;")),
            ("a constant", method("co_return Status::ok;")),
            ("a file's constant", method("co_return limit;")),
            ("an awaited result", method("co_return co_await std::move(task);", "QCoro::Task<Value> task")),
            ("a lambda's parameter",
             "void Holder::start() {\n    [](Value value) -> QCoro::Task<Value> { co_return value; }(Value());\n}\n"),
            ("one in a comment or a string", method('// co_return member_;\nconst char* text = "co_return member_;";'
                                                    "\nco_return Value();")),
        ]
        for name, code in cases:
            with self.subTest(name):
                self.assertEqual(check(code), (0, ""))


if __name__ == "__main__":
    unittest.main()
