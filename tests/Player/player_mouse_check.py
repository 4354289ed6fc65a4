#!/usr/bin/env python3
"""The mouse in the player's own window on a virtual X display of its window's size, the clicks sent through the
X test extension as a person's: the pause menu opened by a scripted Escape frees the pointer, a click on RESUME
closes it and the game holds the pointer again; the settings opened from the pause menu change to the audio
page at a click on its AUDIO tab (the screen read back from the display). Each wait gives up after a bounded
number of steps with a message.

usage: player_mouse_check.py <SolvarinPlayer> <sample project folder>
"""
import ctypes
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import sample_tree  # noqa: E402

WIDTH, HEIGHT = 1280, 720
# Where the entries lie in the full-screen window (the runtime UI of the sample at 1280 x 720).
RESUME = (640, 176)
TABS = {"DISPLAY": (441, 218), "AUDIO": (612, 218)}
# Steps of half a second a wait takes at most.
STEPS = 240


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Display:
    """A virtual X display of its own and the X test extension's pointer on it."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                                        "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage = None
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(self.name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the virtual display {self.name}")

    def click(self, point, held=0.15):
        """Moves the pointer there in a few steps, then presses and releases the left button."""
        for step in (4, 3, 2, 1, 0):
            self.xtst.XTestFakeMotionEvent(self.display, -1, point[0] + 3 * step, point[1] + 2 * step, 0)
            self.x11.XFlush(self.display)
            time.sleep(0.05)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.x11.XFlush(self.display)
        time.sleep(held)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def brightness(self, point, radius=6):
        """The mean of the RGB channels around a point of the screen."""
        x0, y0 = point[0] - radius, point[1] - radius
        image = self.x11.XGetImage(self.display, self.x11.XDefaultRootWindow(self.display), x0, y0, 2 * radius,
                                   2 * radius, 0xFFFFFFFF, 2)
        if not image:
            return 0.0
        picture = image.contents
        total = 0
        for y in range(picture.height):
            for x in range(picture.width):
                at = y * picture.bytes_per_line + x * 4
                total += picture.data[at] + picture.data[at + 1] + picture.data[at + 2]
        return total / (3 * picture.width * picture.height)

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=30)


class Player:
    """The player in full screen on the display; its trace lines arrive on a queue."""

    def __init__(self, player, copy, display, data, keys):
        env = dict(os.environ, DISPLAY=display.name, XDG_DATA_HOME=data, XDG_CONFIG_HOME=data)
        for name in ("QT_QPA_PLATFORM", "SOLVARIN_RUNTIME_WINDOWED", "SOLVARIN_RUNTIME_FRONTEND"):
            env.pop(name, None)
        self.process = subprocess.Popen([player, "--project", copy, *keys, "--ui-trace", "--quit-after-frames",
                                         "100000"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        env=env)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, words):
        """The first trace line from now on that ends with the words; nothing when the player ends first or
        the steps run out."""
        for _ in range(STEPS):
            try:
                line = self.lines.get(timeout=0.5)
            except queue.Empty:
                continue
            if line is None:
                return None
            if line.startswith("frame "):
                self.seen.append(line)
            if line.startswith("frame ") and line.endswith(words):
                return line
        return None

    def end(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.stderr.read()[-600:]


def frame_of(line):
    return int(line.split()[1])


def resume(player_path, copy, work, failures):
    display = Display()
    try:
        player = Player(player_path, copy, display, os.path.join(work, "resume"), ["--key", "30:Escape"])
        paused = player.wait_for(" screen Pause") and player.wait_for(" cursor free")
        if not paused:
            failures.append(f"resume: the pause menu did not open: {player.seen}, {player.end()!r}")
            return
        display.click(RESUME)
        running = player.wait_for(" screen None")
        captured = running and player.wait_for(" cursor captured")
        if not running or not captured or frame_of(running) <= frame_of(paused):
            failures.append(f"resume: a click on RESUME did not resume the game: {player.seen}")
        player.end()
    finally:
        display.close()


def audio_page(player_path, copy, work, failures):
    display = Display()
    try:
        player = Player(player_path, copy, display, os.path.join(work, "audio"),
                        ["--key", "30:Escape", "--key", "34:Down", "--key", "38:Return"])
        if not player.wait_for(" screen Settings"):
            failures.append(f"audio: the settings did not open: {player.seen}, {player.end()!r}")
            return
        time.sleep(1.0)
        before = {name: display.brightness(point) for name, point in TABS.items()}
        if not before["DISPLAY"] > before["AUDIO"] + 8:
            failures.append(f"audio: the display tab is not the lit one before the click: {before}")
        display.click(TABS["AUDIO"])
        # The page changes at the next frames: read the tabs back until the audio tab is the lit one.
        after = before
        for _ in range(STEPS // 4):
            time.sleep(0.5)
            after = {name: display.brightness(point) for name, point in TABS.items()}
            if after["AUDIO"] > after["DISPLAY"] + 8:
                break
        else:
            failures.append(f"audio: a click on AUDIO did not show its page: tabs {before} then {after}")
        if player.process.poll() is not None:
            failures.append(f"audio: the player ended: {player.seen}")
        player.end()
    finally:
        display.close()


def main() -> int:
    player, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "Sample")
        sample_tree.copy_sample(sample, copy)
        resume(player, copy, work, failures)
        audio_page(player, copy, work, failures)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
