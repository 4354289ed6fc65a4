"""The only way a spatial tool runs code that came with a task bundle or an archive.

The code runs in a child in new user, network, mount and PID namespaces (util-linux `unshare`), whose root
is a fresh tmpfs holding only the Python installation, a few device files, the runner and, when asked, the
spatial library, all read-only, plus one writable folder: a fresh temporary folder that is the child's HOME
and holds a read-only copy of the bundle. The child has no capabilities, no way to gain them, an environment
of PATH, HOME and PYTHONDONTWRITEBYTECODE only, CPU, memory, file-size, descriptor and process limits, and a
wall-clock limit per request, after which its whole process group is killed. It talks to the tool in JSON
lines over its standard input and output; model requests are made by the tool, never by the task code.

A tool that itself runs behind a preloaded sanitizer runtime (a sanitized build's checks) gives a child that
gets the spatial library those runtime files too, read-only in /opt/sanitizer, an LD_PRELOAD of them and its
sanitizer options, and no address-space limit: a sanitized library loads only behind its runtime.
"""
import ctypes
import json
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

UNSHARE = shutil.which("unshare", path="/usr/bin:/bin:/usr/sbin:/sbin")
NO_SANDBOX = "no sandbox for task code"
# Where things appear inside; fixed so that two runs of one bundle see the same paths.
HOME = "/sandbox"
BUNDLE = HOME + "/bundle"
RUNNER = "/opt/svtools/sandbox_runner.py"
LIBRARY = "/opt/spatial/libSolvarinSpatial.so"
SANITIZER = "/opt/sanitizer"
PATH = "/usr/local/bin:/usr/bin:/bin"

CPU_SECONDS = 60
ADDRESS_SPACE_BYTES = 2 * 1024 ** 3
FILE_SIZE_BYTES = 256 * 1024 ** 2
OPEN_FILES = 256
PROCESSES = 64
DEFAULT_WALL_SECONDS = 30.0
MAX_LINE_BYTES = 8 * 1024 * 1024
SETUP_FAILED = 3


class SandboxError(Exception):
    """The task code failed, misbehaved or overran a limit; the message names the sandbox."""


class SandboxUnavailable(SandboxError):
    """No sandbox could be made on this machine; nothing ran."""


SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
_SANITIZER_RUNTIME = re.compile(r"lib(asan|ubsan)\.so(\.[0-9]+)*")
# ASan's exception interceptor needs the C++ runtime loaded before the library that throws.
_CXX_RUNTIME = re.compile(r"libstdc\+\+\.so(\.[0-9]+)*")


def sanitizer_runtime(environ):
    """The sanitizer runtime `environ` preloads, as (real paths of the LD_PRELOAD files, sanitizer options),
    when LD_PRELOAD names libasan or libubsan and nothing but those and the C++ runtime, each an absolute
    path to a regular file, no two of one name; else ([], {})."""
    files = []
    for name in environ.get("LD_PRELOAD", "").replace(":", " ").split():
        real = os.path.realpath(name)
        base = os.path.basename(real)
        if not os.path.isabs(name) or not os.path.isfile(real) or not (
                _SANITIZER_RUNTIME.fullmatch(base) or _CXX_RUNTIME.fullmatch(base)):
            return [], {}
        if base in map(os.path.basename, files):
            return [], {}
        files.append(real)
    if not any(_SANITIZER_RUNTIME.fullmatch(os.path.basename(path)) for path in files):
        return [], {}
    return files, {name: environ[name] for name in SANITIZER_OPTIONS if name in environ}


MAX_BUNDLE_BYTES = 1024 ** 3
MAX_BUNDLE_FILES = 20000


