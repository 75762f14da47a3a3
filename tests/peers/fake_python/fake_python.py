"""A stand-in for a Python interpreter, as the first-run setup sees one.

Copied to a file of any name (python, python3, .../bin/python) with this machine's real Python in
its first line. It reads what to do from NAME.json beside itself and appends one JSON line per call
to NAME.log: {"event": "start"|"end", "argv": [...]}. Keys of NAME.json (all optional):

  version         text printed for --version (default "Python 3.10.11")
  versionStream   "stdout" (default) or "stderr"
  versionExit     exit code of --version (default 0)
  pip             false: "-m pip ..." fails as a Python without pip does
  present         requirement names that "pip show" knows (case-insensitive)
  importable      module names that "-c 'import NAME'" finds
  installExit     exit code of "pip install" (default 0)
  installStderr   text written to standard error by "pip install"
  venvExit        exit code of "-m venv" (default 0)
  venv            NAME.json of the interpreter "-m venv DIR" creates as DIR/bin/python
  prefix          sys.prefix it reports (default: the folder above its own)
  basePrefix      sys.base_prefix it reports (default: prefix)
  delay           seconds each call takes (default 0)
"""
import json
import os
import shutil
import sys
import time

me = os.path.abspath(sys.argv[0])
try:
    with open(me + ".json", encoding="utf-8") as f:
        config = json.load(f)
except FileNotFoundError:
    config = {}
args = sys.argv[1:]


def log(event):
    with open(me + ".log", "a", encoding="utf-8") as f:
        f.write(json.dumps({"event": event, "argv": args}) + "\n")


def finish(code):
    time.sleep(float(config.get("delay", 0)))
    log("end")
    sys.stdout.flush()
    sys.exit(code)


def normal(name):
    return name.lower().replace("_", "-").replace(".", "-")


log("start")
if args == ["--version"]:
    stream = sys.stderr if config.get("versionStream") == "stderr" else sys.stdout
    stream.write(config.get("version", "Python 3.10.11") + "\n")
    finish(int(config.get("versionExit", 0)))

if args[:2] == ["-m", "pip"]:
    if config.get("pip") is False:
        sys.stderr.write(me + ": No module named pip\n")
        finish(1)
    if args[2:3] == ["show"]:
        name = args[3]
        if normal(name) in [normal(p) for p in config.get("present", [])]:
            sys.stdout.write("Name: %s\nVersion: 1.0\nLocation: %s\n" % (name, os.path.dirname(me)))
            finish(0)
        sys.stderr.write("WARNING: Package(s) not found: %s\n" % name)
        finish(1)
    if args[2:3] == ["install"]:
        code = int(config.get("installExit", 0))
        if config.get("installStderr"):
            sys.stderr.write(config["installStderr"] + "\n")
        if code == 0:
            sys.stdout.write("Successfully installed %s\n" % " ".join(args[3:]))
        finish(code)

if args[:2] == ["-m", "venv"]:
    code = int(config.get("venvExit", 0))
    if code == 0:
        folder = args[-1]
        os.makedirs(os.path.join(folder, "bin"), exist_ok=True)
        python = os.path.join(folder, "bin", "python")
        shutil.copy(me, python)
        made = dict(config.get("venv", {}))
        made.setdefault("prefix", folder)
        made.setdefault("basePrefix", config.get("prefix", os.path.dirname(os.path.dirname(me))))
        with open(python + ".json", "w", encoding="utf-8") as f:
            json.dump(made, f)
    finish(code)

if len(args) == 2 and args[0] == "-c" and args[1].startswith("import sys;"):
    # What the setup asks to tell the system's interpreter from others.
    prefix = config.get("prefix", os.path.dirname(os.path.dirname(me)))
    sys.stdout.write("%s\n%s\n%s\n" % (me, prefix, config.get("basePrefix", prefix)))
    finish(0)

if len(args) == 2 and args[0] == "-c" and args[1].startswith("import "):
    finish(0 if args[1][len("import "):] in config.get("importable", []) else 1)

sys.stderr.write("fake python: unexpected arguments %r\n" % args)
finish(2)
