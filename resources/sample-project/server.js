// The to-do list server: serves index.html and keeps the list in todos.json.
// Uses nothing but node's own library. Run it with "npm run dev".
const fs = require("fs");
const http = require("http");
const path = require("path");

const todosFile = process.env.TODOS_FILE || path.join(__dirname, "todos.json");
const firstPort = process.env.PORT !== undefined && process.env.PORT !== "" ? Number(process.env.PORT) : 4173;
const lastPort = firstPort + 19;

const startingItems = [
  { text: "Run the server", done: true },
  { text: "Change this list with an agent", done: false },
  { text: "Add a due date to each item", done: false },
  { text: "Sort finished items to the bottom", done: false },
];

function readTodos() {
  try {
    return JSON.parse(fs.readFileSync(todosFile, "utf8"));
  } catch {
    return startingItems;
  }
}

function send(response, status, type, body) {
  response.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store" });
  response.end(body);
}

const server = http.createServer((request, response) => {
  response.on("finish", () => console.log(`${request.method} ${request.url} ${response.statusCode}`));
  const { pathname } = new URL(request.url, "http://localhost");

  if (request.method === "GET" && (pathname === "/" || pathname === "/index.html")) {
    send(response, 200, "text/html; charset=utf-8", fs.readFileSync(path.join(__dirname, "index.html")));
  } else if (request.method === "GET" && pathname === "/api/todos") {
    send(response, 200, "application/json", JSON.stringify(readTodos()));
  } else if (request.method === "POST" && pathname === "/api/todos") {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      let todos;
      try {
        todos = JSON.parse(body);
      } catch {
        send(response, 400, "text/plain; charset=utf-8", "The body is not JSON");
        return;
      }
      fs.writeFileSync(todosFile, JSON.stringify(todos, null, 2) + "\n");
      send(response, 200, "application/json", JSON.stringify(todos));
    });
  } else {
    send(response, 404, "text/plain; charset=utf-8", "Not found");
  }
});

// Tries the first port, then each next one, 20 in all.
function listen(port) {
  const onError = (error) => {
    if (error.code === "EADDRINUSE" && port < lastPort) {
      listen(port + 1);
      return;
    }
    console.error(error.message);
    process.exit(1);
  };
  server.once("error", onError);
  server.listen(port, "127.0.0.1", () => {
    server.removeListener("error", onError);
    console.log(`To-do list running at http://localhost:${server.address().port}`);
  });
}

listen(firstPort);