def copy_bundle(source, target, max_bytes=MAX_BUNDLE_BYTES, max_files=MAX_BUNDLE_FILES):
    """Copies the folders and regular files of `source` to the new `target`. Links, pipes, sockets and
    devices are left out (never followed or opened), and "__pycache__" too; SandboxError when the bundle
    holds more than `max_files` files or `max_bytes` bytes."""
    if not os.path.isdir(source) or os.path.islink(source):
        raise SandboxError("%s is not a bundle folder" % source)
    plan, total = [], 0
    for base, folders, names in os.walk(source, followlinks=False):
        folders[:] = sorted(f for f in folders if f != "__pycache__" and not os.path.islink(os.path.join(base, f)))
        for name in sorted(names):
            path = os.path.join(base, name)
            state = os.lstat(path)
            if not stat.S_ISREG(state.st_mode):
                continue
            total += state.st_size
            plan.append(os.path.relpath(path, source))
            if len(plan) > max_files or total > max_bytes:
                raise SandboxError("the bundle holds more than %d files or %d bytes" % (max_files, max_bytes))
        for folder in folders:
            plan.append(os.path.relpath(os.path.join(base, folder), source) + os.sep)
    os.mkdir(target)
    for relative in sorted(plan):
        destination = os.path.join(target, relative)
        if relative.endswith(os.sep):
            os.makedirs(destination, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        # O_NOFOLLOW: a file swapped for a link after the walk is not followed either.
        descriptor = os.open(os.path.join(source, relative), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        with os.fdopen(descriptor, "rb") as stream, open(destination, "wb") as copy:
            if not stat.S_ISREG(os.fstat(stream.fileno()).st_mode):
                raise SandboxError("%s changed while the bundle was copied" % relative)
            shutil.copyfileobj(stream, copy)


class Sandbox:
    """One sandboxed child. `bundle` is copied in (read-only at /sandbox/bundle); `files` maps extra names
    below the bundle copy to host files copied in beside it (scripted policies). Use as a context manager,
    or call `close()`; `call()` sends one request and returns its reply object."""

    def __init__(self, bundle=None, files=None, library=None, wall_seconds=DEFAULT_WALL_SECONDS):
        self.wall_seconds = wall_seconds
        self._process = None
        self._buffer = b""
        self._folder = tempfile.mkdtemp(prefix="solvarin-sandbox-")
        try:
            self._start(bundle, files or {}, library)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def _start(self, bundle, files, library):
        if UNSHARE is None:
            raise SandboxUnavailable(NO_SANDBOX)
        home = os.path.join(self._folder, "home")
        os.mkdir(home, 0o700)
        os.mkdir(os.path.join(home, "tmp"), 0o700)
        copy = os.path.join(home, "bundle")
        if bundle is not None:
            copy_bundle(bundle, copy)
        else:
            os.mkdir(copy)
        for name, source in files.items():
            if os.path.isabs(name) or ".." in name.split("/"):
                raise SandboxError("%s is not a name inside the sandbox" % name)
            os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
            shutil.copyfile(source, os.path.join(copy, name))
        os.mkdir(os.path.join(self._folder, "root"), 0o700)
        python = os.path.realpath(sys.executable)
        # Only a sanitized library needs its runtime, so a child without the library never gets one.
        preload, options = sanitizer_runtime(os.environ) if library else ([], {})
        config = {
            "folder": self._folder,
            "python": python,
            "prefixes": sorted({os.path.realpath(sys.base_prefix), os.path.realpath(sys.prefix)}),
            "runner": os.path.join(os.path.dirname(os.path.abspath(__file__)), "sandbox_runner.py"),
            "library": os.path.realpath(library) if library else None,
            "preload": preload,
            "sanitizer_options": options,
        }
        # What task code prints goes nowhere: a log outside the sandbox would be a place it could fill.
        self._stderr = open(os.devnull, "wb")
        command = [UNSHARE, "--user", "--map-root-user", "--net", "--mount", "--pid", "--fork", "--kill-child",
                   "--", python, "-I", "-S", os.path.abspath(__file__), "--inside", json.dumps(config)]
        try:
            self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                             stderr=self._stderr, env={"PATH": PATH}, cwd=self._folder,
                                             close_fds=True, start_new_session=True)
        except OSError:
            raise SandboxUnavailable(NO_SANDBOX) from None
        try:
            hello = self._read_reply(self.wall_seconds)
        except SandboxError:
            raise SandboxUnavailable(NO_SANDBOX) from None
        if hello.get("ready") is not True:
            raise SandboxUnavailable(NO_SANDBOX)

    def call(self, request, wall_seconds=None):
        """Sends one request object; returns the reply object. A reply {"ok": false, "error": text} becomes a
        SandboxError naming the sandbox, as does a dead child, garbage on the channel or an overrun."""
        if self._process is None:
            raise SandboxError("the sandbox is closed")
        line = json.dumps(request, sort_keys=True).encode("utf-8") + b"\n"
        try:
            self._process.stdin.write(line)
            self._process.stdin.flush()
        except (BrokenPipeError, OSError):
            self._kill()
            raise SandboxError("task code in the sandbox ended without an answer") from None
        reply = self._read_reply(self.wall_seconds if wall_seconds is None else wall_seconds)
        if reply.get("ok") is not True:
            error = reply.get("error")
            raise SandboxError("task code failed in the sandbox: %s" % (error if isinstance(error, str) else "no reason given"))
        return reply

    def _read_reply(self, wall_seconds):
        deadline = time.monotonic() + wall_seconds
        stream = self._process.stdout.fileno()
        while b"\n" not in self._buffer:
            if len(self._buffer) > MAX_LINE_BYTES:
                self._kill()
                raise SandboxError("task code in the sandbox wrote more than %d bytes in one answer" % MAX_LINE_BYTES)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                self._kill()
                raise SandboxError("task code exceeded the sandbox time limit of %g s" % wall_seconds)
            ready, _, _ = select.select([stream], [], [], remaining)
            if not ready:
                continue
            chunk = os.read(stream, 65536)
            if not chunk:
                self._kill()
                raise SandboxError("task code in the sandbox ended without an answer")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        try:
            reply = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            reply = None
        if not isinstance(reply, dict):
            self._kill()
            raise SandboxError("task code wrote something other than an answer on the sandbox channel")
        return reply

    def _kill(self):
        process, self._process = self._process, None
        if process is None:
            return
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        process.wait()
        for stream in (process.stdin, process.stdout):
            try:
                stream.close()
            except OSError:
                pass

    def close(self):
        """Ends the child and its whole process group and removes the temporary folder."""
        self._kill()
        stderr = getattr(self, "_stderr", None)
        if stderr is not None:
            stderr.close()
        shutil.rmtree(self._folder, ignore_errors=True)


def probe():
    """Raises SandboxUnavailable unless an empty sandbox can be made and answers."""
    with Sandbox(wall_seconds=DEFAULT_WALL_SECONDS):
        pass


# --- Inside the namespaces, before any bundle code runs ------------------------------------------------

MS_RDONLY, MS_NOSUID, MS_NODEV, MS_NOEXEC = 1, 2, 4, 8
MS_REMOUNT, MS_BIND, MS_REC, MS_PRIVATE = 32, 4096, 16384, 1 << 18
MS_NOATIME, MS_NODIRATIME, MS_RELATIME, MS_STRICTATIME = 1024, 2048, 1 << 21, 1 << 24
MNT_DETACH = 2
PR_SET_NO_NEW_PRIVS, PR_CAPBSET_DROP, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL = 38, 24, 47, 4
PIVOT_ROOT = {"x86_64": 155, "aarch64": 41, "riscv64": 41, "ppc64le": 203, "s390x": 217}


def _libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_void_p]
    libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]
    return libc


