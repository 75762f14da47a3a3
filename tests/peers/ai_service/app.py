"""Test double of the local AI service.

Started the way the application starts the real service: `python -m flask run` with this folder (or a
copy of it) as working directory, port from FLASK_RUN_PORT. Its behaviour comes from a JSON script:
script.json beside this file, or the file VERDALIS_AI_DOUBLE_SCRIPT names where it is started by hand
(the application passes no such variable on). No script: healthy, no conditions for any image.

{
  "stderr": [{"text": "... timeout ...", "delayMs": 0}],  chunks written to standard error at start
  "exitCode": 1,                      exit with this code right after the stderr chunks
  "ignoreTerm": true,                 ignore SIGTERM (only a kill ends it)
  "health": {"status": "OK"},         JSON answered on GET / (default {"status": "OK"})
  "healthRaw": "text",                or this raw body instead
  "readyAfterMs": 0,                  answer GET / with 503 "starting" until then
  "outputDir": "/abs/dir",            where annotated copies go (default: ./runs)
  "requestLog": "/abs/file",          one JSON line per request
  "default": {...},                   answer for images not named in "images"
  "images": {                         by the file name of the posted imagePath
    "a.jpg": {
      "conditions": ["abiotic", "disease"],   names of the detected conditions, or whole elements
                                              ({"name": ..., "score": ..., "bbox": [...]}) sent as they are
      "refuse": {"status": 422, "error": "..."},  answer this error instead of a diagnosis
      "delayMs": 0,                           wait before answering
      "malformed": "notJson" | "noConditions" | "noImagePath" | "conditionsNotText" | "conditionsNotJson"
                   | "conditionNotObject",
      "imagePath": "/abs/elsewhere.jpg"       answer this path instead of writing a copy
      "repeatConditions": 200000,             the conditions given, repeated to this many elements
      "bodyBytes": 1073741824,                a diagnosis padded to this many bytes, streamed, never held
      "contentLength": true                   with its length named (default: sent chunked, no length)
    }
  }
}

GET /environment answers the double's environment as a JSON object.
Each annotated copy is the source's bytes with a trailer, written into a folder of its own.
"""

import json
import os
import signal
import sys
import threading
import time
import uuid

from flask import Flask, Response, request

START = time.monotonic()
SCRIPT_PATH = os.environ.get("VERDALIS_AI_DOUBLE_SCRIPT") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "script.json")
SCRIPT = {}
if os.path.isfile(SCRIPT_PATH):
    with open(SCRIPT_PATH, encoding="utf-8") as f:
        SCRIPT = json.load(f)

ANNOTATION_TRAILER = b"\n#annotated-by-ai-double\n"
_log_lock = threading.Lock()


def _log(entry):
    path = SCRIPT.get("requestLog")
    if not path:
        return
    entry["time"] = time.time()
    with _log_lock, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


for chunk in SCRIPT.get("stderr", []):
    time.sleep(chunk.get("delayMs", 0) / 1000.0)
    sys.stderr.write(chunk["text"])
    sys.stderr.flush()

if SCRIPT.get("ignoreTerm"):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)

if "exitCode" in SCRIPT:
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(int(SCRIPT["exitCode"]))

app = Flask(__name__)


def _json_response(obj, status=200):
    return Response(json.dumps(obj), status=status, mimetype="application/json")


@app.get("/")
def health():
    _log({"kind": "health"})
    ready_after = SCRIPT.get("readyAfterMs", 0) / 1000.0
    if time.monotonic() - START < ready_after:
        return Response("starting", status=503, mimetype="text/plain")
    if "healthRaw" in SCRIPT:
        return Response(SCRIPT["healthRaw"], mimetype="text/plain")
    return _json_response(SCRIPT.get("health", {"status": "OK"}))


@app.get("/environment")
def environment():
    return _json_response(dict(os.environ))


def _padded_diagnosis(size, conditions, annotated, with_length):
    """A diagnosis whose "note" pads it to size bytes, made piece by piece as it is sent."""
    head = ('{"conditions": %s, "imagePath": %s, "note": "' % (json.dumps(conditions), json.dumps(annotated))
            ).encode("ascii")
    tail = b'"}'
    padding = max(0, size - len(head) - len(tail))
    piece = b"x" * (1 << 20)

    def pieces():
        yield head
        left = padding
        while left > 0:
            yield piece[:min(left, len(piece))]
            left -= len(piece)
        yield tail

    response = Response(pieces(), mimetype="application/json")
    if with_length:
        response.headers["Content-Length"] = str(len(head) + padding + len(tail))
    return response


def _annotate(source):
    out_root = SCRIPT.get("outputDir") or os.path.join(os.getcwd(), "runs")
    folder = os.path.join(out_root, "predict-" + uuid.uuid4().hex)
    os.makedirs(folder)
    name = os.path.basename(source)
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        name = "image.jpg"  # as the reference service: the copy of a name that is not UTF-8 gets a plain one
    target = os.path.join(folder, name)
    with open(source, "rb") as src, open(target, "wb") as dst:
        dst.write(src.read())
        dst.write(ANNOTATION_TRAILER)
    return target


@app.post("/")
def diagnose():
    body = json.loads(request.get_data(as_text=True))
    image_path = body["imagePath"]
    name = os.path.basename(image_path)
    _log({"kind": "diagnose", "imagePath": image_path, "contentType": request.headers.get("Content-Type")})
    plan = SCRIPT.get("images", {}).get(name, SCRIPT.get("default", {}))
    time.sleep(plan.get("delayMs", 0) / 1000.0)

    if "refuse" in plan:
        refusal = plan["refuse"]
        return _json_response({"error": refusal.get("error", "refused")}, status=refusal.get("status", 422))
    elements = [c if isinstance(c, dict) else {"name": c, "confidence": 0.9} for c in plan.get("conditions", [])]
    if "repeatConditions" in plan and elements:
        count = int(plan["repeatConditions"])
        elements = (elements * (count // len(elements) + 1))[:count]
    conditions = json.dumps(elements)
    malformed = plan.get("malformed")
    if malformed == "notJson":
        return Response("<html>internal error</html>", status=500, mimetype="text/html")
    annotated = plan["imagePath"] if "imagePath" in plan else _annotate(image_path)
    if "bodyBytes" in plan:
        return _padded_diagnosis(int(plan["bodyBytes"]), conditions, annotated, plan.get("contentLength", False))
    if malformed == "noConditions":
        return _json_response({"imagePath": annotated})
    if malformed == "noImagePath":
        return _json_response({"conditions": conditions})
    if malformed == "conditionsNotText":
        return _json_response({"conditions": json.loads(conditions), "imagePath": annotated})
    if malformed == "conditionNotObject":
        return _json_response({"conditions": json.dumps(plan.get("conditions", [])), "imagePath": annotated})
    if malformed == "conditionsNotJson":
        return _json_response({"conditions": "[{oops", "imagePath": annotated})
    return _json_response({"conditions": conditions, "imagePath": annotated})
