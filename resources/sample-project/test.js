// Tests of server.js. Starts its own server on a free port with a list file in a new temporary
// folder, so neither todos.json nor a running server is touched. Run them with "npm test".
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "bramblet-sample-"));
const server = spawn(process.execPath, [path.join(__dirname, "server.js")], {
  env: { ...process.env, PORT: "0", TODOS_FILE: path.join(folder, "todos.json") },
  stdio: ["ignore", "pipe", "inherit"],
});

function serverPort() {
  return new Promise((resolve, reject) => {
    let output = "";
    server.stdout.setEncoding("utf8");
    server.stdout.on("data", (chunk) => {
      output += chunk;
      const match = output.match(/localhost:(\d+)/);
      if (match) resolve(Number(match[1]));
    });
    server.on("exit", () => reject(new Error("The server did not start")));
  });
}

function request(port, method, pathname, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path: pathname }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode, body: text }));
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const tests = [
  ["GET / serves the page", async (port) => {
    const { status, body } = await request(port, "GET", "/");
    expect(status === 200, `status ${status}`);
    expect(body.includes("<title>To-do list</title>"), "the page has no title");
  }],
  ["GET /api/todos returns the four starting items", async (port) => {
    const { status, body } = await request(port, "GET", "/api/todos");
    expect(status === 200, `status ${status}`);
    const items = JSON.parse(body);
    expect(items.length === 4, `${items.length} items`);
    expect(items[0].text === "Run the server" && items[0].done === true, "the first item is not the done server item");
  }],
  ["POST /api/todos stores the list", async (port) => {
    const list = [{ text: "Write a test", done: true }, { text: "Ship it", done: false }];
    const { status } = await request(port, "POST", "/api/todos", JSON.stringify(list));
    expect(status === 200, `status ${status}`);
    const { body } = await request(port, "GET", "/api/todos");
    expect(JSON.stringify(JSON.parse(body)) === JSON.stringify(list), `stored ${body}`);
  }],
  ["POST /api/todos with a body that is not JSON returns 400", async (port) => {
    const { status } = await request(port, "POST", "/api/todos", "not json");
    expect(status === 400, `status ${status}`);
  }],
  ["An unknown path returns 404", async (port) => {
    const { status } = await request(port, "GET", "/no-such-page");
    expect(status === 404, `status ${status}`);
  }],
];

async function main() {
  let passed = 0;
  let failed = 0;
  try {
    const port = await serverPort();
    for (const [name, run] of tests) {
      try {
        await run(port);
        passed += 1;
        console.log(`ok    ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`FAIL  ${name}: ${String(error.message).split("\n")[0]}`);
      }
    }
  } catch (error) {
    console.log(error.message);
    failed += 1;
  } finally {
    server.kill();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed > 0 ? 1 : 0;
}

main();