def _check(result, what):
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, "%s: %s" % (what, os.strerror(error)))


def _mount(libc, source, target, kind, flags, data=None):
    encode = lambda text: None if text is None else text.encode()
    _check(libc.mount(encode(source), encode(target), encode(kind), flags, encode(data)), "mount %s" % target)


def _locked_flags(path):
    # A remount in a user namespace must keep the flags the parent namespace's mount has.
    flags = os.statvfs(path).f_flag
    result = 0
    for st, ms in ((os.ST_NOSUID, MS_NOSUID), (os.ST_NODEV, MS_NODEV), (os.ST_NOEXEC, MS_NOEXEC),
                   (os.ST_NOATIME, MS_NOATIME), (os.ST_NODIRATIME, MS_NODIRATIME), (os.ST_RELATIME, MS_RELATIME)):
        if flags & st:
            result |= ms
    return result


def _bind(libc, source, target, writable=False):
    if os.path.isdir(source):
        os.makedirs(target, exist_ok=True)
    else:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "a").close()
    locked = _locked_flags(source)
    _mount(libc, source, target, None, MS_BIND)
    # Device files keep working; nothing else can hold a device node or a set-user-id program.
    flags = MS_REMOUNT | MS_BIND | MS_NOSUID | locked
    flags |= 0 if writable else MS_RDONLY
    flags |= 0 if source.startswith("/dev/") else MS_NODEV
    _mount(libc, None, target, None, flags)


