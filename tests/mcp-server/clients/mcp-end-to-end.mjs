// bramblet-mcp against the real application: bramblet runs offscreen on a session bus of its own with
// a temporary home and a free port in its settings; the official SDK client runs bramblet-mcp,
// which finds the token and the published port in that home, and drives a service through its
// tools: list workspaces, create a workspace and a service, start it, read its log, stop it.
//
// Usage: node mcp-end-to-end.mjs <bramblet-mcp> <bramblet> <folder with node_modules>

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve as resolvePath } from 'node:path';

import { loadSdk, makeHome, portPublished, startApplication, waitFor } from '../../support/app-harness.mjs';

const [program, application, clients] = process.argv.slice(2).map((path) => resolvePath(path));
const { Client, StdioClientTransport } = await loadSdk(clients);

const { home, profile, port, environment } = await makeHome('bramblet-mcp-e2e-');
const running = await startApplication(application, home, environment);

let client;
try {
  await portPublished(profile);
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
  console.error(running.output);
  throw error;
} finally {
  if (client) await client.close().catch(() => {});
  await running.stop();
}
