// bramblet-mcp against the real application: bramblet runs offscreen on a session bus of its own with
// a temporary home and a free port in its settings; the official SDK client runs bramblet-mcp,
// which finds the token and the published port in that home, and drives a service through its
// tools: list workspaces, create a workspace and a service, start it, read its log, stop it.
//
// Usage: node mcp-end-to-end.mjs <bramblet-mcp> <bramblet> <folder with node_modules>

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve as resolvePath } from 'node:path';
import { pathToFileURL } from 'node:url';

const [program, application, clients] = process.argv.slice(2).map((path) => resolvePath(path));
const modules = join(clients, 'node_modules');
const sdk = (path) => import(pathToFileURL(join(modules, '@modelcontextprotocol/sdk/dist/esm', path)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Polls until the check gives a value other than undefined; fails after the time-out.
async function waitFor(what, check, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

const home = mkdtempSync(join(tmpdir(), 'bramblet-mcp-e2e-'));
const profile = join(home, '.bramblet/profiles/default');
mkdirSync(profile, { recursive: true });
const runtime = join(home, 'runtime');
mkdirSync(runtime, { mode: 0o700 });
const port = await freePort();
writeFileSync(join(profile, 'settings.json'), JSON.stringify({ mcp: { enabled: true, port } }));
const environment = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: join(home, '.config'),
  XDG_DATA_HOME: join(home, '.local/share'),
  XDG_STATE_HOME: join(home, '.local/state'),
  XDG_CACHE_HOME: join(home, '.cache'),
  XDG_RUNTIME_DIR: runtime,
  QT_QPA_PLATFORM: 'offscreen',
};
delete environment.BRAMBLET_TEST_RUN;
delete environment.BRAMBLET_API_TOKEN_FILE;
delete environment.BRAMBLET_API_PORT;

// A session bus of our own, so the single-instance check and the desktop calls stay in this test.
const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
  stdio: ['ignore', 'pipe', 'ignore'],
});
let busText = '';
bus.stdout.on('data', (chunk) => (busText += chunk));
const busAddress = await waitFor('the session bus', () => (busText.includes('\n') ? busText.trim() : undefined));
environment.DBUS_SESSION_BUS_ADDRESS = busAddress;
environment.DBUS_SYSTEM_BUS_ADDRESS = busAddress;

let output = '';
const app = spawn(application, [], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
app.stdout.on('data', (chunk) => (output += chunk));
app.stderr.on('data', (chunk) => (output += chunk));
const appEnded = new Promise((resolve) => app.on('exit', (code, signal) => resolve({ code, signal })));

let client;
try {
  await waitFor('the published port', () => (existsSync(join(profile, 'api-port')) ? true : undefined));
  assert.equal(Number(readFileSync(join(profile, 'api-port'), 'utf8').trim()), port);

  // bramblet-mcp as an agent started by the application gets it: the home folder, no variables.
  const transport = new StdioClientTransport({ command: program, args: [], env: environment, stderr: 'pipe' });
  let serverErrors = '';
  transport.stderr.on('data', (chunk) => (serverErrors += chunk));
  client = new Client({ name: 'bramblet-e2e', version: '1.0.0' });
  await client.connect(transport);
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    return { text: result.content.map((part) => part.text).join('\n'), isError: result.isError };
  };

  const empty = await call('list_workspaces');
  assert.equal(empty.isError, false, empty.text);

  const workspace = await call('create_workspace', { name: 'Orchard' });
  assert.equal(workspace.isError, false, workspace.text);
  const listed = await call('list_workspaces');
  assert.match(listed.text, /Orchard/);

  const command = "sh -c 'echo first ripe line; echo second ripe line; exec sleep 60'";
  const created = await call('create_project', {
    name: 'picker',
    command,
    working_directory: home,
    workspace: 'Orchard',
  });
  assert.equal(created.isError, false, created.text);
  assert.match(created.text, /picker/);

  const started = await call('start_project', { project: 'picker' });
  assert.equal(started.isError, false, started.text);
  const logs = await waitFor('the service log', async () => {
    const read = await call('get_project_logs', { project: 'picker' });
    assert.equal(read.isError, false, read.text);
    return read.text.includes('second ripe line') ? read.text : undefined;
  });
  assert.match(logs, /first ripe line/);
  const running = await call('list_projects', { state: 'running' });
  assert.match(running.text, /picker/);

  const stopped = await call('stop_project', { project: 'picker' });
  assert.equal(stopped.isError, false, stopped.text);
  await waitFor('the service to stop', async () => {
    const left = await call('list_projects', { state: 'stopped' });
    return left.text.includes('picker') ? true : undefined;
  });

  await client.close();
  client = undefined;
  assert.equal(serverErrors, '', 'bramblet-mcp writes nothing to standard error');
  console.log('bramblet-mcp drove a service of the real application');
} catch (error) {
  console.error(output);
  throw error;
} finally {
  if (client) await client.close().catch(() => {});
  app.kill('SIGTERM');
  const ended = await Promise.race([appEnded, sleep(15000).then(() => undefined)]);
  if (!ended) app.kill('SIGKILL');
  bus.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
