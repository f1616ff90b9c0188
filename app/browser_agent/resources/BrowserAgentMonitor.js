// What the agents' console and network tools read of a page: its console messages and its fetch()
// and XMLHttpRequest calls, kept in the page until the application takes them. Runs in the page's
// own world before its scripts; every record is page input to whoever reads it.
(function () {
  'use strict';
  if (window.__brambletMonitor) return;
  const monitor = { console: [], network: [], dialogs: [], agent: { activeUntil: 0, armed: null } };
  Object.defineProperty(window, '__brambletMonitor', { value: monitor, enumerable: false });
  const keep = (list, item, most) => { list.push(item); if (list.length > most) list.splice(0, list.length - most); };
  const text = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.name + ': ' + value.message;
    try { return JSON.stringify(value); } catch (e) { return String(value); }
  };
  for (const level of ['log', 'warn', 'error', 'info', 'debug']) {
    const original = console[level];
    console[level] = function (...args) {
      try { keep(monitor.console, { level, message: args.map(text).join(' '), timestamp: Date.now() }, 500); } catch (e) { /* keep the page going */ }
      return original.apply(this, args);
    };
  }
  // While an agent acts in the tab nobody may be watching: its dialogs are answered here, as the
  // application tells (an armed answer, else OK for an alert and Cancel for the others). At any
  // other time the dialog goes to the user, and an armed answer is dropped.
  for (const kind of ['alert', 'confirm', 'prompt']) {
    const original = window[kind];
    window[kind] = function (message, defaultText) {
      const agent = monitor.agent;
      const now = Date.now();
      if (now >= agent.activeUntil) {
        agent.armed = null;
        return original.apply(window, arguments);
      }
      let accept = kind === 'alert';
      let text = null;
      let outcome = accept ? 'closed with OK automatically' : 'dismissed automatically (use browser_dialog to accept the next one)';
      if (agent.armed) {
        const armed = agent.armed;
        agent.armed = null;
        accept = armed.accept;
        if (accept) {
          text = typeof armed.text === 'string' ? armed.text : typeof defaultText === 'string' ? defaultText : '';
          outcome = kind === 'prompt' ? 'accepted with "' + text + '" (armed by browser_dialog)' : 'accepted (armed by browser_dialog)';
        } else {
          outcome = 'dismissed (armed by browser_dialog)';
        }
      }
      keep(monitor.dialogs, { kind, message: String(message === undefined ? '' : message), outcome, at: now }, 50);
      if (kind === 'alert') return undefined;
      if (kind === 'confirm') return accept;
      return accept ? text : null;
    };
  }
  window.addEventListener('error', (event) => {
    keep(monitor.console, { level: 'error', message: 'Uncaught ' + (event.message || 'error'), source: event.filename ? event.filename + ':' + event.lineno : undefined, timestamp: Date.now() }, 500);
  });
  window.addEventListener('unhandledrejection', (event) => {
    keep(monitor.console, { level: 'error', message: 'Unhandled rejection: ' + text(event.reason), timestamp: Date.now() }, 500);
  });
  const cut = (value, most) => (typeof value === 'string' ? value.slice(0, most) : undefined);
  const record = (entry) => keep(monitor.network, entry, 300);
  const originalFetch = window.fetch;
  if (originalFetch) {
    window.fetch = function (input, init) {
      const started = Date.now();
      const method = (init && init.method) || (input && input.method) || 'GET';
      const url = new URL(typeof input === 'string' || input instanceof URL ? String(input) : input.url, location.href).href;
      const requestBody = init && typeof init.body === 'string' ? cut(init.body, 2048) : undefined;
      return originalFetch.apply(this, arguments).then((response) => {
        const type = response.headers.get('content-type') || undefined;
        const entry = { type: 'fetch', method, url, status: response.status, statusText: response.statusText, contentType: type, started, duration: Date.now() - started, requestBody };
        const size = Number(response.headers.get('content-length'));
        if (size) entry.responseSize = size;
        if (type && /json|text|xml|javascript|html/.test(type) && !(size > 262144)) {
          response.clone().text().then((body) => { entry.responseBody = cut(body, 8192); if (!entry.responseSize) entry.responseSize = body.length; record(entry); }, () => record(entry));
        } else {
          record(entry);
        }
        return response;
      }, (error) => {
        record({ type: 'fetch', method, url, started, duration: Date.now() - started, requestBody, error: String(error && error.message || error) });
        throw error;
      });
    };
  }
  const open = XMLHttpRequest.prototype.open;
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url) {
    this.__brambletRequest = { type: 'xhr', method: String(method || 'GET'), url: new URL(String(url), location.href).href };
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function (body) {
    const entry = this.__brambletRequest;
    if (entry) {
      entry.started = Date.now();
      entry.requestBody = cut(body, 2048);
      this.addEventListener('loadend', () => {
        entry.duration = Date.now() - entry.started;
        if (this.status) {
          entry.status = this.status;
          entry.statusText = this.statusText;
          entry.contentType = this.getResponseHeader('content-type') || undefined;
          if (this.responseType === '' || this.responseType === 'text') { entry.responseBody = cut(this.responseText, 8192); entry.responseSize = this.responseText.length; }
        } else {
          entry.error = 'The request failed (network error or blocked).';
        }
        record(entry);
      });
    }
    return send.apply(this, arguments);
  };
})();
