// The drawer's Markdown preview page. The program calls brambletTheme(colors) and
// brambletRender(markdown, base, scrollY); the page reports its scroll offset ("brambletScroll")
// and clicked task boxes ("brambletTask") back. Raw HTML in the text is shown as text, never run:
// only the page's own scripts carry the nonce the page's security rule admits.
(function () {
    "use strict";

    // Messages to the program travel as console lines with a marker the program looks for.
    function post(name, body) {
        console.info("\u0001bramblet " + JSON.stringify({ name: name, body: body }));
    }

    function escapeHtml(text) {
        return String(text)
            .replace(/&/g, "&amp;")
            .replace(/</g, "&lt;")
            .replace(/>/g, "&gt;")
            .replace(/"/g, "&quot;")
            .replace(/'/g, "&#39;");
    }

    // Task list items in document order, each with the source line it came from.
    var taskLine = /^[ \t]*(?:[-*+]|\d+[.)])[ \t]+\[([ xX])\]/;

    function findTasks(tokens, lines) {
        var found = [];
        var next = 0;
        function visit(list) {
            if (!list) return;
            for (var i = 0; i < list.length; i++) {
                var token = list[i];
                if (token.type === "code" || token.type === "html") continue;
                if (token.type === "list_item" && token.task) {
                    var first = String(token.raw || "").split("\n")[0].replace(/^[ \t]+/, "");
                    var at = -1;
                    for (var line = next; line < lines.length; line++) {
                        if (lines[line].replace(/^[ \t]+/, "").replace(/\r$/, "") === first) {
                            at = line;
                            next = line + 1;
                            break;
                        }
                    }
                    // A box without its source line is shown but cannot be ticked.
                    found.push(at);
                }
                if (token.items) visit(token.items);
                if (token.tokens) visit(token.tokens);
            }
        }
        visit(tokens);
        return found;
    }

    var utf8 = new TextEncoder();
    var shownLines = [];
    var taskLines = [];

    function taskMessage(index) {
        var line = taskLines[index];
        if (line === undefined || line < 0) return null;
        var source = shownLines[line];
        var match = taskLine.exec(source);
        if (!match) return null;
        var markAt = match[0].length - 2; // the mark sits just before the closing bracket
        return { line: line, column: utf8.encode(source.slice(0, markAt)).length, source: source };
    }

    function render(markdown) {
        var text = String(markdown);
        shownLines = text.split("\n");
        var tokens = marked.lexer(text.replace(/\r\n?/g, "\n"));
        taskLines = findTasks(tokens, shownLines);
        var taskIndex = 0;
        var renderer = new marked.Renderer();
        renderer.html = function (html) {
            var raw = typeof html === "object" && html !== null ? html.text : html;
            return '<span class="raw-html">' + escapeHtml(raw) + "</span>";
        };
        renderer.checkbox = function (checked) {
            return '<input type="checkbox" data-task="' + taskIndex++ + '"' + (checked ? " checked" : "") + "> ";
        };
        var baseListItem = renderer.listitem.bind(renderer);
        renderer.listitem = function (body, task, checked) {
            var item = baseListItem(body, task, checked);
            return task ? item.replace(/^<li>/, '<li class="task">') : item;
        };
        return marked.parse(text, {
            renderer: renderer,
            gfm: true,
            mangle: false,
            headerIds: true,
            highlight: function (code, language) {
                try {
                    if (language && hljs.getLanguage(language)) return hljs.highlight(language, code, true).value;
                    return hljs.highlightAuto(code).value;
                } catch (error) {
                    return escapeHtml(code);
                }
            },
        });
    }

    function isDark(hex) {
        var value = parseInt(String(hex).slice(1), 16);
        if (isNaN(value)) return true;
        var r = (value >> 16) & 255, g = (value >> 8) & 255, b = value & 255;
        return 0.2126 * r + 0.7152 * g + 0.0722 * b < 128;
    }

    window.brambletTheme = function (colors) {
        var style = document.documentElement.style;
        // Check boxes and scroll bars follow the theme's lightness.
        style.colorScheme = isDark((colors || {}).pane) ? "dark" : "light";
        Object.keys(colors || {}).forEach(function (key) {
            if (/^#[0-9A-Fa-f]{6}$/.test(String(colors[key]))) style.setProperty("--" + key, colors[key]);
        });
        return true;
    };

    window.brambletRender = function (markdown, base, scrollY) {
        var baseElement = document.querySelector("base");
        if (baseElement && typeof base === "string") baseElement.setAttribute("href", base);
        var keep = window.scrollY;
        document.getElementById("content").innerHTML = render(markdown);
        restoring = true;
        window.scrollTo(0, scrollY === -1 ? keep : Number(scrollY) || 0);
        restoring = false;
        return true;
    };

    var restoring = false;
    var scrollPending = false;
    window.addEventListener("scroll", function () {
        if (restoring || scrollPending) return;
        scrollPending = true;
        setTimeout(function () {
            scrollPending = false;
            post("brambletScroll", window.scrollY);
        }, 120);
    });

    document.addEventListener("click", function (event) {
        var target = event.target;
        if (target && target.matches && target.matches("input[type=checkbox][data-task]")) {
            event.preventDefault();
            var message = taskMessage(Number(target.getAttribute("data-task")));
            if (message) post("brambletTask", message);
            return;
        }
        var link = target && target.closest ? target.closest("a[href]") : null;
        if (link && link.getAttribute("href").charAt(0) === "#") {
            // In-page anchors scroll here; the program never sees them.
            event.preventDefault();
            var id = decodeURIComponent(link.getAttribute("href").slice(1));
            var anchor = id ? document.getElementById(id) : null;
            if (anchor) anchor.scrollIntoView();
        }
    }, true);
})();
