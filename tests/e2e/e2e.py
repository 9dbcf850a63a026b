"""End-to-end tests of quenlith: each group is one or a few program starts.

Run by run_e2e.sh inside Xvfb and a private D-Bus session:
    e2e.py --quenlith PATH --qnl PATH --work DIR --group NAME
"""

import argparse
import json
import subprocess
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

    # F1 opens the user guide that lies beside the program.
    program.key("F1")
    guide = os.path.join(os.path.dirname(env.quenlith), "Help_En.md")
    wait_until(lambda: program.title() == "Quenlith \u2014 " + guide, what="the user guide's tab")
    wait_until(lambda: "Quenlith user guide" in program.editor_text(), what="the user guide's text")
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


def bind(env, library, kind, owner, block):
    links = os.path.join(env.work, "links.json")
    with open(links, "w", encoding="utf-8") as f:
        json.dump([{"blockId": block, "enabled": True, "includeChildren": False}], f)
    env.qnl("bind", kind, owner, links, library=library)


@group
def group_context(env):
    """Linked context from a folder, assemble and copy (equal to qnl assemble), the preview and the dialog."""
    library = env.new_library()
    project = env.qnl_json("mkdir", 0, "Project", library=library)["id"]
    rule = env.create_document(library, 0, "House rules", "Answer in British English.\n", role="rule")
    task = env.create_document(library, project, "Task", "Summarise the meeting.\n")
    bind(env, library, "folder", project, rule)
    env.qnl("state", "set", "expandedFolders", f"[{project}]", library=library)
    program = env.start()
    program.click(program.tree_cell("Task"))
    wait_until(lambda: "Summarise the meeting." in program.editor_text(), what="the prompt in the editor")
    program.click(program.editor())
    program.key("ctrl+End", "Return")
    program.type("Keep it short.")
    wait_until(lambda: "Keep it short." in stored(env, library, task), what="the edit saved")

    program.key("ctrl+shift+F9")
    expected = env.qnl("assemble", task, library=library)
    check("Answer in British English." in expected and "Keep it short." in expected, f"qnl assemble: {expected!r}")
    wait_until(lambda: env.clipboard() == expected, what="the assembled prompt on the clipboard")
    check_equal(program.status(), "Copied with context, including current text from open tabs.", "the status")

    program.menu("Document", "Preview assembled Markdown")
    preview = program.dialog()
    program.find("text", root=preview, what="the assembled Markdown")
    program.key("Escape")
    program.no_dialog()

    program.click(program.tree_cell("Project"))
    program.menu("Library", "Linked rules and context\u2026")
    dialog = program.dialog("Linked context \u2014 Project")
    program.find("list item", name_contains="House rules", root=dialog, what="the folder's link")
    program.key("Escape")
    program.no_dialog()
    program.close()


@group
def group_history(env):
    """A stored version restored from the history dialog, then saved."""
    library = env.new_library()
    notes = env.create_document(library, 0, "Notes", "First version.\n")
    second = os.path.join(env.work, "second.md")
    with open(second, "w", encoding="utf-8") as f:
        f.write("Second version.\n")
    env.qnl("save", notes, 1, second, library=library)
    program = env.start()
    wait_until(lambda: "Second version." in program.editor_text(), what="the latest version in the editor")
    program.menu("Document", "Document history\u2026")
    dialog = program.dialog("Document history")
    program.click(program.find("list item", name_starts="1 \u2014", root=dialog))
    program.find("text", name_contains="", root=dialog)
    program.press(program.find("push button", name_starts="Restore", root=dialog))
    program.no_dialog()
    wait_until(lambda: stored(env, library, notes) == "First version.\n", what="the restored version saved")
    program.close()


@group
def group_restart(env):
    """Exit and restart restore the pinned tabs, the active document and the expanded folders."""
    library = env.new_library()
    first = env.qnl_json("mkdir", 0, "First", library=library)["id"]
    second = env.qnl_json("mkdir", 0, "Second", library=library)["id"]
    one = env.create_document(library, first, "Doc one", "One.\n")
    two = env.create_document(library, first, "Doc two", "Two.\n")
    env.create_document(library, second, "Doc three", "Three.\n")
    env.qnl("state", "set", "expandedFolders", "[]", library=library)
    env.qnl("state", "set", "workspace", '{"version":1,"lastFolder":0,"pinned":[],"active":0}', library=library)
    program = env.start()
    program.click(program.tree_cell("First"))
    program.key("Right")  # expand
    program.click(program.tree_cell("Doc one"))
    wait_until(lambda: "One." in program.editor_text(), what="the first document")
    program.key("ctrl+p")
    program.click(program.tree_cell("Doc two"))
    wait_until(lambda: "Two." in program.editor_text(), what="the second document")
    program.key("ctrl+p")
    program.close()
    state = json.loads(env.qnl("state", "get", "workspace", library=library))
    check_equal(state["pinned"], [one, two], "the pinned tabs written at exit")
    check_equal(state["active"], two, "the active tab written at exit")
    check_equal(json.loads(env.qnl("state", "get", "expandedFolders", library=library)), [first],
                "the expanded folders written at exit")

    program = env.start()
    wait_until(lambda: "Two." in program.editor_text(), what="the active document after the restart")
    names = program.tab_names()
    check(any(n.startswith("Doc one") for n in names) and any(n.startswith("Doc two") for n in names),
          f"pinned tabs after the restart: {names}")
    program.tree_cell("Doc one")
    check(not harness.find_all(program.window, harness.matcher("table cell", name_is="Doc three")),
          "a folder that was collapsed is expanded after the restart")
    program.close()


