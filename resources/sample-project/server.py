"""The to-do list server: serves index.html and keeps the list in todos.json.

Uses nothing but Python's own library. Run it with "python3 server.py".
"""

import errno
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
TODOS_FILE = os.environ.get("TODOS_FILE") or os.path.join(HERE, "todos.json")
FIRST_PORT = int(os.environ["PORT"]) if os.environ.get("PORT") else 4173
LAST_PORT = FIRST_PORT + 19

STARTING_ITEMS = [
    {"text": "Run the server", "done": True},
    {"text": "Change this list with an agent", "done": False},
    {"text": "Add a due date to each item", "done": False},
    {"text": "Sort finished items to the bottom", "done": False},
]


def read_todos():
    try:
        with open(TODOS_FILE, encoding="utf-8") as file:
            return json.load(file)
    except (OSError, ValueError):
        return STARTING_ITEMS


class Handler(BaseHTTPRequestHandler):
    def send(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, value):
        self.send(200, "application/json", json.dumps(value).encode("utf-8"))

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path in ("/", "/index.html"):
            with open(os.path.join(HERE, "index.html"), "rb") as file:
                self.send(200, "text/html; charset=utf-8", file.read())
        elif path == "/api/todos":
            self.send_json(read_todos())
        else:
            self.send(404, "text/plain; charset=utf-8", b"Not found")

    def do_POST(self):
        path = self.path.split("?", 1)[0]
        if path != "/api/todos":
            self.send(404, "text/plain; charset=utf-8", b"Not found")
            return
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        try:
            todos = json.loads(body)
        except ValueError:
            self.send(400, "text/plain; charset=utf-8", b"The body is not JSON")
            return
        with open(TODOS_FILE, "w", encoding="utf-8") as file:
            json.dump(todos, file, indent=2)
            file.write("\n")
        self.send_json(todos)

    def log_message(self, format, *args):
        sys.stdout.write("%s\n" % (format % args))
        sys.stdout.flush()


def main():
    # Tries the first port, then each next one, 20 in all.
    for port in range(FIRST_PORT, LAST_PORT + 1):
        try:
            server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
    else:
        print("Ports %d to %d are all in use" % (FIRST_PORT, LAST_PORT), flush=True)
        sys.exit(1)
    print("To-do list running at http://localhost:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
