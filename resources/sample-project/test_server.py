"""Tests of server.py. Starts its own server on a free port with a list file in a new temporary
folder, so neither todos.json nor a running server is touched.

Run them with "python3 test_server.py".
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
# Straight to the local server, whatever proxy the environment names.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def request(port, method, path, body=None):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=body, method=method)
    try:
        with OPENER.open(req, timeout=10) as response:
            return response.status, response.read().decode("utf-8")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8")


def test_page(port):
    status, body = request(port, "GET", "/")
    assert status == 200, "status %d" % status
    assert "<title>To-do list</title>" in body, "the page has no title"


def test_starting_items(port):
    status, body = request(port, "GET", "/api/todos")
    assert status == 200, "status %d" % status
    items = json.loads(body)
    assert len(items) == 4, "%d items" % len(items)
    assert items[0] == {"text": "Run the server", "done": True}, "the first item is %r" % items[0]


def test_store(port):
    todos = [{"text": "Write a test", "done": True}, {"text": "Ship it", "done": False}]
    status, _ = request(port, "POST", "/api/todos", json.dumps(todos).encode("utf-8"))
    assert status == 200, "status %d" % status
    _, body = request(port, "GET", "/api/todos")
    assert json.loads(body) == todos, "stored %s" % body


def test_not_json(port):
    status, _ = request(port, "POST", "/api/todos", b"not json")
    assert status == 400, "status %d" % status


def test_unknown_path(port):
    status, _ = request(port, "GET", "/no-such-page")
    assert status == 404, "status %d" % status


TESTS = [
    ("GET / serves the page", test_page),
    ("GET /api/todos returns the four starting items", test_starting_items),
    ("POST /api/todos stores the list", test_store),
    ("POST /api/todos with a body that is not JSON returns 400", test_not_json),
    ("An unknown path returns 404", test_unknown_path),
]


def main():
    folder = tempfile.mkdtemp(prefix="bramblet-sample-")
    env = dict(os.environ, PORT="0", TODOS_FILE=os.path.join(folder, "todos.json"))
    server = subprocess.Popen(
        [sys.executable, os.path.join(HERE, "server.py")],
        env=env,
        stdout=subprocess.PIPE,
        text=True,
    )
    passed = failed = 0
    try:
        match = re.search(r"localhost:(\d+)", server.stdout.readline())
        if not match:
            print("The server did not start")
            sys.exit(1)
        port = int(match.group(1))
        # The server logs each request; keep its pipe from filling up.
        threading.Thread(target=server.stdout.read, daemon=True).start()
        for name, test in TESTS:
            try:
                test(port)
                passed += 1
                print("ok    " + name)
            except Exception as error:  # a failed assertion or a refused connection alike
                failed += 1
                print("FAIL  %s: %s" % (name, (str(error) or type(error).__name__).splitlines()[0]))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
