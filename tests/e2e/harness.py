"""Drives the real quenlith program as a person and a screen reader would.

Widgets are found and read through the accessibility bus (AT-SPI, Debian's
pyatspi), keys and clicks go through xdotool, and results are checked with
qnl on the library file. Every wait is a bounded poll.
"""

import ctypes
import json
import os
import shutil
import subprocess
import time

import pyatspi

DEFAULT_TIMEOUT = 10.0


class E2EFailure(AssertionError):
    pass


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Polls Predicate until it returns a true value; returns that value. An
    E2EFailure raised by Predicate ends the wait at once."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except E2EFailure:
            raise
        except Exception as error:  # the accessible tree changes under us
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise E2EFailure(f"timed out after {timeout:.1f} s waiting for {what}{detail}")
        time.sleep(interval)


def check(condition, message):
    if not condition:
        raise E2EFailure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise E2EFailure(f"{what}: expected {expected!r}, got {actual!r}")


# ---- X11 -------------------------------------------------------------------------


class _XClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


def request_window_close(window_id):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, capture_output=True)


# ---- Accessibility tree ------------------------------------------------------------


def children(acc):
    try:
        count = acc.childCount
    except Exception:
        return []
    result = []
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            child = None
        if child is not None:
            result.append(child)
    return result


def showing(acc):
    try:
        states = acc.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def enabled(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_ENABLED)
    except Exception:
        return False


def checked(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:
        return False


def role(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return ""


def name(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def text_of(acc):
    """The text of a text control, else its name."""
    try:
        text = acc.queryText()
        return text.getText(0, -1)
    except Exception:
        return name(acc)


def find_all(root, predicate, max_depth=40, visible_only=True):
    found = []
    stack = [(root, 0)]
    while stack:
        acc, depth = stack.pop()
        if visible_only and depth > 1 and not showing(acc):
            continue
        if predicate(acc):
            found.append(acc)
        if depth < max_depth:
            for child in reversed(children(acc)):
                stack.append((child, depth + 1))
    return found


def matcher(role_name=None, name_is=None, name_starts=None, name_contains=None):
    def predicate(acc):
        if role_name is not None and role(acc) != role_name:
            return False
        n = name(acc)
        if name_is is not None and n != name_is:
            return False
        if name_starts is not None and not n.startswith(name_starts):
            return False
        if name_contains is not None and name_contains not in n:
            return False
        return True

    return predicate


# ---- The program -------------------------------------------------------------------


class Environment:
    """A private home, runtime folder and accessibility bus for one test run."""

    def __init__(self, work, quenlith, qnl):
        self.work = work
        self.quenlith = quenlith
        self.qnl_path = qnl
        self.home = os.path.join(work, "home")
        self.env = dict(os.environ)
        self.env.update(
            {
                "HOME": self.home,
                "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                "XDG_RUNTIME_DIR": os.path.join(work, "run"),
                "QT_QPA_PLATFORM": "xcb",
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                "QT_ACCESSIBILITY": "1",
                "LANG": "C.UTF-8",
            }
        )
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key], exist_ok=True)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(self.home, "Documents"), exist_ok=True)
        self.bus = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        wait_until(self._bus_ready, timeout=10, what="the accessibility bus")

    @staticmethod
    def _bus_ready():
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"],
            capture_output=True,
            text=True,
        )
        return result.returncode == 0 and "unix:" in result.stdout

    def close(self):
        if self.bus.poll() is None:
            self.bus.terminate()
            try:
                self.bus.wait(5)
            except subprocess.TimeoutExpired:
                self.bus.kill()

    @property
    def settings_file(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "BrindleLib", "settings.json")

    def settings(self):
        with open(self.settings_file, encoding="utf-8") as f:
            return json.load(f)

    def qnl(self, *args, library=None, expect_code=0):
        command = [self.qnl_path]
        if library:
            command += ["-l", library]
        command += [str(a) for a in args]
        result = subprocess.run(command, capture_output=True, text=True, env=self.env)
        if result.returncode != expect_code:
            raise E2EFailure(f"qnl {' '.join(map(str, args))} exited {result.returncode}: {result.stderr}")
        return result.stdout

    def qnl_json(self, *args, library=None):
        return json.loads(self.qnl(*args, library=library))

    def start(self, *args):
        return Program(self, list(args))

    def write_settings(self, **values):
        """Writes the settings file the program reads at its next start."""
        os.makedirs(os.path.dirname(self.settings_file), exist_ok=True)
        current = {}
        if os.path.exists(self.settings_file):
            current = self.settings()
        current.update(values)
        with open(self.settings_file, "w", encoding="utf-8") as f:
            json.dump(current, f)

    def new_library(self, name="Prompts.qnldb"):
        """An empty library that the next start opens."""
        path = os.path.join(self.home, name)
        self.qnl("init", library=path)
        self.write_settings(lastLibrary=path, left=0, top=0, width=1280, height=860)
        return path

    def create_document(self, library, folder, title, markdown, role="prompt"):
        source = os.path.join(self.work, "source.md")
        with open(source, "w", encoding="utf-8") as f:
            f.write(markdown)
        return self.qnl_json("new", folder, title, "--role", role, source, library=library)["id"]

    def nodes(self, library, trash=False):
        return self.qnl_json("nodes", *(["--trash"] if trash else []), library=library)

    def node_by_title(self, library, title, trash=False):
        return next((n for n in self.nodes(library, trash) if n["title"] == title), None)

    def clipboard(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, env=self.env)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None


