"""End-to-end tests of quenlith: each group is one or a few program starts.

Run by run_e2e.sh inside Xvfb and a private D-Bus session:
    e2e.py --quenlith PATH --qnl PATH --work DIR --group NAME
"""

import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import E2EFailure, Environment, check, check_equal, enabled, wait_until  # noqa: E402

GROUPS = {}


def group(function):
    GROUPS[function.__name__.removeprefix("group_")] = function
    return function


def titles(env, library, trash=False):
    args = ["nodes", "--trash"] if trash else ["nodes"]
    return [(node["kind"], node["title"]) for node in env.qnl_json(*args, library=library)]


@group
def group_library(env):
    """First start, a new library from the File menu, new prompts and folders, exit and restart."""
    library = os.path.join(env.home, "Documents", "Quenlith", "Prompts.qnldb")
    program = env.start()
    check_equal(program.title(), "Quenlith", "the caption at first start")
    program.find("label", name_is="Open or create a library")
    check_equal(program.status(), "Open a Markdown file or create a library", "the status line at first start")
    new_prompt = program.find("push button", name_is="New Prompt")
    check(not enabled(new_prompt), "New Prompt is enabled without a library")

    program.menu("File", "Create library\u2026")
    program.choose_file(library)
    wait_until(lambda: program.title() == "Quenlith \u2014 " + library, what="the library in the caption")
    check_equal(env.qnl_json("info", library=library)["userVersion"], 5, "the new library's schema version")

    program.focus_window()
    program.key("ctrl+n", "ctrl+n", "ctrl+shift+n")
    wait_until(
        lambda: titles(env, library)
        == [("folder", "New Folder"), ("document", "New Prompt"), ("document", "New Prompt (1)")],
        what="two prompts and a folder with their names",
    )
    # The new folder is selected: the toolbar's New Prompt creates a prompt inside it.
    program.click(program.find("push button", name_is="New Prompt"))

    def prompt_in_folder():
        nodes = env.qnl_json("nodes", library=library)
        folder = next(n["id"] for n in nodes if n["kind"] == "folder")
        return any(n["kind"] == "document" and n["parentId"] == folder and n["title"] == "New Prompt" for n in nodes)

    wait_until(prompt_in_folder, what="a prompt inside the new folder")
    program.close()
    check_equal(env.settings()["lastLibrary"], library, "the last library in the settings")
    check_equal(env.settings()["recentLibraries"], [library], "the recent libraries")

    # The next start reopens the library.
    program = env.start()
    wait_until(lambda: program.title() == "Quenlith \u2014 " + library, what="the reopened library")
    program.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quenlith", required=True)
    parser.add_argument("--qnl", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--group", action="append", required=True)
    parser.add_argument("--screenshots", default="")
    options = parser.parse_args()

    failures = 0
    for name in options.group:
        if name not in GROUPS:
            print(f"unknown group {name}; known: {', '.join(sorted(GROUPS))}", file=sys.stderr)
            return 2
        work = os.path.join(options.work, name)
        os.makedirs(work, exist_ok=True)
        env = Environment(work, options.quenlith, options.qnl)
        started = time.monotonic()
        try:
            GROUPS[name](env)
            print(f"[ OK ] {name} ({time.monotonic() - started:.1f} s)")
        except (E2EFailure, Exception) as error:
            failures += 1
            print(f"[FAIL] {name}: {error}")
            traceback.print_exc()
            if options.screenshots:
                os.makedirs(options.screenshots, exist_ok=True)
                harness.screenshot(os.path.join(options.screenshots, f"{name}-failure.png"))
        finally:
            env.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
