"""A stand-in for the Python installer: logs its arguments to NAME.log, exits with NAME.json's
"exit" (default 0) and, on success, puts a fake interpreter configured by NAME.json's "runtime" at
TargetDir followed by a backslash and python.exe, exactly as the argument spells the path. NAME.json
"fakePython" is the path of fake_python.py."""
import json
import os
import sys

me = os.path.abspath(sys.argv[0])
try:
    with open(me + ".json", encoding="utf-8") as f:
        config = json.load(f)
except FileNotFoundError:
    config = {}
with open(me + ".log", "a", encoding="utf-8") as f:
    f.write(json.dumps({"argv": sys.argv[1:]}) + "\n")
print("installing quietly")
code = int(config.get("exit", 0))
if code == 0:
    target = [a[len("TargetDir="):] for a in sys.argv[1:] if a.startswith("TargetDir=")][0]
    runtime = target + "\\python.exe"
    with open(config["fakePython"], encoding="utf-8") as f:
        source = f.read()
    with open(runtime, "w", encoding="utf-8") as f:
        f.write("#!" + sys.executable + "\n" + source)
    os.chmod(runtime, 0o755)
    with open(runtime + ".json", "w", encoding="utf-8") as f:
        json.dump(config.get("runtime", {}), f)
sys.exit(code)
