// The private end of the page bridge: main-world scripts post their messages as DOM events whose
// detail is JSON text, and this world hands them to the application over the web channel. Messages
// posted before the channel is up wait in order.
(function () {
    'use strict';
    if (window.__brambletBridgeInstalled) {
        return;
    }
    window.__brambletBridgeInstalled = true;
    var queue = [];
    var bridge = null;
    function send(text) {
        if (bridge) {
            bridge.post(text);
        } else if (queue.length < 500) {
            queue.push(text);
        }
    }
    document.addEventListener('__brambletMessage', function (event) {
        try {
            if (typeof event.detail !== 'string' || event.detail.length > 1048576) {
                return;
            }
            var envelope = JSON.parse(event.detail);
            if (!envelope || typeof envelope !== 'object') {
                return;
            }
            envelope.mainFrame = window === window.top && envelope.frame !== true;
            delete envelope.frame;
            send(JSON.stringify(envelope));
        } catch (e) {
        }
    }, true);
    function connect() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.brambletBridge;
            var waiting = queue;
            queue = [];
            waiting.forEach(send);
        });
    }
    connect();
})();

// The element under the last secondary click, or the one last selected in the developer tools,
// kept here where the page cannot change it; "Inspect Element" and the tools' selection ask for its
// description (what "Send to agent" pastes as the selected element).
(function () {
    'use strict';
    if (window.__brambletInspect) {
        return;
    }
    var target = null;
    document.addEventListener('contextmenu', function (event) {
        target = event.target instanceof Element ? event.target : null;
    }, true);
    // The developer tools mark the element selected in their Elements panel (picked on the page or
    // in the tree) with this event; it becomes the selected element and the application is told.
    document.addEventListener('__brambletInspected', function (event) {
        if (window !== window.top || !(event.target instanceof Element)) {
            return;
        }
        target = event.target;
        document.dispatchEvent(new CustomEvent('__brambletMessage', {
            detail: JSON.stringify({handler: 'bramblet', body: {action: 'elementInspected'}})
        }));
    }, true);
    var styleNames = ['display', 'position', 'width', 'height', 'margin', 'padding', 'color', 'background-color',
                      'font-family', 'font-size', 'font-weight', 'border', 'z-index', 'visibility', 'opacity'];
    function clip(text, most) {
        return text.length > most ? text.slice(0, most) + '…' : text;
    }
    function step(node) {
        var text = node.localName;
        if (node.id) {
            return text + '#' + CSS.escape(node.id);
        }
        if (node.classList && node.classList.length) {
            text += '.' + Array.prototype.slice.call(node.classList, 0, 3).map(CSS.escape).join('.');
        }
        var parent = node.parentElement;
        if (parent) {
            var same = Array.prototype.filter.call(parent.children, function (each) {
                return each.localName === node.localName;
            });
            if (same.length > 1) {
                text += ':nth-of-type(' + (same.indexOf(node) + 1) + ')';
            }
        }
        return text;
    }
    function path(node) {
        var steps = [];
        for (var each = node; each && each.nodeType === 1; each = each.parentElement) {
            steps.unshift(step(each));
            if (each.id || each === document.documentElement) {
                break;
            }
        }
        return steps.join(' > ');
    }
    function describe(node) {
        var box = node.getBoundingClientRect();
        var style = getComputedStyle(node);
        var lines = ['Selected element of ' + location.href + ':', 'Path: ' + path(node),
                     'Box: ' + Math.round(box.width) + '×' + Math.round(box.height) + ' at ' +
                     Math.round(box.left + scrollX) + ',' + Math.round(box.top + scrollY)];
        var text = (node.innerText || node.textContent || '').replace(/\s+/g, ' ').trim();
        if (text) {
            lines.push('Text: ' + clip(text, 300));
        }
        lines.push('Styles: ' + styleNames.map(function (name) {
            return name + ': ' + style.getPropertyValue(name);
        }).join('; '));
        lines.push('HTML:', clip(node.outerHTML, 4000));
        return lines.join('\n');
    }
    window.__brambletInspect = {
        pick: function () {
            try {
                return target && target.isConnected ? describe(target) : null;
            } catch (e) {
                return null;
            }
        }
    };
})();