def _build_root(libc, config):
    folder = config["folder"]
    root = os.path.join(folder, "root")
    _mount(libc, None, "/", None, MS_REC | MS_PRIVATE)
    _mount(libc, "tmpfs", root, "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755")
    _bind(libc, "/usr", root + "/usr")
    for name in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        host = "/" + name
        if os.path.islink(host):
            os.symlink(os.readlink(host), root + host)
        elif os.path.isdir(host):
            _bind(libc, host, root + host)
    for prefix in config["prefixes"]:
        if prefix != "/usr" and not prefix.startswith("/usr/"):
            _bind(libc, prefix, root + prefix)
    for device in ("null", "zero", "full", "random", "urandom"):
        _bind(libc, "/dev/" + device, root + "/dev/" + device, writable=True)
    _bind(libc, config["runner"], root + RUNNER)
    if config.get("library"):
        _bind(libc, config["library"], root + LIBRARY)
    for runtime in config.get("preload", []):
        _bind(libc, runtime, root + SANITIZER + "/" + os.path.basename(runtime))
    _bind(libc, os.path.join(folder, "home"), root + HOME, writable=True)
    _bind(libc, root + BUNDLE, root + BUNDLE)
    os.symlink(HOME + "/tmp", root + "/tmp")
    os.chdir(root)
    machine = os.uname().machine
    if machine not in PIVOT_ROOT:
        raise OSError("no pivot_root on %s" % machine)
    _check(libc.syscall(PIVOT_ROOT[machine], b".", b"."), "pivot_root")
    _check(libc.umount2(b".", MNT_DETACH), "detach the old root")
    os.chdir("/")
    _mount(libc, None, "/", None, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV)
    os.chdir(HOME)


def _drop_privileges(libc, sanitized):
    import resource
    limits = [(resource.RLIMIT_CPU, CPU_SECONDS), (resource.RLIMIT_FSIZE, FILE_SIZE_BYTES),
              (resource.RLIMIT_NOFILE, OPEN_FILES), (resource.RLIMIT_NPROC, PROCESSES), (resource.RLIMIT_CORE, 0)]
    # ASan reserves terabytes of shadow memory as address space at start, which any such limit refuses.
    if not sanitized:
        limits.append((resource.RLIMIT_AS, ADDRESS_SPACE_BYTES))
    for limit, value in limits:
        resource.setrlimit(limit, (value, value))
    for capability in range(64):
        libc.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0)
    libc.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0)

    class Header(ctypes.Structure):
        _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]

    class Data(ctypes.Structure):
        _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32), ("inheritable", ctypes.c_uint32)]

    header = Header(0x20080522, 0)
    data = (Data * 2)()
    _check(libc.capset(ctypes.byref(header), data), "capset")
    _check(libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), "no_new_privs")


def _inside(config_text):
    try:
        config = json.loads(config_text)
        libc = _libc()
        _build_root(libc, config)
        preload = config.get("preload", [])
        _drop_privileges(libc, bool(preload))
        os.closerange(3, 1 << 16)
        argv = [config["python"], "-s", "-B", RUNNER, BUNDLE]
        if config.get("library"):
            argv.append(LIBRARY)
        environment = {"PATH": PATH, "HOME": HOME, "PYTHONDONTWRITEBYTECODE": "1"}
        if preload:
            environment.update(config["sanitizer_options"],
                               LD_PRELOAD=" ".join(SANITIZER + "/" + os.path.basename(path) for path in preload))
        os.execve(config["python"], argv, environment)
    except Exception as error:  # noqa: BLE001 - every setup fault means no sandbox
        sys.stderr.write("sandbox setup failed: %s\n" % error)
        sys.stderr.flush()
        os._exit(SETUP_FAILED)


if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "--inside":
    _inside(sys.argv[2])
