"""A virtual X display of its own for the player's window, input sent through the X test extension as a person's
(the pointer and its motion, its buttons, held keys), the screen read back; and the player on it, its trace lines on a queue.
Each wait gives up after a bounded number of steps."""
import ctypes
import os
import queue
import subprocess
import threading
import time

from png_rgba import write_png_rgba

# Steps of half a second without a single line from the player after which a wait gives up: a hang, not a
# slow machine, whose waits are counted in the frames the player reports.
STEPS = 240
# Game frames a wait for a trace line takes at most.
FRAMES = 3000


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Display:
    """A virtual X display of its own and the X test extension's pointer and keyboard on it."""

    def __init__(self, width=1280, height=720):
        read, write = os.pipe()
        self.width, self.height = width, height
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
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
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeRelativeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                           ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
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

    def button(self, number, down):
        """Presses (down) or releases a pointer button: 1 left, 2 middle, 3 right."""
        self.xtst.XTestFakeButtonEvent(self.display, number, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def move_by(self, dx, dy, steps=20):
        """Moves the pointer by (dx, dy) from wherever it is, in `steps` relative motions 50 ms apart, as a hand
        does; a window that holds the pointer at a place sees each one as motion away from it."""
        for step in range(steps):
            self.xtst.XTestFakeRelativeMotionEvent(self.display, dx * (step + 1) // steps - dx * step // steps,
                                                   dy * (step + 1) // steps - dy * step // steps, 0)
            self.x11.XFlush(self.display)
            time.sleep(0.05)

    def key(self, name, down):
        """Presses (down) or releases the key of an X keysym name ("w", "Escape")."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        if not code:
            raise RuntimeError(f"the virtual display has no key {name!r}")
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def _image(self, x, y, width, height):
        """The screen's pixels in the box as (width, height, bytes per line, bytes: B, G, R, X per pixel)."""
        image = self.x11.XGetImage(self.display, self.x11.XDefaultRootWindow(self.display), x, y, width, height,
                                   0xFFFFFFFF, 2)
        if not image:
            return width, height, 4 * width, bytes(4 * width * height)
        picture = image.contents
        shown = (picture.width, picture.height, picture.bytes_per_line,
                 ctypes.string_at(picture.data, picture.bytes_per_line * picture.height))
        self.x11.XDestroyImage(image)
        return shown

    def brightness(self, point, radius=6):
        """The mean of the RGB channels around a point of the screen."""
        width, height, stride, data = self._image(point[0] - radius, point[1] - radius, 2 * radius, 2 * radius)
        total = sum(data[y * stride + x * 4 + c] for y in range(height) for x in range(width) for c in range(3))
        return total / (3 * width * height)

    def shot(self, path):
        """Writes the whole screen to an RGBA PNG at `path`."""
        width, height, stride, data = self._image(0, 0, self.width, self.height)
        rows = []
        for y in range(height):
            line = bytearray(data[y * stride:y * stride + 4 * width])
            line[0::4], line[2::4], line[3::4] = line[2::4], line[0::4], b"\xff" * width
            rows.append(bytes(line))
        write_png_rgba(path, width, height, rows)
        return path

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=30)


class Player:
    """The player in full screen on the display; its trace lines arrive on a queue. With `frontend` the project
    starts at its front end (the title, then the main menu)."""

    def __init__(self, player, copy, display, data, keys, frontend=False):
        env = dict(os.environ, DISPLAY=display.name, XDG_DATA_HOME=data, XDG_CONFIG_HOME=data)
        for name in ("QT_QPA_PLATFORM", "SOLVARIN_RUNTIME_WINDOWED", "SOLVARIN_RUNTIME_FRONTEND"):
            env.pop(name, None)
        if frontend:
            env["SOLVARIN_RUNTIME_FRONTEND"] = "1"
        self.process = subprocess.Popen([player, "--project", copy, *keys, "--ui-trace", "--frame-trace",
                                         "--quit-after-frames", "100000"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        self.seen = []
        # Every other line the player wrote on standard output.
        self.output = []
        # The newest game frame the player reported.
        self.frame = -1
        self.ended = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _next(self):
        """The next line, or None when the player ended or said nothing for STEPS half-seconds; game frames'
        own lines ("frame <n>") move `frame` on and come back as ""."""
        if self.ended:
            return None
        for _ in range(STEPS):
            try:
                line = self.lines.get(timeout=0.5)
            except queue.Empty:
                continue
            if line is None:
                # Once its output has closed, every later wait answers at once.
                self.ended = True
                return None
            words = line.split()
            if len(words) == 2 and words[0] == "frame" and words[1].isdigit():
                self.frame = int(words[1])
                return ""
            if line.startswith("frame "):
                self.seen.append(line)
            self.output.append(line)
            return line
        return None

    def wait_exit(self):
        """The exit status once the player has ended by itself and closed its output; None when it goes quiet
        for STEPS half-seconds first."""
        while True:
            line = self._next()
            if line is None:
                break
        try:
            return self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            return None

    def wait_for(self, words, frames=FRAMES):
        """The first trace line from now on that ends with the words; nothing when the player ends first, goes
        quiet, or plays `frames` game frames without it."""
        last = None
        while True:
            line = self._next()
            if line is None:
                return None
            if line.startswith("frame ") and line.endswith(words):
                return line
            if self.frame >= 0:
                last = self.frame + frames if last is None else last
                if self.frame >= last:
                    return None

    def wait_frames(self, count):
        """True once the player has played `count` more game frames; False when it ends or goes quiet first."""
        while self.frame < 0:
            if self._next() is None:
                return False
        goal = self.frame + count
        while self.frame < goal:
            if self._next() is None:
                return False
        return True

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
