// bramblet-mcp driven by real MCP clients from the npm registry: the official TypeScript SDK
// client over stdio, and the MCP Inspector's command-line mode. A small recording HTTP server on
// 127.0.0.1 stands in for the application; its port is published in the api-port file beside the
// token file, as the application publishes it.
//
// Usage: node mcp-clients.mjs <bramblet-mcp> <folder with node_modules>

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { resolve as resolvePath } from 'node:path';
const [program, clients] = process.argv.slice(2).map((path) => resolvePath(path));
const modules = join(clients, 'node_modules');
const sdk = (path) => import(pathToFileURL(join(modules, '@modelcontextprotocol/sdk/dist/esm', path)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');
const { LATEST_PROTOCOL_VERSION } = await sdk('types.js');
const Ajv = createRequire(join(modules, 'noop.js'))('ajv').default;

const token = 'c0ffee'.repeat(8);
const requests = [];
const api = createServer((request, response) => {
  let body = '';
  request.on('data', (chunk) => (body += chunk));
  request.on('end', () => {
    requests.push({ method: request.method, url: request.url, authorization: request.headers.authorization, body });
    const send = (status, answer) => {
      response.writeHead(status, { 'Content-Type': 'application/json', Connection: 'close' });
      response.end(JSON.stringify(answer));
    };
    if (request.method === 'GET' && request.url === '/workspaces') {
      send(200, { workspaces: [{ id: '1', name: 'Shop', projectCount: 5, runningCount: 2, errorCount: 0 }] });
    } else if (request.url === '/browser/tabs') {
      send(200, { content: [{ type: 'text', text: 'No tabs' }] });
    } else {
      send(404, { error: 'Not found' });
    }
  });
});
await new Promise((resolve) => api.listen(0, '127.0.0.1', resolve));
const profile = mkdtempSync(join(tmpdir(), 'bramblet-mcp-clients-'));
writeFileSync(join(profile, 'api-token'), token + '\n');
writeFileSync(join(profile, 'api-port'), String(api.address().port));
const environment = { BRAMBLET_API_TOKEN_FILE: join(profile, 'api-token'), BRAMBLET_AGENT_SESSION_ID: 'AGENT-9' };

try {
  // --- The SDK client -------------------------------------------------------------------------
  const transport = new StdioClientTransport({
    command: program,
    args: [],
    env: { ...process.env, ...environment },
    stderr: 'pipe',
  });
  let serverErrors = '';
  transport.stderr.on('data', (chunk) => (serverErrors += chunk));
  let offered;
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    if (message.method === 'initialize') offered = message.params.protocolVersion;
    return send(message, options);
  };
  let negotiated;
  transport.setProtocolVersion = (version) => (negotiated = version);

  const client = new Client({ name: 'bramblet-tests', version: '1.0.0' });
  await client.connect(transport);
  assert.notEqual(offered, '2024-11-05', 'the SDK offers a newer protocol version');
  assert.equal(offered, LATEST_PROTOCOL_VERSION);
  assert.equal(negotiated, '2024-11-05');
  assert.deepEqual(client.getServerVersion(), { name: 'bramblet', version: '1.0.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });

  const { tools } = await client.listTools();
  assert.equal(tools.length, 96);
  const ajv = new Ajv({ strict: true, allErrors: true });
  for (const tool of tools) {
    assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name}: ${ajv.errorsText()}`);
    ajv.compile(tool.inputSchema);
  }

  assert.deepEqual(await client.ping(), {});

  const listed = await client.callTool({ name: 'list_workspaces', arguments: {} });
  assert.deepEqual(listed, { content: [{ type: 'text', text: 'Workspaces:\n- Shop (2/5 running)' }], isError: false });
  const sent = requests.at(-1);
  assert.equal(sent.url, '/workspaces');
  assert.equal(sent.authorization, `Bearer ${token}`);

  const failed = await client.callTool({ name: 'get_layout_projects', arguments: { layout: 'R&D' } });
  assert.equal(failed.isError, true);
  assert.equal(failed.content[0].text, 'Error: API error: HTTP 404: {"error":"Not found"}');
  assert.equal(requests.at(-1).url, '/layouts/R%26D');

  const forwarded = await client.callTool({ name: 'browser_tabs', arguments: { working_directory: '/w' } });
  assert.deepEqual(forwarded.content, [{ type: 'text', text: 'No tabs' }]);
  assert.deepEqual(JSON.parse(requests.at(-1).body), { working_directory: '/w', agentSessionId: 'AGENT-9' });

  await client.close();
  assert.equal(serverErrors, '', 'bramblet-mcp writes nothing to standard error');

  // --- The Inspector's command-line mode ------------------------------------------------------
  const inspectorBuild = join(modules, '@modelcontextprotocol/inspector-cli/build');
  const inspect = (...args) =>
    new Promise((resolve, reject) => {
      const target = ['/usr/bin/env', ...Object.entries(environment).map(([k, v]) => `${k}=${v}`), program];
      // The CLI finds its own package.json relative to its working folder.
      execFile(process.execPath, ['index.js', ...target, ...args], { cwd: inspectorBuild, timeout: 60000 },
        (error, stdout, stderr) => (error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(JSON.parse(stdout))));
    });
  const inspected = await inspect('--method', 'tools/list');
  assert.equal(inspected.tools.length, 96);
  const ok = await inspect('--method', 'tools/call', '--tool-name', 'list_workspaces');
  assert.equal(ok.isError, false);
  assert.equal(ok.content[0].text, 'Workspaces:\n- Shop (2/5 running)');
  const refused = await inspect('--method', 'tools/call', '--tool-name', 'stop_project', '--tool-arg', 'project=api');
  assert.equal(refused.isError, true);
  assert.equal(refused.content[0].text, 'Error: API error: HTTP 404: {"error":"Not found"}');
  console.log('SDK client and Inspector CLI accepted bramblet-mcp');
} finally {
  api.close();
  rmSync(profile, { recursive: true, force: true });
}
