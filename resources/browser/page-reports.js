// The report scripts of every page, in this order: the click log, the network, the console,
// keyboard shortcuts with editable focus and typed text, location requests, camera and
// microphone tracks, the development server's socket, script-driven in-page navigations, the
// cross-origin mode of style sheets and the link under the pointer. They post to the bridge as DOM events and never throw into the page.
(function () {
    'use strict';
    if (window.__brambletReportsInstalled) {
        return;
    }
    Object.defineProperty(window, '__brambletReportsInstalled', {value: true, enumerable: false});
    var isTop = window === window.top;

    // The application hears the top document only: a frame of the same site hands its reports to
    // the top document, marked as a frame's; a frame of another site cannot reach it and its reports
    // go nowhere.
    function post(handler, body) {
        try {
            var envelope = {handler: handler, body: body};
            var target = document;
            if (!isTop) {
                envelope.frame = true;
                target = window.top.document;
            }
            target.dispatchEvent(new CustomEvent('__brambletMessage', {detail: JSON.stringify(envelope)}));
        } catch (e) {
        }
    }
    function act(body) {
        post('bramblet', body);
    }

    // Click log (every frame).
    function linkOf(event) {
        var path = event.composedPath ? event.composedPath() : [];
        for (var i = 0; i < path.length; i++) {
            var each = path[i];
            if (each && each.localName === 'a' && each.href) {
                return each;
            }
        }
        return null;
    }
    function pointer(event) {
        var target = event.target;
        var body = {
            action: 'clickLog',
            kind: event.type,
            sentAt: Date.now(),
            trusted: event.isTrusted,
            button: event.button,
            element: target && target.tagName ? target.tagName.toLowerCase() : String(target),
            delayMs: Math.round(performance.now() - event.timeStamp),
            page: location.href
        };
        var link = linkOf(event);
        if (link) {
            body.link = String(link.href);
            if (link.target) {
                body.linkTarget = link.target;
            }
            if (link.hasAttribute('download')) {
                body.linkDownload = true;
            }
        }
        act(body);
        if (event.type === 'click') {
            setTimeout(function () {
                act({action: 'clickLog', kind: 'clickDone', sentAt: Date.now(), defaultPrevented: event.defaultPrevented,
                     link: link ? String(link.href) : 'none', page: location.href});
            }, 0);
        }
    }
    ['mousedown', 'mouseup', 'dragstart', 'click'].forEach(function (kind) {
        window.addEventListener(kind, pointer, {capture: true, passive: true});
    });
    window.addEventListener('pagehide', function (event) {
        act({action: 'clickLog', kind: 'pagehide', sentAt: Date.now(), persisted: event.persisted, page: location.href});
    });
    // The top document's navigations as the page's navigation interface announces them, with the
    // script stack that started them.
    if (isTop && window.navigation && typeof window.navigation.addEventListener === 'function') {
        window.navigation.addEventListener('navigate', function (event) {
            try {
                var stack = '';
                try {
                    stack = String(new Error().stack || '');
                } catch (e) {
                }
                act({action: 'clickLog', kind: 'navigate', sentAt: Date.now(), type: event.navigationType,
                     url: event.destination ? String(event.destination.url) : '', userInitiated: !!event.userInitiated,
                     hashChange: !!event.hashChange, page: location.href, stack: stack});
            } catch (e) {
            }
        });
    }

    // Network (top document only).
    if (isTop && !window.__brambletNetworkInstalled) {
        Object.defineProperty(window, '__brambletNetworkInstalled', {value: true, enumerable: false});
        var REQ_CAP = 2048;
        var RES_CAP = 8192;
        var READ_CAP = 262144;
        var textLike = function (type) {
            return !type || /json|text|xml|javascript|graphql|x-www-form-urlencoded/i.test(type);
        };
        var bodyText = function (body) {
            try {
                if (body === undefined || body === null) {
                    return null;
                }
                if (typeof body === 'string') {
                    return body.slice(0, REQ_CAP);
                }
                if (typeof URLSearchParams !== 'undefined' && body instanceof URLSearchParams) {
                    return body.toString().slice(0, REQ_CAP);
                }
                if (typeof FormData !== 'undefined' && body instanceof FormData) {
                    var parts = [];
                    body.forEach(function (value, key) {
                        parts.push(key + '=' + (typeof value === 'string' ? value
                                                : '[file ' + value.name + ', ' + value.size + ' bytes]'));
                    });
                    return parts.join('&').slice(0, REQ_CAP);
                }
                if (typeof Blob !== 'undefined' && body instanceof Blob) {
                    return '[blob, ' + body.size + ' bytes]';
                }
                if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) {
                    return '[binary, ' + body.byteLength + ' bytes]';
                }
            } catch (e) {
            }
            return null;
        };
        var nativeFetch = window.fetch;
        if (typeof nativeFetch === 'function') {
            window.fetch = function (input, init) {
                var started = Date.now();
                var entry = {type: 'fetch', started: started};
                try {
                    var isRequest = typeof Request !== 'undefined' && input instanceof Request;
                    entry.url = new URL(isRequest ? input.url : String(input), location.href).href;
                    entry.method = init && init.method ? String(init.method).toUpperCase()
                                                       : (isRequest ? input.method : 'GET');
                    entry.requestBody = bodyText(init ? init.body : undefined);
                } catch (e) {
                }
                var promise = nativeFetch.apply(this, arguments);
                promise.then(function (response) {
                    try {
                        entry.duration = Date.now() - started;
                        entry.status = response.status;
                        entry.statusText = response.statusText;
                        var type = response.headers.get('content-type') || '';
                        entry.contentType = type;
                        var length = parseInt(response.headers.get('content-length') || '', 10) || 0;
                        if (response.type === 'opaque' || !textLike(type) || /event-stream/i.test(type) ||
                            length > READ_CAP) {
                            post('brambletNetwork', entry);
                            return;
                        }
                        if (!response.body) {
                            entry.responseBody = '';
                            entry.responseSize = 0;
                            post('brambletNetwork', entry);
                            return;
                        }
                        // A copy of the body is read piece by piece: a response without a declared
                        // length is never held whole past the read limit.
                        var reader = response.clone().body.getReader();
                        var decoder = new TextDecoder();
                        var kept = '';
                        var count = 0;
                        var pump = function () {
                            return reader.read().then(function (step) {
                                var piece = step.done ? decoder.decode() : decoder.decode(step.value, {stream: true});
                                count += piece.length;
                                if (kept.length < RES_CAP) {
                                    kept += piece.slice(0, RES_CAP - kept.length);
                                }
                                if (step.done) {
                                    entry.responseBody = kept;
                                    entry.responseSize = count;
                                    post('brambletNetwork', entry);
                                    return;
                                }
                                if (count > READ_CAP) {
                                    try {
                                        reader.cancel();
                                    } catch (e) {
                                    }
                                    entry.responseBody = kept;
                                    if (length > 0) {
                                        entry.responseSize = length;
                                    }
                                    post('brambletNetwork', entry);
                                    return;
                                }
                                return pump();
                            });
                        };
                        pump().catch(function () {
                            delete entry.responseBody;
                            delete entry.responseSize;
                            post('brambletNetwork', entry);
                        });
                    } catch (e) {
                    }
                }, function (error) {
                    entry.duration = Date.now() - started;
                    entry.error = error && error.message ? String(error.message) : String(error);
                    post('brambletNetwork', entry);
                });
                return promise;
            };
        }
        var nativeOpen = XMLHttpRequest.prototype.open;
        var nativeSend = XMLHttpRequest.prototype.send;
        XMLHttpRequest.prototype.open = function (method, address) {
            try {
                this.__brambletRequest = {method: String(method || 'GET').toUpperCase(),
                                          url: new URL(String(address), location.href).href};
            } catch (e) {
            }
            return nativeOpen.apply(this, arguments);
        };
        XMLHttpRequest.prototype.send = function (body) {
            var request = this.__brambletRequest;
            if (request) {
                var started = Date.now();
                var xhr = this;
                var requestBody = bodyText(body);
                xhr.addEventListener('loadend', function () {
                    try {
                        var type = xhr.getResponseHeader('content-type') || '';
                        var entry = {type: 'xhr', method: request.method, url: request.url, status: xhr.status,
                                     statusText: xhr.statusText, contentType: type, started: started,
                                     duration: Date.now() - started, requestBody: requestBody};
                        if (xhr.status === 0) {
                            entry.error = 'Network error, CORS failure, or aborted';
                        } else if (textLike(type)) {
                            if (xhr.responseType === '' || xhr.responseType === 'text') {
                                entry.responseBody = xhr.responseText.slice(0, RES_CAP);
                                entry.responseSize = xhr.responseText.length;
                            } else if (xhr.responseType === 'json') {
                                var json = JSON.stringify(xhr.response) || '';
                                entry.responseBody = json.slice(0, RES_CAP);
                                entry.responseSize = json.length;
                            }
                        }
                        post('brambletNetwork', entry);
                    } catch (e) {
                    }
                });
            }
            return nativeSend.apply(this, arguments);
        };
    }

    // Console (every frame).
    var consoleLimit = 20000;
    function textOf(value) {
        if (typeof value === 'string') {
            return value;
        }
        if (value !== null && typeof value === 'object') {
            try {
                var json = JSON.stringify(value, null, 2);
                if (json !== undefined) {
                    return json;
                }
            } catch (e) {
            }
        }
        try {
            return String(value);
        } catch (e) {
            return '[unprintable]';
        }
    }
    function cut(text) {
        return text.length > consoleLimit
            ? text.slice(0, consoleLimit) + '\u2026 (' + text.length + ' characters in total)'
            : text;
    }
    function report(level, message, source) {
        post('consoleLog', {level: level, message: cut(message), timestamp: Date.now(), source: source || ''});
    }
    ['log', 'warn', 'error', 'info', 'debug'].forEach(function (level) {
        var original = console[level];
        if (typeof original !== 'function') {
            return;
        }
        console[level] = function () {
            var result = original.apply(this, arguments);
            try {
                report(level, Array.prototype.map.call(arguments, textOf).join(' '), '');
            } catch (e) {
            }
            return result;
        };
    });
    window.addEventListener('error', function (event) {
        if (!(event instanceof ErrorEvent)) {
            return;
        }
        var where = String(event.filename || '') + ':' + event.lineno;
        report('error', String(event.message) + ' at ' + where, where);
    });
    window.addEventListener('unhandledrejection', function (event) {
        var reason = event.reason;
        report('error', 'Unhandled promise rejection: ' + (reason && reason.message ? reason.message : textOf(reason)), '');
    });

    // Keyboard shortcuts (top document only).
    if (isTop) {
        var shortcuts = [
            {code: 'KeyI', alt: true, shift: false, action: 'toggleInspector'},
            {code: 'KeyR', alt: false, shift: true, action: 'hardReload'},
            {code: 'KeyR', alt: false, shift: false, action: 'reload'},
            {code: 'KeyF', alt: false, shift: false, action: 'findInPage'},
            {code: 'BracketLeft', alt: false, shift: false, action: 'goBack'},
            {code: 'BracketRight', alt: false, shift: false, action: 'goForward'},
            {code: 'KeyL', alt: false, shift: false, action: 'focusURLBar'}
        ];
        document.addEventListener('keydown', function (event) {
            // Ctrl with Alt and Shift decide; Meta is not looked at, so Ctrl+Meta+R reloads too.
            if (!event.ctrlKey) {
                return;
            }
            for (var i = 0; i < shortcuts.length; i++) {
                var each = shortcuts[i];
                if (event.code === each.code && event.altKey === each.alt && event.shiftKey === each.shift) {
                    event.preventDefault();
                    event.stopPropagation();
                    act({action: each.action});
                    return;
                }
            }
        }, true);
    }

    // Focus and typed text (every frame): a field of a frame of the same site is the page's too.
    (function () {
        document.addEventListener('focusin', function (event) {
            var target = event.target;
            if (target && (target.isContentEditable || target.tagName === 'INPUT' || target.tagName === 'TEXTAREA')) {
                act({action: 'editableFocused'});
            }
        }, true);
        document.addEventListener('focusout', function () {
            act({action: 'editableBlurred'});
        }, true);

        var typed = [];
        var notText = ['checkbox', 'radio', 'range', 'color', 'file', 'button', 'submit', 'reset', 'image'];
        document.addEventListener('input', function (event) {
            if (!event.isTrusted) {
                return;
            }
            var path = event.composedPath ? event.composedPath() : [];
            var target = path.length ? path[0] : event.target;
            if (!target || target.nodeType !== 1 || target.tagName === 'SELECT') {
                return;
            }
            if (target.tagName === 'INPUT' && notText.indexOf(String(target.type).toLowerCase()) >= 0) {
                return;
            }
            if (typed.indexOf(target) >= 0) {
                return;
            }
            typed.push(target);
            if (typed.length > 50) {
                typed.shift();
            }
        }, true);
        Object.defineProperty(window, '__brambletHasTypedText', {
            value: function () {
                typed = typed.filter(function (each) { return each.isConnected; });
                return typed.some(function (each) {
                    var text = each.isContentEditable ? each.textContent : each.value;
                    return typeof text === 'string' && text.trim().length > 0;
                });
            },
            writable: false,
            configurable: false,
            enumerable: false
        });
    })();

    // Location (every frame): the application hears that the page wants the position before the
    // page's call goes on unchanged. The prototype's functions are wrapped, so a call that reaches
    // them past the page's own object still reports.
    (function () {
        var geolocation = navigator.geolocation;
        var prototype = geolocation ? Object.getPrototypeOf(geolocation) : null;
        if (!prototype) {
            return;
        }
        ['getCurrentPosition', 'watchPosition'].forEach(function (name) {
            var original = prototype[name];
            if (typeof original !== 'function') {
                return;
            }
            try {
                prototype[name] = function (success, error, options) {
                    act({action: 'geolocationRequested'});
                    return original.call(this, success, error, options);
                };
            } catch (e) {
            }
        });
    })();

    // Camera and microphone (top document): the tracks the page was given, so that a parked tab
    // that still captures, muted or not, is not put to sleep. "live" while one runs, "ended" once
    // all stopped, "none" before the page got any.
    if (isTop && window.MediaDevices && MediaDevices.prototype &&
        typeof MediaDevices.prototype.getUserMedia === 'function') {
        var capturedTracks = [];
        var originalGetUserMedia = MediaDevices.prototype.getUserMedia;
        try {
            MediaDevices.prototype.getUserMedia = function (constraints) {
                var result = originalGetUserMedia.call(this, constraints);
                try {
                    result.then(function (stream) {
                        try {
                            stream.getTracks().forEach(function (track) {
                                capturedTracks.push(track);
                            });
                        } catch (e) {
                        }
                    }, function () {});
                } catch (e) {
                }
                return result;
            };
        } catch (e) {
        }
        Object.defineProperty(window, '__brambletMediaCapture', {
            value: function () {
                if (!capturedTracks.length) {
                    return 'none';
                }
                return capturedTracks.some(function (track) { return track.readyState === 'live'; }) ? 'live'
                                                                                                    : 'ended';
            },
            writable: false,
            configurable: false,
            enumerable: false
        });
    }

    if (isTop) {
        // The development server's socket: reported once per page.
        var NativeSocket = window.WebSocket;
        var reportedServer = false;
        if (NativeSocket) {
            var Wrapped = function (address, protocols) {
                var socket = arguments.length > 1 ? new NativeSocket(address, protocols) : new NativeSocket(address);
                try {
                    if (!reportedServer) {
                        var list = Array.isArray(protocols) ? protocols : (protocols ? [protocols] : []);
                        var parsed = new URL(String(address), location.href);
                        var path = parsed.pathname;
                        var sameHost = parsed.hostname === location.hostname;
                        if (list.indexOf('vite-hmr') >= 0 ||
                            (sameHost && (/\/_next\/(webpack-)?hmr$/.test(path) || path === '/ws' ||
                                          path.indexOf('/sockjs-node') === 0))) {
                            reportedServer = true;
                            act({action: 'devServerClient'});
                        }
                    }
                } catch (e) {
                }
                return socket;
            };
            Wrapped.prototype = NativeSocket.prototype;
            ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'].forEach(function (name) {
                Wrapped[name] = NativeSocket[name];
            });
            window.WebSocket = Wrapped;
        }
    }

    // Script navigations (top document only): a same-origin link click that the page's own
    // script takes over (it cancels the click) and that fetches within 50 ms is reported with
    // the link's address until the page's address changes, or until nothing has been in flight
    // for 10 s; then the report is withdrawn (url null).
    if (isTop && window.fetch && window.history) {
        var inFlight = 0;
        var pending = null;
        var quiet = null;
        var finish = function () {
            if (quiet) {
                clearTimeout(quiet);
                quiet = null;
            }
            var was = pending;
            pending = null;
            if (was && was.shown) {
                act({action: 'scriptNavigation', url: null});
            }
        };
        var startQuiet = function () {
            if (quiet) {
                clearTimeout(quiet);
            }
            quiet = setTimeout(finish, 10000);
        };
        var originalFetch = window.fetch;
        window.fetch = function () {
            inFlight += 1;
            if (pending) {
                pending.sawFetch = true;
            }
            if (quiet) {
                clearTimeout(quiet);
                quiet = null;
            }
            var settle = function () {
                inFlight = Math.max(0, inFlight - 1);
                if (pending && pending.shown && inFlight === 0) {
                    startQuiet();
                }
            };
            var result = originalFetch.apply(this, arguments);
            try {
                result.then(settle, settle);
            } catch (e) {
                settle();
            }
            return result;
        };
        ['pushState', 'replaceState'].forEach(function (name) {
            var original = history[name];
            if (typeof original !== 'function') {
                return;
            }
            history[name] = function () {
                var result = original.apply(this, arguments);
                if (pending && location.href !== pending.from) {
                    finish();
                }
                return result;
            };
        });
        window.addEventListener('popstate', finish);
        window.addEventListener('click', function (event) {
            if (!event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey ||
                event.altKey) {
                return;
            }
            var link = linkOf(event);
            if (!link || (link.target && link.target !== '_self')) {
                return;
            }
            var to;
            try {
                to = new URL(link.href, location.href);
            } catch (e) {
                return;
            }
            if (to.origin !== location.origin || (to.pathname === location.pathname && to.search === location.search)) {
                return;
            }
            finish();
            var click = {from: location.href, to: to.href, shown: false, sawFetch: inFlight > 0};
            pending = click;
            setTimeout(function () {
                if (pending !== click) {
                    return;
                }
                if (!click.sawFetch) {
                    pending = null;
                    return;
                }
                click.shown = true;
                act({action: 'scriptNavigation', url: click.to});
                if (inFlight === 0) {
                    startQuiet();
                }
            }, 50);
        });
    }

    // Style sheets of the top document load in CORS mode unless the page chose otherwise, so
    // that their rules can be read by the page's tools.
    if (isTop) {
        var anonymous = function (node) {
            try {
                if (node && node.nodeType === 1 && node.localName === 'link' && node.rel === 'stylesheet' &&
                    !node.hasAttribute('crossorigin')) {
                    node.crossOrigin = 'anonymous';
                }
            } catch (e) {
            }
        };
        var markPresent = function () {
            try {
                Array.prototype.forEach.call(document.querySelectorAll('link[rel="stylesheet"]'), anonymous);
            } catch (e) {
            }
        };
        markPresent();
        try {
            // At document creation the document element may not exist yet: then the document
            // itself is watched, which sees the element and all it will hold.
            new MutationObserver(function (changes) {
                changes.forEach(function (change) {
                    Array.prototype.forEach.call(change.addedNodes, anonymous);
                });
            }).observe(document.documentElement || document, {childList: true, subtree: true});
        } catch (e) {
        }
    }

    // The link under the pointer, for the pane's status line (every frame). Crossing the gap
    // between two links keeps the address shown: it goes 100 ms after the pointer left a link.
    (function () {
        var shown = false;
        var hideTimer = null;
        var hide = function () {
            if (hideTimer) {
                clearTimeout(hideTimer);
                hideTimer = null;
            }
            if (shown) {
                shown = false;
                act({action: 'hoverLink', url: null});
            }
        };
        var addressOf = function (event) {
            var path = event.composedPath ? event.composedPath() : [];
            for (var i = 0; i < path.length; i++) {
                var each = path[i];
                if (!each || !each.localName) {
                    continue;
                }
                if ((each.localName === 'a' || each.localName === 'area') && each.hasAttribute && each.hasAttribute('href')) {
                    try {
                        return new URL(each.getAttribute('href'), each.baseURI).href;
                    } catch (e) {
                        return each.getAttribute('href');
                    }
                }
                if (each.localName === 'a' && each.getAttributeNS) {
                    var svg = each.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
                    if (svg) {
                        try {
                            return new URL(svg, each.baseURI).href;
                        } catch (e) {
                            return svg;
                        }
                    }
                }
                if (each.localName === 'iframe' || each.localName === 'frame') {
                    return false;
                }
            }
            return null;
        };
        window.addEventListener('mouseover', function (event) {
            var address = addressOf(event);
            if (address) {
                if (hideTimer) {
                    clearTimeout(hideTimer);
                    hideTimer = null;
                }
                shown = true;
                act({action: 'hoverLink', url: String(address).slice(0, 2048)});
            } else if (address === false) {
                hide();
            } else if (shown && !hideTimer) {
                hideTimer = setTimeout(hide, 100);
            }
        }, {capture: true, passive: true});
        window.addEventListener('mouseout', function (event) {
            if (!event.relatedTarget) {
                hide();
            }
        }, {capture: true, passive: true});
        window.addEventListener('pagehide', hide);
    })();
})();
