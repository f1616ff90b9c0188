// The real application for the end-to-end clients: a temporary home with a profile, a session bus
// of its own (so the single-instance check and the desktop calls stay in the test), bramblet
// started offscreen in it with its output kept, and the clean-up. The MCP SDK comes from the
// folder the test set-up installed it in.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until the check gives a value other than undefined; fails after the time-out.
export async function waitFor(what, check, timeoutMs = 15000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

export const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

// The SDK's client classes from `<clients>/node_modules`.
export async function loadSdk(clients) {
  const modules = join(clients, 'node_modules');
  const sdk = (path) => import(pathToFileURL(join(modules, '@modelcontextprotocol/sdk/dist/esm', path)).href);
  const { Client } = await sdk('client/index.js');
  const { StdioClientTransport } = await sdk('client/stdio.js');
  return { Client, StdioClientTransport };
}

// A temporary home whose default profile holds `settings` (the MCP port added), and the
// environment a program started in it gets: its own XDG folders, offscreen, none of the test
// run's API variables.
export async function makeHome(prefix, settings = {}) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const profile = join(home, '.bramblet/profiles/default');
  mkdirSync(profile, { recursive: true });
  const runtime = join(home, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const port = await freePort();
  writeFileSync(join(profile, 'settings.json'), JSON.stringify({ ...settings, mcp: { enabled: true, port } }));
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
  return { home, profile, runtime, port, environment };
}

// Starts a session bus and bramblet in `environment` (which gets the bus's address). `stop()`
// ends both and removes the home.
export async function startApplication(application, home, environment) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let busText = '';
  bus.stdout.on('data', (chunk) => (busText += chunk));
  const busAddress = await waitFor('the session bus', () => (busText.includes('\n') ? busText.trim() : undefined));
  environment.DBUS_SESSION_BUS_ADDRESS = busAddress;
  environment.DBUS_SYSTEM_BUS_ADDRESS = busAddress;

  const running = { output: '' };
  const app = spawn(application, [], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
  app.stdout.on('data', (chunk) => (running.output += chunk));
  app.stderr.on('data', (chunk) => (running.output += chunk));
  const ended = new Promise((resolve) => app.on('exit', (code, signal) => resolve({ code, signal })));
  running.stop = async () => {
    app.kill('SIGTERM');
    if (!(await Promise.race([ended, sleep(15000).then(() => undefined)]))) app.kill('SIGKILL');
    bus.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  };
  return running;
}

// Waits until the application has published its API port in the profile.
export const portPublished = (profile, timeoutMs = 30000) =>
  waitFor('the published port', () => (existsSync(join(profile, 'api-port')) ? true : undefined), timeoutMs);
