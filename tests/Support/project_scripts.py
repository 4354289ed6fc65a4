"""Stand-ins for checks of the project scripts (game_modules.py, build_game.py) that run without a compiler or a
built player: a `cmake` that "configures" the module Game and "builds" it by publishing an artifact manifest and
an empty library into the project's Library/Modules, as the real build does, and a build folder whose
SolvarinPlayer and model_import_worker are empty programs (so a package "starts"), beside empty stand-ins of the
runtime library, the shader library and the runtime UI's fonts."""
import json
import os
import stat
import subprocess
import sys

# `cmake -S <driver> -B <out> ...` names the module; `cmake --build <out>` publishes it beside <out>'s
# Library/ModuleBuild/<configuration>/out.
FAKE_CMAKE = """#!/bin/sh
if [ "$1" = "-S" ]; then mkdir -p "$4" && printf Game > "$4/modules.txt"; fi
if [ "$1" = "--build" ]; then
  m="$2/../../../Modules"
  mkdir -p "$m/Game" && : > "$m/Game/libGame.so" &&
  printf '{"version": 1, "module": "Game", "binary": "Library/Modules/Game/libGame.so"}' > "$m/Game.json"
fi
"""


def executable(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class Scripts:
    """Runs the scripts of a checkout's `scripts` folder with the stand-ins of `work`."""

    def __init__(self, scripts, work):
        self.scripts = os.path.abspath(scripts)
        self.work = work
        tools = os.path.join(work, "tools")
        executable(os.path.join(tools, "cmake"), FAKE_CMAKE)
        build = os.path.join(work, "build")
        for program in ("SolvarinPlayer", "model_import_worker"):
            executable(os.path.join(build, "bin", program), "#!/bin/sh\n")
        for stand_in in ("lib/libSolvarinRuntime.so.0", "lib/SolvarinShaders.metallib",
                         "Resources/RuntimeUI/LatoLatin-Regular.ttf", "Resources/RuntimeUI/LatoLatin-Bold.ttf",
                         "Resources/RuntimeUI/NotoSans-Regular.ttf"):
            os.makedirs(os.path.dirname(os.path.join(build, stand_in)), exist_ok=True)
            open(os.path.join(build, stand_in), "w").close()
        self.env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], PYTHONDONTWRITEBYTECODE="1",
                        SOLVARIN_BUILD_DIR=build)

    def run(self, script, *arguments):
        return subprocess.run([sys.executable, os.path.join(self.scripts, script), *arguments],
                              capture_output=True, text=True, env=self.env, timeout=300)

    def project(self, name, content):
        """A project folder `name` with the module source folder Source/Game and `content` (bytes, or a
        document written compact) as its Project.sproj; returns the folder and the file."""
        folder = os.path.join(self.work, name)
        os.makedirs(os.path.join(folder, "Source", "Game"))
        with open(os.path.join(folder, "Source", "Game", "CMakeLists.txt"), "w") as f:
            f.write("# built by the fake cmake\n")
        path = os.path.join(folder, "Project.sproj")
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else json.dumps(content).encode())
        return folder, path

