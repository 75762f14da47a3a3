#!/usr/bin/env python3
"""A front that passes HTTP requests on to a real peer and fails some of them on the test's word.

flaky_front.py TARGET_HOST:PORT
Binds port 0 on 127.0.0.1 and prints the port on the first line of standard output. Every request
goes to the target as it came and its answer comes back, unless a fault is waiting:
  POST /__front/faults with a JSON list, each entry {"status": N} (answered N, not passed on) or
  {"drop": true} (passed on, then the connection closed unanswered), replaces the waiting faults;
  each request takes the first one left whose "match" texts (a list; none when it has none) are all
  part of the request's "METHOD path" line or its body.
  GET /__front/log lists the requests passed or failed: {"method", "path", "answer"} with the status
  or "dropped".
"""
import http.client
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FAULTS = []
LOG = []
LOCK = threading.Lock()
TARGET = ("127.0.0.1", 0)
HOP_BY_HOP = {"connection", "keep-alive", "transfer-encoding", "te", "trailer", "upgrade",
              "proxy-authorization", "proxy-authenticate", "content-length"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path == "/__front/faults" and self.command == "POST":
            with LOCK:
                FAULTS[:] = json.loads(body or b"[]")
            self.reply(204, b"")
            return
        if self.path == "/__front/log":
            with LOCK:
                self.reply(200, json.dumps(LOG).encode())
            return
        request_text = self.command + " " + self.path + "\n" + body.decode("utf-8", "replace")
        with LOCK:
            fault = None
            for index, waiting in enumerate(FAULTS):
                if all(text in request_text for text in waiting.get("match", [])):
                    fault = FAULTS.pop(index)
                    break
        if fault and "status" in fault:
            with LOCK:
                LOG.append({"method": self.command, "path": self.path, "answer": fault["status"]})
            message = json.dumps({"error": {"code": fault["status"], "message": "fault injected by the test"}})
            self.reply(fault["status"], message.encode())
            return
        upstream = http.client.HTTPConnection(*TARGET, timeout=60)
        headers = {name: value for name, value in self.headers.items() if name.lower() not in HOP_BY_HOP}
        headers["Content-Length"] = str(len(body))
        upstream.request(self.command, self.path, body=body, headers=headers)
        answer = upstream.getresponse()
        answer_body = answer.read()
        upstream.close()
        dropped = bool(fault and fault.get("drop"))
        with LOCK:
            LOG.append({"method": self.command, "path": self.path,
                        "answer": "dropped" if dropped else answer.status})
        if dropped:
            self.close_connection = True
            return
        passed = [(name, value) for name, value in answer.getheaders()
                  if name.lower() not in HOP_BY_HOP and name.lower() != "content-type"]
        self.reply(answer.status, answer_body, answer.getheader("Content-Type", "application/json"), passed)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any


def main():
    global TARGET
    host, _, port = sys.argv[1].rpartition(":")
    TARGET = (host, int(port))
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
