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
            envelope.mainFrame = window === window.top;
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
