// The agents' device tools through bramblet-mcp and the real application: bramblet runs offscreen
// with a temporary home and an Android SDK made of the fake adb (tests/fixtures/adb), whose one
// emulator answers from files this script writes; the official SDK client calls every device tool,
// the log and the crash tools, and checks what reached the fake device.
//
// Usage: node mcp-devices.mjs <bramblet-mcp> <bramblet> <folder with node_modules> <fixtures folder>

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join, resolve as resolvePath } from 'node:path';

import { loadSdk, makeHome, portPublished, startApplication } from '../../support/app-harness.mjs';

const [program, application, clients, fixtures] = process.argv.slice(2).map((path) => resolvePath(path));
const { Client, StdioClientTransport } = await loadSdk(clients);

const { home, profile, environment } = await makeHome('bramblet-mcp-e2e-');

// The SDK: platform-tools/adb is the fixture; its answers live in a folder per serial.
const sdkFolder = join(home, 'sdk');
mkdirSync(join(sdkFolder, 'platform-tools'), { recursive: true });
mkdirSync(join(sdkFolder, 'emulator'), { recursive: true });
symlinkSync(join(fixtures, 'adb/adb'), join(sdkFolder, 'platform-tools/adb'));
symlinkSync(join(fixtures, 'adb/emulator'), join(sdkFolder, 'emulator/emulator'));
const answers = join(home, 'answers');
const serial = 'emulator-5554';
const device = join(answers, serial);
mkdirSync(device, { recursive: true });
const answer = (name, text) => writeFileSync(join(device, name), text);
writeFileSync(join(answers, 'devices'), `List of devices attached\n${serial}\tdevice\n\n`);
writeFileSync(join(answers, 'avds'), 'Pixel_8\n');
answer('getprop.sys.boot_completed', '1');
answer('getprop.ro.build.version.release', '14');
answer('getprop.ro.product.model', '');
answer('getprop.ro.boot.qemu.avd_name', 'Pixel_8');
answer('logcat', '12-19 16:00:00.000  812  812 I App: picked an apple\n12-19 16:00:01.000  812  812 E App: bruised\n');
answer('pm', 'package:com.example.orchard\nSuccess\n');
answer(
  'logcat-crash',
  '1765878067.120   812   812 E AndroidRuntime: FATAL EXCEPTION: main\n' +
    '1765878067.121   812   812 E AndroidRuntime: Process: com.example.orchard, PID: 812\n' +
    '1765878067.122   812   812 E AndroidRuntime: java.lang.IllegalStateException: worm\n',
);
answer(
  'uiautomator',
  '<?xml version="1.0"?><hierarchy rotation="0"><node class="android.widget.Button" package="com.example.orchard" ' +
    'text="Pick" clickable="true" bounds="[540,1170][900,1290]"/></hierarchy>\n',
);
answer('cmd', 'Night mode: no\n');
answer('settings', '1.0\n');
// A white 1080×2400 screen as PNG, written by ffmpeg.
const shot = spawn('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'color=white:s=1080x2400', '-frames:v', '1',
  '-c:v', 'png', '-f', 'image2', join(device, 'screencap')], { stdio: 'ignore' });
assert.equal(await new Promise((resolve) => shot.on('exit', resolve)), 0, 'ffmpeg made the screen');
const callsLog = join(home, 'calls.log');
Object.assign(environment, { ANDROID_HOME: sdkFolder, FAKE_ADB_DIR: answers, FAKE_ADB_LOG: callsLog,
  FAKE_EMULATOR_AVDS: join(answers, 'avds') });
const deviceCalls = (tool) =>
  (existsSync(callsLog) ? readFileSync(callsLog, 'utf8').trim().split('\n') : [])
    .map((line) => JSON.parse(line))
    .filter((call) => call.tool === tool)
    .map((call) => call.args.join(' '));
const running = await startApplication(application, home, environment);