@group
def group_external(env):
    """A Markdown file handed over by a second launch, edited and saved in its own encoding and line ends."""
    env.new_library()
    path = os.path.join(env.home, "notes.md")
    with open(path, "wb") as f:
        f.write("\ufeff# Notes\r\n\r\nFirst line\r\n".encode("utf-16-le"))
    program = env.start()
    second = subprocess.run([env.quenlith, path], env=env.env, capture_output=True, timeout=30)
    check_equal(second.returncode, 0, "the second launch's exit code")
    wait_until(lambda: program.title() == "Quenlith \u2014 " + path, what="the file's tab")
    wait_until(lambda: "First line" in program.editor_text(), what="the file's text")
    program.click(program.editor())
    program.key("ctrl+End")
    program.type(" and more")
    program.key("ctrl+s")
    program.answer("Save to file")
    program.no_dialog()

    def saved():
        with open(path, "rb") as f:
            return f.read()

    expected = "\ufeff# Notes\r\n\r\nFirst line and more\r\n".encode("utf-16-le")
    wait_until(lambda: saved() == expected, what="the file saved as UTF-16 with CRLF")
    program.close()


@group
def group_close(env):
    """Closing with an unsaved draft: Cancel keeps the window, Yes saves it into the library under a name."""
    library = env.new_library()
    program = env.start()
    program.click(program.editor())
    program.type("Draft text")
    request_close = harness.request_window_close
    request_close(program.window_id)
    program.answer("Cancel")
    program.no_dialog()
    check(program.running(), "the program ended although the question was cancelled")
    check("Draft text" in program.editor_text(), "the draft lost its text")
    request_close(program.window_id)
    program.answer("Yes")
    dialog = program.dialog("Save prompt")
    program.set_text(program.find("text", root=dialog), "Saved draft")
    program.key("Return")
    wait_until(lambda: not program.running(), timeout=20, what="the program to end")
    node = env.node_by_title(library, "Saved draft")
    check(node is not None, "the draft was not saved into the library")
    check_equal(stored(env, library, node["id"]), "Draft text\n", "the saved draft")


@group
def group_mends(env):
    """A close-all cancelled by a later tab keeps a draft that was answered No; a document moved to the Trash
    elsewhere can still be closed by discarding its edits."""
    library = env.new_library()
    env.write_settings(autosave=False)
    victim = env.create_document(library, 0, "Victim", "Original.\n")
    # A stored workspace state: nothing opens by itself, the empty draft stays.
    env.qnl("state", "set", "workspace", '{"version":1,"lastFolder":0,"pinned":[]}', library=library)
    path = os.path.join(env.home, "file.md")
    with open(path, "w", encoding="utf-8") as f:
        f.write("File text\n")
    program = env.start()
    program.click(program.editor())
    program.type("Draft text")
    program.click(program.tree_cell("Victim"))
    wait_until(lambda: "Original." in program.editor_text(), what="the document")
    program.click(program.editor())
    program.key("ctrl+End")
    program.type(" Edited.")
    program.key("ctrl+o")
    program.choose_file(path)
    wait_until(lambda: "File text" in program.editor_text(), what="the external file")
    program.click(program.editor())
    program.key("ctrl+End")
    program.type(" changed")

    # The draft is answered No, then the file's question is cancelled: every
    # tab stays, and the draft keeps its text.
    harness.request_window_close(program.window_id)
    program.answer("No")
    program.answer("Cancel")
    program.no_dialog()
    check(program.running(), "the program ended although a question was cancelled")
    program.click(program.find("page tab", name_starts="Untitled"))
    wait_until(lambda: "Draft text" in program.editor_text(), what="the draft's text after the cancelled close")

    # The document goes to the Trash elsewhere: its final save fails, and
    # "Discard edits" still lets it close.
    env.qnl("trash", "document", victim, library=library)
    harness.request_window_close(program.window_id)
    program.answer("No")
    program.answer("Discard changes")
    program.answer("Discard edits")
    wait_until(lambda: not program.running(), timeout=20, what="the program to end")
    with open(path, encoding="utf-8") as f:
        check_equal(f.read(), "File text\n", "the discarded external file")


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
