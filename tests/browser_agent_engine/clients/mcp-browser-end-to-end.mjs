// The agents' browser tools in the real application, through bramblet-mcp and the official SDK
// client: bramblet runs offscreen on a session bus of its own with a temporary home; a small
// server on 127.0.0.1 serves the pages; every browser_* tool is called once, and the route's
// answer is checked byte for byte with a plain HTTP request.
//
// Usage: node mcp-browser-end-to-end.mjs <bramblet-mcp> <bramblet> <folder with node_modules>

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer, request } from 'node:http';
import { join, resolve as resolvePath } from 'node:path';

import { loadSdk, makeHome, portPublished, startApplication, waitFor as waitWithin } from '../../support/app-harness.mjs';

const [program, application, clients] = process.argv.slice(2).map((path) => resolvePath(path));
const { Client, StdioClientTransport } = await loadSdk(clients);
// The engine's pages take longer than the plain tools: a longer time-out, a slower poll.
const waitFor = (what, check, timeoutMs = 30000) => waitWithin(what, check, timeoutMs, 100);

const pages = {
  '/': `<!doctype html><html><head><title>Orchard shop</title></head><body>
<h1>Apples</h1><label for="q">Search</label><input id="q">
<select id="kind"><option value="red">Red</option><option value="green">Green</option></select>
<input type="file" id="file"><button id="buy" onclick="document.getElementById('out').textContent='bought'">Buy</button>
<p id="out"></p><a href="/about">About</a>
<script>console.warn('shop ready'); fetch('/api/stock');</script></body></html>`,
  '/about': '<html><head><title>About</title></head><body><p>About the orchard</p></body></html>',
  '/api/stock': '{"apples":3}',
};
const site = createHttpServer((req, res) => {
  const body = pages[req.url];
  res.writeHead(body ? 200 : 404, { 'Content-Type': req.url.startsWith('/api') ? 'application/json' : 'text/html' });
  res.end(body || 'missing');
});
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
const siteUrl = `http://127.0.0.1:${site.address().port}`;

const { home, profile, port, environment } = await makeHome('bramblet-browser-e2e-', {
  browserAgent: { enabled: true, trustLocalhost: true, navigatePolicy: 'allow', interactPolicy: 'allow', scriptPolicy: 'allow', rules: [] },
});
const folder = join(home, 'orchard');
mkdirSync(folder);
writeFileSync(join(folder, 'label.txt'), 'ripe');
environment.QTWEBENGINE_CHROMIUM_FLAGS = '--disable-gpu';
if (process.getuid && process.getuid() === 0) environment.QTWEBENGINE_DISABLE_SANDBOX = '1';
const running = await startApplication(application, home, environment);

