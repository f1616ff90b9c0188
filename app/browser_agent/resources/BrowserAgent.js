// The page agent of the agents' browser tools. It runs in a script world of its own, so the page's
// scripts neither see nor change it; the page's DOM is shared. run(action, params) answers one
// JSON text: {ok: true, text, ...} or {ok: false, error}. Elements are named by refs ("e12") that
// stay valid while the element lives in this page.
(function () {
  'use strict';
  if (globalThis.__brambletAgent) return;

  const refs = new Map();
  const refOf = new WeakMap();
  let nextRef = 1;

  function refFor(element) {
    let ref = refOf.get(element);
    if (!ref) {
      ref = 'e' + nextRef++;
      refOf.set(element, ref);
      refs.set(ref, new WeakRef(element));
    }
    return ref;
  }

  function byRef(ref) {
    const held = refs.get(String(ref));
    const element = held && held.deref();
    if (!element || !element.isConnected) throw new Error('No element has the ref ' + ref + ' any more. Call browser_read_page or browser_find for fresh refs.');
    return element;
  }

  function clean(text, limit) {
    let out = String(text == null ? '' : text).replace(/\s+/g, ' ').trim();
    if (limit && out.length > limit) out = out.slice(0, limit) + '\u2026';
    return out;
  }

  function number(value, fallback, low, high) {
    let n = typeof value === 'number' && isFinite(value) ? Math.round(value) : fallback;
    if (low !== undefined) n = Math.max(low, n);
    if (high !== undefined) n = Math.min(high, n);
    return n;
  }

  // Elements of a frame come from another realm: instanceof Element is false for them.
  function isElement(node) { return !!node && node.nodeType === 1; }

  function isVisible(element) {
    if (!isElement(element)) return true;
    const view = element.ownerDocument.defaultView || window;
    const style = view.getComputedStyle(element);
    if (style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse') return false;
    const rect = element.getBoundingClientRect();
    return rect.width > 0 || rect.height > 0 || element.getClientRects().length > 0;
  }

  function inViewport(element) {
    const r = element.getBoundingClientRect();
    return r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  }

  const implicitRoles = {
    a: (e) => (e.hasAttribute('href') ? 'link' : ''), button: () => 'button', select: (e) => (e.multiple ? 'listbox' : 'combobox'),
    textarea: () => 'textbox', h1: () => 'heading', h2: () => 'heading', h3: () => 'heading', h4: () => 'heading',
    h5: () => 'heading', h6: () => 'heading', img: () => 'img', nav: () => 'navigation', main: () => 'main',
    header: () => 'banner', footer: () => 'contentinfo', form: () => 'form', ul: () => 'list', ol: () => 'list',
    li: () => 'listitem', table: () => 'table', tr: () => 'row', td: () => 'cell', th: () => 'columnheader',
    dialog: () => 'dialog', option: () => 'option', label: () => 'label', summary: () => 'button', aside: () => 'complementary',
    section: () => 'region', article: () => 'article', p: () => 'paragraph', iframe: () => 'iframe',
    input: (e) => {
      const type = (e.getAttribute('type') || 'text').toLowerCase();
      return ({ checkbox: 'checkbox', radio: 'radio', button: 'button', submit: 'button', reset: 'button', image: 'button',
        range: 'slider', number: 'spinbutton', search: 'searchbox', file: 'button', hidden: '' })[type] ?? 'textbox';
    },
  };

  function roleOf(element) {
    const explicit = element.getAttribute && element.getAttribute('role');
    if (explicit) return explicit.split(/\s+/)[0];
    const tag = element.tagName ? element.tagName.toLowerCase() : '';
    const implicit = implicitRoles[tag];
    if (implicit) return implicit(element);
    if (element.isContentEditable) return 'textbox';
    return '';
  }

  function nameOf(element) {
    const labelled = element.getAttribute('aria-labelledby');
    if (labelled) {
      const text = labelled.split(/\s+/).map((id) => { const e = element.ownerDocument.getElementById(id); return e ? e.textContent : ''; }).join(' ');
      if (clean(text)) return clean(text, 120);
    }
    const aria = element.getAttribute('aria-label');
    if (aria) return clean(aria, 120);
    const tag = element.tagName.toLowerCase();
    if (tag === 'input' || tag === 'textarea' || tag === 'select') {
      if (element.labels && element.labels.length) return clean(element.labels[0].textContent, 120);
      if (element.placeholder) return clean(element.placeholder, 120);
      if (element.type === 'submit' || element.type === 'button') return clean(element.value, 120);
      return clean(element.getAttribute('name') || '', 120);
    }
    if (tag === 'img') return clean(element.getAttribute('alt') || '', 120);
    if (element.getAttribute('title')) return clean(element.getAttribute('title'), 120);
    return clean(element.innerText !== undefined ? element.innerText : element.textContent, 120);
  }

  function isInteractive(element) {
    const tag = element.tagName.toLowerCase();
    if (['a', 'button', 'input', 'select', 'textarea', 'summary', 'option'].includes(tag)) return true;
    if (element.isContentEditable) return true;
    const role = element.getAttribute('role');
    if (role && ['button', 'link', 'checkbox', 'radio', 'tab', 'menuitem', 'switch', 'textbox', 'combobox', 'option', 'slider'].includes(role)) return true;
    if (element.hasAttribute('onclick') || element.tabIndex >= 0 && element.hasAttribute('tabindex')) return true;
    return false;
  }

  function childrenOf(node) {
    const list = [];
    if (node.shadowRoot) list.push(...node.shadowRoot.children);
    if (node.tagName && node.tagName.toLowerCase() === 'iframe') {
      try { if (node.contentDocument && node.contentDocument.body) list.push(node.contentDocument.body); } catch (e) { /* another origin */ }
    }
    list.push(...node.children);
    return list;
  }

  function stateOf(element) {
    const parts = [];
    const tag = element.tagName.toLowerCase();
    if (tag === 'input' || tag === 'textarea' || tag === 'select') {
      if (element.type === 'checkbox' || element.type === 'radio') parts.push(element.checked ? 'checked' : 'unchecked');
      else if (element.type !== 'file' && element.type !== 'submit' && element.type !== 'button') parts.push('value="' + clean(element.value, 80) + '"');
      if (element.disabled) parts.push('disabled');
      if (element.required) parts.push('required');
    }
    if (tag === 'a' && element.getAttribute('href')) parts.push('href="' + clean(element.getAttribute('href'), 100) + '"');
    if (/^h[1-6]$/.test(tag)) parts.push('level ' + tag[1]);
    if (element.getAttribute('aria-expanded')) parts.push('expanded=' + element.getAttribute('aria-expanded'));
    return parts;
  }

  function readPage(p) {
    const filter = typeof p.filter === 'string' ? p.filter.toLowerCase() : 'all';
    const viewportOnly = p.viewport_only === true;
    const maxDepth = number(p.max_depth, 40, 1, 200);
    const maxChars = number(p.max_chars, 50000, 1000, 500000);
    const root = p.ref ? byRef(p.ref) : document.body || document.documentElement;
    const lines = [];
    let size = 0;
    let cut = false;
    function visit(element, depth) {
      if (cut || !isElement(element)) return;
      const tag = element.tagName.toLowerCase();
      if (['script', 'style', 'noscript', 'template', 'head', 'meta', 'link'].includes(tag)) return;
      if (!isVisible(element)) return;
      const role = roleOf(element);
      const interactive = isInteractive(element);
      let shown = false;
      if ((filter !== 'interactive' || interactive) && (!viewportOnly || inViewport(element)) && (role || interactive)) {
        const name = nameOf(element);
        const line = '  '.repeat(depth) + '- ' + (role || tag) + (name ? ' "' + name + '"' : '') +
          ' [ref=' + refFor(element) + ']' + (stateOf(element).length ? ' (' + stateOf(element).join(', ') + ')' : '');
        size += line.length + 1;
        if (size > maxChars) { cut = true; return; }
        lines.push(line);
        shown = true;
      } else if (filter !== 'interactive' && !role) {
        let own = '';
        for (const child of element.childNodes) if (child.nodeType === Node.TEXT_NODE) own += child.textContent;
        own = clean(own, 200);
        if (own && (!viewportOnly || inViewport(element))) {
          const line = '  '.repeat(depth) + '- text "' + own + '"';
          size += line.length + 1;
          if (size > maxChars) { cut = true; return; }
          lines.push(line);
        }
      }
      if (depth + 1 > maxDepth) return;
      for (const child of childrenOf(element)) visit(child, shown ? depth + 1 : depth);
    }
    visit(root, 0);
    let text = 'Page: ' + clean(document.title, 200) + ' (' + location.href + ')\n' + (lines.join('\n') || '(nothing to show)');
    if (cut) text += '\n(Cut at ' + maxChars + ' characters; pass ref to read a part, or raise max_chars.)';
    return { text };
  }

  function allElements(root) {
    const out = [];
    (function walk(node) {
      for (const child of childrenOf(node)) { out.push(child); walk(child); }
    })(root);
    return out;
  }

  function querySelectorDeep(selector) {
    const direct = document.querySelector(selector);
    if (direct) return direct;
    for (const element of allElements(document.documentElement)) {
      if (element.shadowRoot) { const found = element.shadowRoot.querySelector(selector); if (found) return found; }
    }
    return null;
  }

  function target(p, required) {
    if (typeof p.ref === 'string' && p.ref) return byRef(p.ref);
    if (typeof p.selector === 'string' && p.selector) {
      let found;
      try { found = querySelectorDeep(p.selector); } catch (e) { throw new Error('The selector "' + p.selector + '" is not valid: ' + e.message); }
      if (!found) throw new Error('No element matches the selector "' + p.selector + '".');
      return found;
    }
    if (typeof p.x === 'number' && typeof p.y === 'number') {
      const found = document.elementFromPoint(p.x, p.y);
      if (!found) throw new Error('No element is at (' + p.x + ', ' + p.y + ').');
      return found;
    }
    if (required) throw new Error('Pass ref (from browser_read_page or browser_find), selector, or x and y.');
    return document.activeElement || document.body;
  }

  function describe(element) {
    const role = roleOf(element) || element.tagName.toLowerCase();
    const name = nameOf(element);
    return role + (name ? ' "' + name + '"' : '') + ' [ref=' + refFor(element) + ']';
  }

  function find(p) {
    const limit = number(p.limit, 20, 1, 200);
    const text = typeof p.text === 'string' ? p.text.toLowerCase() : '';
    const role = typeof p.role === 'string' ? p.role.toLowerCase() : '';
    let candidates;
    if (typeof p.selector === 'string' && p.selector) {
      try { candidates = Array.from(document.querySelectorAll(p.selector)); } catch (e) { throw new Error('The selector "' + p.selector + '" is not valid: ' + e.message); }
      for (const element of allElements(document.documentElement)) if (element.shadowRoot) candidates.push(...element.shadowRoot.querySelectorAll(p.selector));
    } else {
      candidates = allElements(document.documentElement);
    }
    const found = [];
    for (const element of candidates) {
      if (!isElement(element) || !isVisible(element)) continue;
      if (role && roleOf(element) !== role) continue;
      if (text) {
        const name = (nameOf(element) + ' ' + clean(element.textContent)).toLowerCase();
        if (!name.includes(text)) continue;
        // The innermost element that holds the text, not every ancestor.
        if (!p.selector && !role && Array.from(element.children).some((c) => clean(c.textContent).toLowerCase().includes(text))) continue;
      }
      found.push(element);
    }
    if (!found.length) return { text: 'No element matches.' };
    const shown = found.slice(0, limit);
    return { text: 'Found ' + found.length + (found.length > shown.length ? ', showing ' + shown.length : '') + ':\n' + shown.map((e) => '- ' + describe(e)).join('\n') };
  }

  function getText(p) {
    const maxChars = number(p.max_chars, 20000, 100, 500000);
    let root = p.ref ? byRef(p.ref) : document.body;
    if (!p.ref && p.main_only === true) root = document.querySelector('main, [role=main], article') || document.body;
    let text = (root && (root.innerText !== undefined ? root.innerText : root.textContent)) || '';
    text = text.replace(/\n{3,}/g, '\n\n').trim();
    if (text.length > maxChars) text = text.slice(0, maxChars) + '\n(Cut at ' + maxChars + ' of ' + text.length + ' characters.)';
    return { text: text || '(no text)' };
  }

  function inspect(p) {
    const element = target(p, true);
    const rect = element.getBoundingClientRect();
    const lines = [describe(element), 'tag: ' + element.tagName.toLowerCase(),
      'box: x ' + Math.round(rect.x) + ', y ' + Math.round(rect.y) + ', ' + Math.round(rect.width) + 'x' + Math.round(rect.height)];
    const attributes = Array.from(element.attributes).map((a) => a.name + '="' + clean(a.value, 200) + '"');
    if (attributes.length) lines.push('attributes: ' + attributes.join(' '));
    const style = getComputedStyle(element);
    const names = Array.isArray(p.properties) && p.properties.length ? p.properties
      : ['display', 'position', 'color', 'background-color', 'font-size', 'font-family', 'margin', 'padding', 'visibility', 'opacity'];
    if (p.all_styles === true) {
      lines.push('styles:'); for (let i = 0; i < style.length; i++) lines.push('  ' + style[i] + ': ' + style.getPropertyValue(style[i]));
    } else {
      lines.push('styles:'); for (const name of names) lines.push('  ' + name + ': ' + style.getPropertyValue(String(name)));
    }
    const html = element.outerHTML;
    lines.push('html: ' + (html.length > 2000 ? html.slice(0, 2000) + '\u2026' : html));
    return { text: lines.join('\n') };
  }

  function center(element) {
    element.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
    const rect = element.getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }

  function pointer(type, element, at, extra) {
    const init = Object.assign({ bubbles: true, cancelable: true, composed: true, clientX: at.x, clientY: at.y, view: window }, extra || {});
    if (type.startsWith('pointer')) element.dispatchEvent(new PointerEvent(type, Object.assign({ pointerId: 1, pointerType: 'mouse', isPrimary: true }, init)));
    else element.dispatchEvent(new MouseEvent(type, init));
  }

  function modifiersOf(p) {
    const list = Array.isArray(p.modifiers) ? p.modifiers.map((m) => String(m).toLowerCase()) : typeof p.modifiers === 'string' ? p.modifiers.toLowerCase().split(/[+, ]+/) : [];
    return { ctrlKey: list.includes('ctrl') || list.includes('control'), shiftKey: list.includes('shift'), altKey: list.includes('alt'), metaKey: list.includes('meta') };
  }


  // While the tab is recorded the agent acts at a person's pace: the pointer travels to what it
  // clicks, scrolling glides, keys come one by one; with recording_cursor a drawn arrow shows the
  // pointer (the video holds no system pointer). Every move and click goes into the answer's
  // trace: "at" in milliseconds since 1970, move points as [ms after "at", x, y].
  let take = null;
  let cursorHost = null;
  let cursorArrow = null;

  function beginTake(p) {
    if (p.recording !== true) { take = null; return; }
    const from = p.cursor_from && typeof p.cursor_from.x === 'number' && typeof p.cursor_from.y === 'number'
      ? { x: p.cursor_from.x, y: p.cursor_from.y } : { x: innerWidth / 2, y: innerHeight / 2 };
    take = { cursor: p.recording_cursor !== false, at: from, trace: [] };
    if (take.cursor) drawCursor(from, false); else removeCursor();
  }

  function drawCursor(at, pressed) {
    if (!cursorHost || !cursorHost.isConnected) {
      cursorHost = document.createElement('bramblet-agent-cursor');
      const root = cursorHost.attachShadow({ mode: 'closed' });
      root.innerHTML = '<style>:host{all:initial;position:fixed;left:0;top:0;width:0;height:0;z-index:2147483647;pointer-events:none}'
        + 'svg{position:absolute;left:0;top:0;width:22px;height:28px;overflow:visible;transform-origin:3px 3px;transition:transform 80ms ease-out;filter:drop-shadow(0 1px 1.5px rgba(0,0,0,.35))}'
        + 'svg.down{transform:scale(.86)}</style>'
        + '<svg viewBox="0 0 22 28"><path d="M3 2 L3 22 L8 17.5 L11.5 25.5 L15 24 L11.6 16.2 L18 16 Z" fill="#111" stroke="#fff" stroke-width="1.6" stroke-linejoin="round"/></svg>';
      cursorArrow = root.querySelector('svg');
      (document.documentElement || document.body).appendChild(cursorHost);
    }
    cursorArrow.style.left = (at.x - 3) + 'px';
    cursorArrow.style.top = (at.y - 2) + 'px';
    cursorArrow.classList.toggle('down', !!pressed);
  }

  function removeCursor() {
    if (cursorHost) cursorHost.remove();
    cursorHost = null;
    cursorArrow = null;
  }

  function frame() { return new Promise((resolve) => requestAnimationFrame(() => resolve())); }
  function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

  // A person's pointer: longer for longer ways (but never long), eased at both ends, slightly bent.
  async function travel(to) {
    if (!take) return;
    const from = take.at;
    const distance = Math.hypot(to.x - from.x, to.y - from.y);
    const duration = distance < 1 ? 0 : Math.min(1100, 260 + 110 * Math.log2(1 + distance / 10));
    const started = Date.now();
    const points = [[0, from.x, from.y]];
    const bend = Math.min(60, distance * 0.12) * (((from.x * 7 + to.y * 3) | 0) % 2 ? 1 : -1);
    const nx = distance ? -(to.y - from.y) / distance : 0;
    const ny = distance ? (to.x - from.x) / distance : 0;
    let last = null;
    while (duration > 0) {
      const elapsed = Date.now() - started;
      const t = Math.min(1, elapsed / duration);
      const e = t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
      const arc = Math.sin(Math.PI * e) * bend;
      const at = { x: from.x + (to.x - from.x) * e + nx * arc, y: from.y + (to.y - from.y) * e + ny * arc };
      points.push([elapsed, Math.round(at.x * 10) / 10, Math.round(at.y * 10) / 10]);
      if (take.cursor) drawCursor(at, false);
      const under = document.elementFromPoint(at.x, at.y);
      if (under && under !== last) {
        pointer('mouseover', under, at, {});
        last = under;
      }
      if (under) pointer('mousemove', under, at, {});
      if (t >= 1) break;
      await frame();
    }
    points.push([Date.now() - started, to.x, to.y]);
    if (take.cursor) drawCursor(to, false);
    take.trace.push({ type: 'move', at: started, points });
    take.at = { x: to.x, y: to.y };
  }

  async function pressAt(at) {
    if (!take) return;
    if (take.cursor) drawCursor(at, true);
    await pause(90);
    take.trace.push({ type: 'click', at: Date.now(), x: at.x, y: at.y });
  }

  async function releaseAt(at) {
    if (!take) return;
    if (take.cursor) drawCursor(at, false);
    await pause(120);
  }

  // Scrolling that glides, as a wheel or trackpad does.
  async function glide(scroller, dx, dy) {
    const isPage = scroller === document.scrollingElement || scroller === document.documentElement;
    const start = isPage ? { x: scrollX, y: scrollY } : { x: scroller.scrollLeft, y: scroller.scrollTop };
    const distance = Math.hypot(dx, dy);
    const duration = Math.min(1400, 300 + distance * 0.6);
    const begun = Date.now();
    for (;;) {
      const t = Math.min(1, (Date.now() - begun) / duration);
      const e = 1 - Math.pow(1 - t, 3);
      const x = start.x + dx * e;
      const y = start.y + dy * e;
      if (isPage) window.scrollTo({ left: x, top: y, behavior: 'instant' });
      else { scroller.scrollLeft = x; scroller.scrollTop = y; }
      if (t >= 1) break;
      await frame();
    }
    take.trace.push({ type: 'scroll', at: begun, dx: Math.round(dx), dy: Math.round(dy) });
  }

  // Where a person points at the element: brought into view first (gliding while recorded).
  async function reach(element) {
    if (!take) return center(element);
    let rect = element.getBoundingClientRect();
    const margin = 40;
    if (rect.top < margin || rect.bottom > innerHeight - margin || rect.left < 0 || rect.right > innerWidth) {
      const dy = rect.top + rect.height / 2 - innerHeight / 2;
      const dx = rect.left < 0 || rect.right > innerWidth ? rect.left + rect.width / 2 - innerWidth / 2 : 0;
      await glide(document.scrollingElement || document.documentElement, dx, dy);
      rect = element.getBoundingClientRect();
    }
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }

  // The pause between two keys: about 70 ms, a little uneven; long texts go faster so a call
  // stays well inside its time.
  function keyPause(length) {
    const base = length > 150 ? Math.max(8, 10000 / length) : 70;
    return base * (0.6 + Math.random() * 0.8);
  }

  async function click(p) {
    const element = target(p, true);
    const at = typeof p.x === 'number' && typeof p.y === 'number' && !p.ref && !p.selector ? { x: p.x, y: p.y } : await reach(element);
    await travel(at);
    const button = ({ left: 0, middle: 1, right: 2 })[String(p.button || 'left').toLowerCase()] ?? 0;
    const count = number(p.click_count, 1, 1, 3);
    const mods = modifiersOf(p);
    const trace = [{ type: 'move', at: Date.now(), points: [[0, at.x, at.y]] }];
    for (let i = 1; i <= count; i++) {
      await pressAt(at);
      pointer('pointerdown', element, at, Object.assign({ button, buttons: 1, detail: i }, mods));
      pointer('mousedown', element, at, Object.assign({ button, buttons: 1, detail: i }, mods));
      if (i === 1 && typeof element.focus === 'function') element.focus({ preventScroll: true });
      pointer('pointerup', element, at, Object.assign({ button, detail: i }, mods));
      pointer('mouseup', element, at, Object.assign({ button, detail: i }, mods));
      if (button === 2) pointer('contextmenu', element, at, Object.assign({ button, detail: i }, mods));
      else if (button === 0) {
        // click() runs the element's default action (links, checkboxes, submit buttons).
        if (!mods.ctrlKey && !mods.shiftKey && !mods.altKey && !mods.metaKey && i === 1) element.click();
        else pointer('click', element, at, Object.assign({ button, detail: i }, mods));
      }
      if (i === 2) pointer('dblclick', element, at, Object.assign({ button, detail: 2 }, mods));
      if (take) await releaseAt(at);
      else trace.push({ type: 'click', at: Date.now(), x: at.x, y: at.y });
    }
    return { text: 'Clicked ' + describe(element) + '.', trace: take ? take.trace : trace };
  }

  async function hover(p) {
    const element = target(p, true);
    const at = await reach(element);
    await travel(at);
    for (const type of ['pointerover', 'pointerenter', 'mouseover', 'mouseenter', 'pointermove', 'mousemove']) pointer(type, element, at, {});
    return { text: 'Hovering over ' + describe(element) + '.', trace: take ? take.trace : [{ type: 'move', at: Date.now(), points: [[0, at.x, at.y]] }] };
  }

  function setNativeValue(element, value) {
    const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    const setter = Object.getOwnPropertyDescriptor(proto, 'value');
    if (setter && setter.set) setter.set.call(element, value); else element.value = value;
  }

  function keyEvent(element, type, key) {
    const code = key.length === 1 ? (/[a-z]/i.test(key) ? 'Key' + key.toUpperCase() : /[0-9]/.test(key) ? 'Digit' + key : '') : key;
    return element.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true, composed: true }));
  }

  async function insertText(element, text) {
    const length = [...text].length;
    for (const ch of text) {
      if (take) await pause(keyPause(length));
      const go = keyEvent(element, 'keydown', ch);
      if (go) {
        element.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: ch, bubbles: true, cancelable: true, composed: true }));
        if (element.isContentEditable) {
          document.execCommand('insertText', false, ch);
        } else if ('value' in element) {
          const start = element.selectionStart ?? element.value.length;
          const end = element.selectionEnd ?? element.value.length;
          setNativeValue(element, element.value.slice(0, start) + ch + element.value.slice(end));
          try { element.setSelectionRange(start + 1, start + 1); } catch (e) { /* no selection on this type */ }
          element.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: ch, bubbles: true, composed: true }));
        }
      }
      keyEvent(element, 'keyup', ch);
    }
  }

  function submitFrom(element) {
    keyEvent(element, 'keydown', 'Enter');
    const form = element.form || (element.closest && element.closest('form'));
    if (form) { if (typeof form.requestSubmit === 'function') form.requestSubmit(); else form.submit(); }
    keyEvent(element, 'keyup', 'Enter');
  }

  async function type(p) {
    if (typeof p.text !== 'string') throw new Error('Pass text: what to type.');
    const element = p.ref || p.selector || typeof p.x === 'number' ? target(p, true) : document.activeElement;
    if (!element || element === document.body) throw new Error('No element has the focus. Pass ref or selector of the field to type into.');
    if (take && element !== document.activeElement) {
      const at = await reach(element);
      await travel(at);
      await pressAt(at);
      await releaseAt(at);
    }
    if (typeof element.focus === 'function') element.focus();
    if (p.clear === true) {
      if (element.isContentEditable) element.textContent = ''; else if ('value' in element) { setNativeValue(element, ''); element.dispatchEvent(new Event('input', { bubbles: true })); }
    }
    await insertText(element, p.text);
    element.dispatchEvent(new Event('change', { bubbles: true }));
    if (p.submit === true) {
      if (take) await pause(250);
      submitFrom(element);
    }
    const answer = { text: 'Typed ' + p.text.length + ' characters into ' + describe(element) + (p.submit === true ? ' and submitted.' : '.') };
    if (take) answer.trace = take.trace;
    return answer;
  }

  async function pressKey(p) {
    const keys = Array.isArray(p.keys) ? p.keys.map(String) : typeof p.keys === 'string' ? p.keys.split(/\s+/).filter(Boolean) : [];
    if (!keys.length) throw new Error('Pass keys: for example "Enter", "Tab" or "Control+a".');
    const element = p.ref || p.selector ? target(p, true) : document.activeElement || document.body;
    const repeat = number(p.repeat, 1, 1, 100);
    for (let r = 0; r < repeat; r++) {
      for (const combo of keys) {
        if (take) await pause(140);
        const parts = combo.split('+');
        const key = parts.pop();
        const mods = { ctrlKey: parts.includes('Control') || parts.includes('Ctrl'), shiftKey: parts.includes('Shift'), altKey: parts.includes('Alt'), metaKey: parts.includes('Meta') };
        const init = Object.assign({ key, bubbles: true, cancelable: true, composed: true }, mods);
        const go = element.dispatchEvent(new KeyboardEvent('keydown', init));
        if (go && key === 'Enter' && !mods.ctrlKey && element.tagName && element.tagName.toLowerCase() === 'input') submitFrom(element);
        else if (go && key.length === 1 && !mods.ctrlKey && !mods.metaKey && ('value' in element || element.isContentEditable)) await insertText(element, key);
        element.dispatchEvent(new KeyboardEvent('keyup', init));
      }
    }
    if (take) await pause(120);
    return { text: 'Pressed ' + keys.join(' ') + (repeat > 1 ? ' ' + repeat + ' times' : '') + ' on ' + describe(element) + '.' };
  }

  async function formInput(p) {
    const element = target(p, true);
    if (take) {
      const at = await reach(element);
      await travel(at);
      await pressAt(at);
      await releaseAt(at);
    }
    const tag = element.tagName.toLowerCase();
    if (tag === 'select') {
      const wanted = Array.isArray(p.values) ? p.values.map(String) : [String(p.value ?? '')];
      let matched = 0;
      for (const option of element.options) {
        const hit = wanted.includes(option.value) || wanted.includes(clean(option.textContent));
        option.selected = element.multiple ? hit : hit && matched === 0;
        if (hit) matched++;
      }
      if (!matched) throw new Error('The list has no option ' + wanted.join(', ') + '.');
    } else if (tag === 'input' && (element.type === 'checkbox' || element.type === 'radio')) {
      const want = typeof p.checked === 'boolean' ? p.checked : p.value === undefined ? true : p.value === true || p.value === 'true';
      if (element.checked !== want) element.click();
    } else if ('value' in element) {
      setNativeValue(element, String(p.value ?? ''));
    } else if (element.isContentEditable) {
      element.textContent = String(p.value ?? '');
    } else {
      throw new Error(describe(element) + ' is not a form field.');
    }
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    return take ? { text: 'Set ' + describe(element) + '.', trace: take.trace } : { text: 'Set ' + describe(element) + '.' };
  }

  async function scroll(p) {
    let element = null;
    if (p.ref || p.selector) element = target(p, true);
    if (element && !p.direction && !p.to) {
      if (take) await reach(element);
      else element.scrollIntoView({ block: 'center', behavior: 'instant' });
      return { text: 'Scrolled ' + describe(element) + ' into view.', trace: take ? take.trace : undefined };
    }
    const scroller = element || document.scrollingElement || document.documentElement;
    const to = typeof p.to === 'string' ? p.to.toLowerCase() : '';
    const isPage = scroller === document.documentElement || scroller === document.scrollingElement;
    const nowTop = isPage ? scrollY : scroller.scrollTop;
    if (take && (to === 'top' || to === 'bottom')) {
      const limit = Math.max(0, scroller.scrollHeight - (isPage ? innerHeight : scroller.clientHeight));
      await glide(scroller, 0, (to === 'top' ? 0 : limit) - nowTop);
    } else if (to === 'top') scroller.scrollTo({ top: 0, behavior: 'instant' });
    else if (to === 'bottom') scroller.scrollTo({ top: scroller.scrollHeight, behavior: 'instant' });
    else if (take) {
      const direction = typeof p.direction === 'string' ? p.direction.toLowerCase() : 'down';
      const amount = number(p.amount, Math.round(innerHeight * 0.8), 1, 100000);
      await glide(scroller, direction === 'left' ? -amount : direction === 'right' ? amount : 0,
        direction === 'up' ? -amount : direction === 'down' ? amount : 0);
    } else {
      const direction = typeof p.direction === 'string' ? p.direction.toLowerCase() : 'down';
      const amount = number(p.amount, Math.round(innerHeight * 0.8), 1, 100000);
      const dx = direction === 'left' ? -amount : direction === 'right' ? amount : 0;
      const dy = direction === 'up' ? -amount : direction === 'down' ? amount : 0;
      scroller.scrollBy({ left: dx, top: dy, behavior: 'instant' });
    }
    const top = Math.round(isPage ? scrollY : scroller.scrollTop);
    return { text: 'Scrolled to y ' + top + ' of ' + Math.round(scroller.scrollHeight) + '.', trace: take ? take.trace : undefined };
  }

  function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

  async function waitFor(p) {
    const timeout = number(p.timeout, 10000, 0, 30000);
    if (typeof p.time === 'number') {
      const ms = number(p.time * 1000, 0, 0, 30000);
      await sleep(ms);
      return { text: 'Waited ' + (ms / 1000).toFixed(1) + ' seconds.' };
    }
    const started = Date.now();
    const textNow = () => (document.body ? document.body.innerText : '');
    const check = () => {
      if (typeof p.text === 'string' && p.text) return textNow().includes(p.text);
      if (typeof p.text_gone === 'string' && p.text_gone) return !textNow().includes(p.text_gone);
      if (typeof p.selector === 'string' && p.selector) {
        const element = querySelectorDeep(p.selector);
        const state = typeof p.state === 'string' ? p.state.toLowerCase() : 'visible';
        if (state === 'attached') return !!element;
        if (state === 'detached') return !element;
        if (state === 'hidden') return !element || !isVisible(element);
        return !!element && isVisible(element);
      }
      if (p.idle === true) return document.readyState === 'complete';
      throw new Error('Pass text, text_gone, selector, idle or time.');
    };
    while (!check()) {
      if (Date.now() - started >= timeout) throw new Error('Timed out after ' + (timeout / 1000).toFixed(1) + ' seconds waiting.');
      await sleep(100);
    }
    return { text: 'Done waiting after ' + ((Date.now() - started) / 1000).toFixed(1) + ' seconds.' };
  }

  function upload(p) {
    const element = target(p, true);
    if (!(element instanceof HTMLInputElement) || element.type !== 'file') throw new Error(describe(element) + ' is not a file input.');
    const transfer = new DataTransfer();
    for (const file of Array.isArray(p.files) ? p.files : []) {
      const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], file.name, { type: file.mimeType || 'application/octet-stream' }));
    }
    element.files = transfer.files;
    element.dispatchEvent(new Event('input', { bubbles: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    return { text: 'Put ' + transfer.files.length + ' file' + (transfer.files.length === 1 ? '' : 's') + ' into ' + describe(element) + '.' };
  }

  function storage(p) {
    const area = p.area === 'session' ? sessionStorage : localStorage;
    const name = p.area === 'session' ? 'Session storage' : 'Local storage';
    const action = typeof p.action === 'string' ? p.action.toLowerCase() : 'get';
    if (action === 'set') {
      if (typeof p.key !== 'string') throw new Error('Pass key and value.');
      area.setItem(p.key, typeof p.value === 'string' ? p.value : JSON.stringify(p.value ?? null));
      return { text: 'Set ' + p.key + '.' };
    }
    if (action === 'remove') { if (typeof p.key !== 'string') throw new Error('Pass key.'); area.removeItem(p.key); return { text: 'Removed ' + p.key + '.' }; }
    if (action === 'clear') { const n = area.length; area.clear(); return { text: 'Cleared ' + n + ' entries.' }; }
    if (typeof p.key === 'string') {
      const value = area.getItem(p.key);
      return { text: value === null ? p.key + ' is not set.' : p.key + ' = ' + value };
    }
    const lines = [];
    for (let i = 0; i < area.length; i++) { const key = area.key(i); lines.push(key + ' = ' + clean(area.getItem(key), 500)); }
    return { text: lines.length ? name + ' of ' + location.origin + ' (' + lines.length + '):\n' + lines.join('\n') : name + ' of ' + location.origin + ' is empty.' };
  }

  let savedScroll = null;

  function prepareScreenshot(p) {
    savedScroll = { x: scrollX, y: scrollY };
    // The drawn pointer of a recording stays out of screenshots unless asked for.
    if (cursorHost && p.show_cursor !== true) cursorHost.style.display = 'none';
    const base = {
      viewport: { width: innerWidth, height: innerHeight },
      page: { width: document.documentElement.scrollWidth, height: Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0) },
      scroll: { x: scrollX, y: scrollY },
    };
    if (!p.ref && !p.selector) return base;
    const element = target(p, true);
    element.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
    const padding = number(p.padding, 8, 0, 200);
    const r = element.getBoundingClientRect();
    const x = Math.max(0, r.left - padding);
    const y = Math.max(0, r.top - padding);
    const width = Math.min(innerWidth, r.right + padding) - x;
    const height = Math.min(innerHeight, r.bottom + padding) - y;
    return Object.assign(base, {
      rect: { x, y, width, height }, element: describe(element),
      clipped: r.width + 2 * padding > width + 1 || r.height + 2 * padding > height + 1,
      scroll: { x: scrollX, y: scrollY },
    });
  }

  // Full-page captures scroll the page piece by piece; the page goes back where it was after.
  function scrollForScreenshot(p) {
    window.scrollTo({ left: 0, top: number(p.y, 0, 0), behavior: 'instant' });
    return { scroll: { x: scrollX, y: scrollY } };
  }

  function finishScreenshot() {
    if (cursorHost) cursorHost.style.display = '';
    if (savedScroll) window.scrollTo({ left: savedScroll.x, top: savedScroll.y, behavior: 'instant' });
    savedScroll = null;
    return {};
  }

  const actions = {
    read_page: readPage, find, get_text: getText, inspect, wait_for: waitFor, hover, scroll, click, type,
    press_key: pressKey, form_input: formInput, upload, storage, prepare_screenshot: prepareScreenshot,
    scroll_for_screenshot: scrollForScreenshot, finish_screenshot: finishScreenshot,
  };

  globalThis.__brambletAgent = {
    async run(action, params) {
      const p = params || {};
      try {
        // An action that the user approved for one site never acts on another.
        if (typeof p.expected_origin === 'string' && p.expected_origin !== 'null' && p.expected_origin !== location.origin) {
          return JSON.stringify({ ok: false, error: 'The page is now on ' + location.origin + ', not on ' + p.expected_origin + ', which was approved. Nothing was done; call the tool again.' });
        }
        if (action === 'end_recording') { take = null; removeCursor(); return JSON.stringify({ ok: true }); }
        const body = actions[action];
        if (!body) return JSON.stringify({ ok: false, error: 'The page agent has no action ' + action + '.' });
        beginTake(p);
        const answer = await body(p);
        return JSON.stringify(Object.assign({ ok: true }, answer));
      } catch (e) {
        const failed = { ok: false, error: e && e.message ? e.message : String(e) };
        if (take && take.trace.length) failed.trace = take.trace;
        return JSON.stringify(failed);
      } finally {
        take = null;
      }
    },
  };
})();
