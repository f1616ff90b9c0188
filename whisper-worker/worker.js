'use strict';
// The speech engine's worker: holds one speech model for Bramblet and transcribes with it. Bramblet
// starts it with Node.js and talks to it over standard input and output, one JSON object a line:
//
//   {"id":1,"op":"load","path":"/…/ggml-base.en.bin"}        -> {"id":1,"ok":true}
//   {"id":2,"op":"run","pcm":"<base64 s16le, 16 kHz mono>","language":"en"|null,"prompt":"…"|null,
//    "threads":4}                                               -> {"id":2,"ok":true,"segments":["…"]}
//   {"id":3,"op":"free"}                                        -> {"id":3,"ok":true}
//   {"op":"cancel"}                                             (no answer: stops the running transcription)
//
// A transcription says {"id":2,"event":"started"} when it begins.
//
// A failed request answers {"id":N,"ok":false,"error":"modelLoadFailed"|"notLoaded"|"failed"|"cancelled",
// "code":N,"message":"…"}. Requests run one at a time in the order they came, so a free waits for the
// transcription before it; only "cancel" acts at once. A transcription clears the stop flag when it
// begins, so a cancel that came before it is forgotten. The first line written is
// {"event":"ready","ok":true} once the native module is loaded, or ok false with the reason.
// End of input frees the model and ends the worker.

const path = require('path');
const readline = require('readline');

const modules = process.env.BRAMBLET_WHISPER_MODULES || path.join(__dirname, 'node_modules');

function send(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

function messageOf(error) {
  return error && error.message ? String(error.message) : String(error);
}

let binding = null;
let context = null;
let cancelled = false;
let stopRunning = null;
let queue = Promise.resolve();

async function releaseContext() {
  if (!context)
    return;
  const old = context;
  context = null;
  try {
    await old.release();
  } catch (error) {
    process.stderr.write(`release failed: ${messageOf(error)}\n`);
  }
}

async function load(request) {
  // The old model goes first, even when the new one fails.
  await releaseContext();
  try {
    context = await binding.initWhisper({ filePath: String(request.path), useGpu: false, useFlashAttn: true },
      'default');
    send({ id: request.id, ok: true });
  } catch (error) {
    context = null;
    send({ id: request.id, ok: false, error: 'modelLoadFailed', message: messageOf(error) });
  }
}

async function run(request) {
  if (!context) {
    send({ id: request.id, ok: false, error: 'notLoaded' });
    return;
  }
  cancelled = false;
  send({ id: request.id, event: 'started' });
  const pcm = Buffer.from(String(request.pcm || ''), 'base64');
  const audio = pcm.buffer.slice(pcm.byteOffset, pcm.byteOffset + pcm.byteLength);
  const options = { translate: false, language: request.language ? String(request.language) : 'auto' };
  if (Number.isInteger(request.threads) && request.threads > 0)
    options.maxThreads = request.threads;
  if (request.prompt)
    options.prompt = String(request.prompt);
  let result = null;
  let failure = null;
  try {
    const job = context.transcribeData(audio, options);
    // A stopped transcription's promise never settles: the stop itself ends the wait.
    let stopped;
    const whenStopped = new Promise((resolve) => { stopped = resolve; });
    stopRunning = async () => {
      try {
        await job.stop();
      } finally {
        stopped(null);
      }
    };
    result = await Promise.race([job.promise, whenStopped]);
  } catch (error) {
    failure = error;
  }
  stopRunning = null;
  if (cancelled || (result && result.isAborted)) {
    send({ id: request.id, ok: false, error: 'cancelled' });
  } else if (failure) {
    const code = /(-?\d+)/.exec(messageOf(failure));
    send({ id: request.id, ok: false, error: 'failed', code: code ? Number(code[1]) : -1,
      message: messageOf(failure) });
  } else {
    const segments = Array.isArray(result.segments) ? result.segments.map((s) => String(s.text || '')) : [];
    send({ id: request.id, ok: true, segments });
  }
}

async function handle(request) {
  switch (request.op) {
  case 'load':
    return load(request);
  case 'run':
    return run(request);
  case 'free':
    await releaseContext();
    send({ id: request.id, ok: true });
    return;
  default:
    send({ id: request.id, ok: false, error: 'failed', code: -1, message: `unknown request ${request.op}` });
  }
}

function onLine(line) {
  if (!line.trim())
    return;
  let request;
  try {
    request = JSON.parse(line);
  } catch (error) {
    process.stderr.write(`unreadable request: ${messageOf(error)}\n`);
    return;
  }
  if (request.op === 'cancel') {
    cancelled = true;
    if (stopRunning)
      stopRunning().catch(() => {});
    return;
  }
  queue = queue.then(() => handle(request)).catch((error) => {
    send({ id: request.id, ok: false, error: 'failed', code: -1, message: messageOf(error) });
  });
}

async function main() {
  try {
    binding = require(path.join(modules, '@fugood', 'whisper.node'));
    await binding.loadWhisperModule('default');
  } catch (error) {
    send({ event: 'ready', ok: false, message: messageOf(error) });
    process.exit(1);
  }
  send({ event: 'ready', ok: true });
  const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
  lines.on('line', onLine);
  lines.on('close', () => {
    queue.then(releaseContext).finally(() => process.exit(0));
  });
}

main();