// The route's answer as a plain client sees it.
const post = (path, body) =>
  new Promise((resolve, reject) => {
    const token = readFileSync(join(profile, 'api-token'), 'utf8').trim();
    const req = request(
      { host: '127.0.0.1', port, path, method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' } },
      (res) => {
        let text = '';
        res.on('data', (chunk) => (text += chunk));
        res.on('end', () => resolve({ status: res.statusCode, text }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });

let client;
try {
  await portPublished(profile);
  const transport = new StdioClientTransport({ command: program, args: [], env: environment, stderr: 'pipe' });
  let serverErrors = '';
  transport.stderr.on('data', (chunk) => (serverErrors += chunk));
  client = new Client({ name: 'bramblet-browser-e2e', version: '1.0.0' });
  await client.connect(transport);
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    return { text: result.content.filter((part) => part.type === 'text').map((part) => part.text).join('\n'), content: result.content, isError: !!result.isError };
  };
  const ok = async (name, args, pattern) => {
    const result = await call(name, args);
    assert.equal(result.isError, false, `${name}: ${result.text}`);
    if (pattern) assert.match(result.text, pattern, name);
    return result;
  };

  assert.equal((await call('create_workspace', { name: 'Orchard' })).isError, false);
  await ok('create_project', { name: 'shop', command: 'sleep 600', working_directory: folder, workspace: 'Orchard' });
  await ok('add_project_to_layout', { project: 'shop', workspace: 'Orchard' }).catch(() => {});

  const raw = await post('/browser/tabs', '{"action":"list"}');
  assert.equal(raw.status, 200);
  assert.ok(raw.text.startsWith('{\n    "content": [\n        {\n            "text": '), raw.text);
  assert.ok(raw.text.endsWith('"type": "text"\n        }\n    ],\n    "isError": false\n}\n'), raw.text);

  await ok('browser_tabs', { action: 'new', url: `${siteUrl}/`, working_directory: folder }, /Opened a new tab and loaded .*Orchard shop/);
  await ok('browser_tabs', { working_directory: folder }, /→ 1\. \[[0-9a-f]{8}\] "Orchard shop"/);
  const page = await ok('browser_read_page', {}, /textbox "Search" \[ref=e\d+\]/);
  const buy = page.text.match(/button "Buy" \[ref=(e\d+)\]/)[1];
  await ok('browser_find', { text: 'About' }, /link "About"/);
  await ok('browser_get_text', {}, /Apples/);
  await ok('browser_inspect', { selector: 'h1' }, /tag: h1/);
  await ok('browser_type', { selector: '#q', text: 'gala' }, /Typed 4 characters/);
  await ok('browser_press_key', { selector: '#q', keys: 'Tab' }, /Pressed Tab/);
  await ok('browser_form_input', { selector: '#kind', value: 'green' }, /Set/);
  await ok('browser_hover', { ref: buy }, /Hovering/);
  await ok('browser_click', { ref: buy }, /Clicked button "Buy"/);
  await ok('browser_wait_for', { text: 'bought' }, /Done waiting/);
  await ok('browser_scroll', { direction: 'down' }, /Scrolled/);
  await ok('browser_upload', { selector: '#file', paths: ['label.txt'], working_directory: folder }, /Put 1 file/);
  await ok('browser_evaluate', { code: "document.querySelector('#q').value + ' ' + document.querySelector('#kind').value" }, /\(string\) gala green/);
  await ok('browser_storage', { action: 'set', key: 'basket', value: '3' }, /Set basket/);
  await ok('browser_storage', {}, /basket = 3/);
  await ok('browser_console', {}, /WARN shop ready/);
  await ok('browser_network', {}, /GET 200 .*\/api\/stock/);
  const shot = await ok('browser_screenshot', {}, /Screenshot of http:.* — tab \[[0-9a-f]{8}\]\nImage: /);
  assert.ok(shot.content.some((part) => part.type === 'image' && part.mimeType === 'image/jpeg' && part.data.length > 100));
  await ok('browser_navigate', { url: `${siteUrl}/about`, working_directory: folder }, /Loaded .*\/about — "About"/);
  await ok('browser_dialog', { action: 'dismiss' }, /will be dismissed/);
  // An address with secrets: the always-on click log and the program's output keep none of them.
  const secret = `http://agent:p4ss@127.0.0.1:${site.address().port}/about?token=s3cret#part`;
  await ok('browser_navigate', { url: secret, working_directory: folder }, /Loaded /);
  const clickLog = join(home, '.local/state/Bramblet/logs/browser-clicks.log');
  const logged = await waitFor('the click log', () => {
    const text = existsSync(clickLog) ? readFileSync(clickLog, 'utf8') : '';
    return text.includes('agent navigate') ? text : undefined;
  });
  for (const word of ['p4ss', 's3cret', 'agent:']) {
    assert.ok(!logged.includes(word), `the click log holds ${word}`);
    assert.ok(!running.output.includes(word), `the program's output holds ${word}`);
  }
  await ok('browser_resize', {}, /Device emulation: off \(desktop, the panel's size\)/);
  // Emulation goes to the program's output and the click log; the tab's page traced its loads
  // with their callers.
  await ok('browser_resize', { device: 'pixel-8' }, /^Device emulation set to pixel-8\./);
  await ok('browser_resize', { device: 'off' }, /^Device emulation turned off\./);
  const traced = await waitFor('the emulation lines', () => {
    const text = existsSync(clickLog) ? readFileSync(clickLog, 'utf8') : '';
    return / manager \[[0-9A-F]{8}\] device emulation on preset=pixel-8\n/.test(text) &&
      / manager \[[0-9A-F]{8}\] device emulation off\n/.test(text) ? text : undefined;
  });
  assert.match(running.output, /\[Browser\] \[[0-9A-F]{8}\] device emulation on preset=pixel-8\n/);
  assert.match(traced, / [0-9a-f]{8} native load url=http:\/\/127\.0\.0\.1:\d+\/about page=.* loading=(true|false) callers=/);
  await ok('browser_record', {}, /^No recording is running\.$/);
  // A tab in a view that is not on screen is refused in the recorder's words; a shown one records.
  const start = await call('browser_record', { action: 'start', cursor: true });
  if (start.isError) {
    assert.equal(start.text, 'The browser tab is not on screen. A recording captures the Bramblet window, so the tab has to be visible.');
  } else {
    assert.match(start.text, /^Recording tab \[[0-9a-f]{8}\] to .*Videos\/Bramblet Recordings\//);
    await ok('browser_click', { selector: 'p' }, /Clicked/);
    await ok('browser_record', { action: 'status' }, /^Recording tab \[[0-9a-f]{8}\] for \d+ s, to /);
    const saved = await ok('browser_record', { action: 'stop' }, /^Saved a [0-9.]+ s recording with \d+ moves and 1 clicks to .*: recording\.mov and timeline\.json\.$/);
    const movie = saved.text.match(/ to (.*): recording\.mov/)[1];
    assert.ok(existsSync(join(movie, 'recording.mov')) && existsSync(join(movie, 'timeline.json')), movie);
  }
  await ok('browser_record', { action: 'status' }, /^No recording is running\.$/);

  await client.close();
  client = undefined;
  assert.equal(serverErrors, '', 'bramblet-mcp writes nothing to standard error');
  console.log('bramblet-mcp drove the browser tools of the real application');
} catch (error) {
  console.error(running.output);
  throw error;
} finally {
  if (client) await client.close().catch(() => {});
  site.close();
  await running.stop();
}
