"""The module as a Python project: pip installs it from a copy of python/
into a fresh venv, offline, with Debian's build backend, and the installed
module drives the simulated board with the avrusb of this build."""

import os
import shutil
import subprocess
import sys

from simulated import END, START

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DRIVE = """
import importlib.metadata, sys, avrusb
print(avrusb.__file__)
print(importlib.metadata.version("avrusb"), avrusb.__version__)
with avrusb.Board(program=sys.argv[1:]) as board:
    print(board.servo(50))
"""


def test_pip_installs_into_a_fresh_venv(tmp_path, sim):
    project = tmp_path / "project"
    shutil.copytree(PROJECT, project, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    venv = tmp_path / "venv"
    python = venv / "bin" / "python"
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("PYTHON", "PIP_"))}
    environment.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INPUT="1",
                       PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1")

    def run(*words):
        done = subprocess.run(words, env=environment, cwd=tmp_path, capture_output=True,
                              text=True, timeout=100)
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    run(sys.executable, "-m", "venv", "--system-site-packages", str(venv))
    run(str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation", str(project))

    site = run(str(python), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))")
    installed = venv / site.strip() / "avrusb"
    files = sorted(str(path.relative_to(installed.parent)) for path in installed.iterdir()
                   if path.name != "__pycache__")
    # What CMake installs for the Debian package, the same files.
    assert files == sorted(os.environ["PYTHON_MODULE_FILES"].split(":"))

    module, versions, servo = run(str(python), "-c", DRIVE, *sim.program()).splitlines()
    assert module == str(installed / "__init__.py")
    assert versions.split() == [os.environ["PROJECT_VERSION"]] * 2
    assert servo == "2250"
    assert sim.requests() == START + ["request 9 (servo value) value 2250"] + END