let client;
try {
  await portPublished(profile);
  const transport = new StdioClientTransport({ command: program, args: [], env: environment, stderr: 'pipe' });
  let serverErrors = '';
  transport.stderr.on('data', (chunk) => (serverErrors += chunk));
  client = new Client({ name: 'bramblet-devices', version: '1.0.0' });
  await client.connect(transport);
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    const text = result.content.filter((part) => part.type === 'text').map((part) => part.text).join('\n');
    return { text, isError: Boolean(result.isError), content: result.content };
  };
  const works = async (name, args, pattern) => {
    const result = await call(name, args);
    assert.equal(result.isError, false, `${name}: ${result.text}`);
    assert.match(result.text, pattern, name);
    return result;
  };
  const refuses = async (name, args, text) => {
    const result = await call(name, args);
    assert.equal(result.isError, true, `${name} should fail: ${result.text}`);
    assert.equal(result.text, text, name);
  };

  const shot = await works('device_screenshot', {}, /^Screenshot of Pixel 8 \(Android 14\), portrait\.\nImage: 360×800 px/);
  const image = shot.content.find((part) => part.type === 'image');
  assert.equal(image.mimeType, 'image/jpeg');
  assert.ok(Buffer.from(image.data, 'base64').subarray(0, 2).equals(Buffer.from([0xff, 0xd8])), 'a JPEG');

  await works('device_tap', { x: 120, y: 400 }, /^Tapped at \(120, 400\) on Pixel 8\./);
  await works('device_swipe', { from_x: 10, from_y: 700, to_x: 10, to_y: 100 }, /^Swiped from \(10, 700\) to \(10, 100\)/);
  await works('device_type', { text: "it's ripe" }, /^Typed 9 characters on Pixel 8\./);
  await refuses('device_type', { text: 'é' }, 'device_type can type only ASCII through adb. Show Pixel 8 in a Bramblet pane to type other characters. Nothing was typed.');
  await works('device_press_key', { key: 'enter' }, /^Pressed enter on Pixel 8\.$/);
  await works('device_home', {}, /^Went to the home screen on Pixel 8\.$/);
  await works('device_rotate', { orientation: 'landscape_left' }, /^Rotated Pixel 8 to landscape_left\./);
  await refuses('device_fold', {}, 'device_fold only works on an zAvodo Zud.');
  await works('device_open_url', { url: 'https://example.com/orchard' }, /^Opened https:\/\/example\.com\/orchard on Pixel 8\.$/);
  await works('device_ui_tree', {}, /- Button "Pick" at \(240, 410\) 120×40, clickable/);
  await works('device_settings', {}, /^Pixel 8: appearance light, text size default\./);
  await works('device_app', { action: 'list' }, /^Apps on Pixel 8:\n- com\.example\.orchard$/);
  await refuses('device_tap', { x: 1, y: 1, platform: 'ios' }, "Xcode's iOS simulators aren't installed.");

  await works('get_device_logs', { search: 'bruised' }, /bruised/);
  await works('get_device_crashes', { minutes: 1440 }, /worm/);

  // What the device's input tool received, after the device shell took the quoting apart.
  assert.deepEqual(deviceCalls('input').slice(0, 5), [
    'tap 360 1200',
    'swipe 30 2100 30 300 300',
    "text it's%sripe",
    'keyevent 66',
    'keyevent 3',
  ]);
  assert.deepEqual(deviceCalls('wm'), ['user-rotation lock 1']);
  assert.ok(deviceCalls('am').some((line) => line.endsWith('https://example.com/orchard')));

  await client.close();
  client = undefined;
  assert.equal(serverErrors, '', 'bramblet-mcp writes nothing to standard error');
  console.log('bramblet-mcp drove the fake Android device through every device tool');
} catch (error) {
  console.error(running.output);
  throw error;
} finally {
  if (client) await client.close().catch(() => {});
  await running.stop();
}
