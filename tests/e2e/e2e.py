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


def stored(env, library, document_id):
    return env.qnl("cat", document_id, library=library)


@group
def group_documents(env):
    """Typing with autosave, formatting from the keyboard, rename, properties and tags, Trash and restore."""
    library = env.new_library()
    program = env.start()
    wait_until(lambda: program.title().endswith(library), what="the library")
    program.focus_window()
    program.key("ctrl+n")
    wait_until(lambda: env.node_by_title(library, "New Prompt"), what="a new prompt")
    prompt = env.node_by_title(library, "New Prompt")["id"]

    # Typing: saved on its own after the pause.
    editor = program.editor()
    program.click(editor)
    program.type("Hello world")
    wait_until(lambda: stored(env, library, prompt) == "Hello world\n", what="the autosave of the typed text")

    # Formatting from the keyboard.
    program.key("ctrl+a", "ctrl+b")
    wait_until(lambda: stored(env, library, prompt) == "**Hello world**\n", what="bold text saved")
    program.key("End", "Return")
    program.type("Second")
    program.key("ctrl+a", "ctrl+b")
    wait_until(lambda: stored(env, library, prompt) == "Hello world\n\nSecond\n", what="bold removed again")

    # Rename with F2: the new prompt is still selected in the tree (a click on
    # a selected node would start editing by itself).
    program.key("F2")
    program.key("ctrl+a")
    program.type("Greeting")
    program.key("Return")
    wait_until(lambda: env.node_by_title(library, "Greeting"), what="the renamed prompt")

    # Properties and tags.
    program.key("alt+Return")
    dialog = program.dialog()
    tags = program.find("text", name_is="Tags", root=dialog)
    program.set_text(tags, "greeting, demo")
    program.press(program.find("push button", name_is="Save", root=dialog))
    program.no_dialog()
    wait_until(lambda: env.node_by_title(library, "Greeting")["tags"] == "demo, greeting", what="the tags")
    wait_until(lambda: program.status_panels()[2] == "Tags: demo, greeting", what="the tags in the status bar")

    # Trash and restore (Ctrl+Delete in the editor deletes a word, so the menu).
    program.menu("Library", "Move to Trash")
    program.answer("Yes")
    wait_until(lambda: env.node_by_title(library, "Greeting", trash=True), what="the prompt in the Trash")
    check(not any("Greeting" in t for t in program.tab_names()), "the prompt's tab is still open")
    program.click(program.find("page tab", name_is="Trash"))
    program.click(program.tree_cell("Greeting"))
    program.menu("Library", "Restore")
    wait_until(lambda: env.node_by_title(library, "Greeting"), what="the restored prompt")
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