class Program:
    """One start of quenlith, found on the accessibility bus."""

    def __init__(self, environment, args):
        self.environment = environment
        self.process = subprocess.Popen(
            [environment.quenlith, *args],
            env=environment.env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
        self.app = wait_until(self._find_app, timeout=20, what="quenlith on the accessibility bus")
        self.window = wait_until(
            lambda: next((c for c in children(self.app) if role(c) == "frame" and showing(c)), None),
            what="the main window",
        )
        self.window_id = wait_until(self._find_window_id, what="the main window's X window")

    def _find_app(self):
        if self.process.poll() is not None:
            raise E2EFailure(
                f"quenlith ended early with {self.process.returncode}: "
                f"{self.process.stderr.read().decode(errors='replace')}"
            )
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def _find_window_id(self):
        result = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)], capture_output=True, text=True
        )
        ids = [int(line) for line in result.stdout.split()]
        return ids[0] if ids else None

    # ---- finding ----
    def find(self, role_name=None, name_is=None, name_starts=None, name_contains=None, root=None,
             timeout=DEFAULT_TIMEOUT, what=None):
        predicate = matcher(role_name, name_is, name_starts, name_contains)
        label = what or f"{role_name or 'widget'} {name_is or name_starts or name_contains or ''}".strip()

        def look():
            roots = [root] if root is not None else [self.app]
            for r in roots:
                found = find_all(r, predicate)
                if found:
                    return found[0]
            return None

        return wait_until(look, timeout=timeout, what=label)

    def find_all(self, role_name=None, name_is=None, root=None):
        return find_all(root or self.app, matcher(role_name, name_is))

    def dialog(self, title=None, timeout=DEFAULT_TIMEOUT):
        def look():
            for c in children(self.app):
                if role(c) in ("dialog", "frame", "alert", "file chooser") and showing(c) and c != self.window:
                    if title is None or name(c) == title:
                        return c
            return None

        return wait_until(look, timeout=timeout, what=f"dialog {title or ''}")

    def no_dialog(self, timeout=DEFAULT_TIMEOUT):
        def none():
            return not any(
                role(c) in ("dialog", "alert", "file chooser") and showing(c) for c in children(self.app)
            )

        wait_until(none, timeout=timeout, what="the dialog to close")

    # ---- reading ----
    def editor(self, timeout=DEFAULT_TIMEOUT):
        return self.find("text", name_is="Markdown editor", timeout=timeout)

    def editor_text(self):
        return text_of(self.editor())

    def tree_cell(self, title, timeout=DEFAULT_TIMEOUT):
        tree = self.find("tree", root=self.window)
        return self.find("table cell", name_is=title, root=tree, timeout=timeout)

    def tab_names(self):
        names = []
        for tabs in find_all(self.window, matcher("page tab list")):
            names += [name(t) for t in children(tabs) if role(t) == "page tab"]
        return names

    def title(self):
        return name(self.window)

    def status_panels(self):
        bar = self.find("status bar")
        return [name(c) for c in children(bar)]

    def status(self):
        return self.status_panels()[0]

    # ---- acting ----
    def click(self, acc, button=1):
        component = acc.queryComponent()
        x, y, w, h = component.getExtents(pyatspi.DESKTOP_COORDS)
        check(w > 0 and h > 0, f"{role(acc)} {name(acc)!r} has no area on screen")
        xdotool("mousemove", x + w // 2, y + h // 2)
        xdotool("click", button)

    def press(self, acc):
        """Runs a widget's default action, as a screen reader does."""
        action = acc.queryAction()
        check(action.nActions > 0, f"{role(acc)} {name(acc)!r} has no action")
        action.doAction(0)

    def menu(self, menu_name, item_name):
        """Opens a menu of the menu bar with the mouse and clicks one of its items.
        (A screen reader's action call would block while the item's dialog is open.)"""
        bar = self.find("menu bar")
        menu = self.find("menu item", name_is=menu_name, root=bar)
        self.click(menu)
        item = wait_until(
            lambda: next((acc for acc in find_all(menu, matcher("menu item", name_is=item_name))), None),
            what=f"menu item {item_name}",
        )
        check(enabled(item), f"menu item {item_name} is disabled")
        self.click(item)

    def focus_window(self):
        """Clicks an empty spot of the window so that keys reach it (there is no window manager)."""
        label = self.find("status bar")
        self.click(label)

    def key(self, *keys):
        for k in keys:
            xdotool("key", "--clearmodifiers", k)

    def type(self, text):
        xdotool("type", "--delay", "15", text)

    def set_text(self, acc, text):
        self.click(acc)
        self.key("ctrl+a")
        self.type(text)

    def choose_file(self, path, title=None):
        """Fills the file name of a file dialog and accepts it."""
        dialog = self.dialog(title)
        field = self.find("text", root=dialog, what="the file name field")
        for candidate in find_all(dialog, matcher("text")):
            if "name" in name(candidate).lower():
                field = candidate
                break
        self.set_text(field, path)
        self.key("Return")
        self.no_dialog()

    def answer(self, button_name, title=None):
        """Presses a button of the dialog on screen that has it."""

        def look():
            for c in children(self.app):
                if c == self.window or not showing(c):
                    continue
                if title is not None and name(c) != title:
                    continue
                found = find_all(c, matcher("push button", name_is=button_name))
                if found:
                    return c, found[0]
            return None

        dialog, button = wait_until(look, what=f"a dialog with the button {button_name}")
        self.press(button)
        # The dialog goes away before the next question may come.
        wait_until(lambda: not showing(dialog), what=f"the dialog answered with {button_name} to close")

    def top_levels(self):
        return [(role(c), name(c), showing(c)) for c in children(self.app)]

    # ---- ending ----
    def close(self, timeout=20):
        """Asks the window to close, as its close button does, and waits for the program to end."""
        request_window_close(self.window_id)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise E2EFailure("the program did not end after the close request")
        check(code == 0, f"quenlith exited with {code}: {self.process.stderr.read().decode(errors='replace')}")

    def running(self):
        return self.process.poll() is None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(5)



def screenshot(path):
    """The whole screen as PNG (ImageMagick's import), when it is installed."""
    if shutil.which("import"):
        subprocess.run(["import", "-window", "root", path], check=False, capture_output=True)
