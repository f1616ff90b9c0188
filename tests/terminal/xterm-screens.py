#!/usr/bin/env python3
# Feeds every stream of CursorRulesTest.cpp to a real xterm (10x5, VT520 level, under its own
# Xvfb) and compares the screen xterm prints (media copy to a printer command) and the cursor
# position it reports with the expected ones in the table. Needs xterm and xvfb; not run by ctest.
# Usage: tests/terminal/xterm-screens.py [display-number]
import os, re, select, subprocess, sys, tempfile, time, tty

here = os.path.dirname(os.path.abspath(__file__))
lit = r'"(?:[^"\\]|\\.)*"'


def cstring(text):
    out = bytearray()
    for m in re.finditer(lit, text):
        t, i = m.group(0)[1:-1], 0
        while i < len(t):
            if t[i] == '\\':
                n = t[i + 1]
                if n == 'x':
                    j = i + 2
                    while j < len(t) and t[j] in '0123456789abcdefABCDEF':
                        j += 1
                    out.append(int(t[i + 2:j], 16) & 0xff)
                    i = j
                    continue
                out += {'r': b'\r', 'n': b'\n', 't': b'\t', 'b': b'\b', '\\': b'\\', '"': b'"'}[n]
                i += 2
                continue
            out += t[i].encode()
            i += 1
    return bytes(out)


def cases():
    src = open(os.path.join(here, 'CursorRulesTest.cpp')).read()
    body = src[src.index('::testing::Values('):]
    pat = re.compile(r'StreamCase\{\s*(' + lit + r')\s*,\s*((?:' + lit + r'\s*)+),\s*((?:' + lit +
                     r'\s*)+),\s*(' + lit + r')\s*\}')
    return [(cstring(m.group(1)).decode(), cstring(m.group(2)), cstring(m.group(3)).decode(),
             cstring(m.group(4)).decode()) for m in pat.finditer(body)]


def inside(index, outdir):
    # Runs in the xterm: writes the stream raw, asks for the cursor, prints the screen.
    fd = os.open('/dev/tty', os.O_RDWR)
    tty.setraw(fd)
    os.write(fd, cases()[index][1])
    os.write(fd, b'\x1b[6n')
    reply, deadline = b'', time.time() + 5
    while not reply.endswith(b'R') and time.time() < deadline:
        if select.select([fd], [], [], 0.5)[0]:
            reply += os.read(fd, 64)
    open(os.path.join(outdir, '%d.cpr' % index), 'wb').write(reply)
    os.write(fd, b'\x1b[0i')
    time.sleep(0.3)


def main():
    display = ':' + (sys.argv[1] if len(sys.argv) > 1 else '57')
    env = dict(os.environ, DISPLAY=display)
    server = subprocess.Popen(['Xvfb', display, '-screen', '0', '800x600x24'], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    time.sleep(1)
    differ = 0
    with tempfile.TemporaryDirectory() as out:
        try:
            for i, (name, stream, screen, cursor) in enumerate(cases()):
                subprocess.run(['xterm', '-geometry', '10x5', '-ti', 'vt520', '-u8',
                                '-xrm', 'XTerm*printerCommand: cat > %s/%d.scr' % (out, i),
                                '-xrm', 'XTerm*printerExtent: true', '-xrm', 'XTerm*printerAutoClose: true',
                                '-xrm', 'XTerm*printerFormFeed: false', '-xrm', 'XTerm*printAttributes: 0',
                                '-e', sys.executable, os.path.abspath(__file__), '--inside', str(i), out],
                               env=env, check=False)
                deadline = time.time() + 5
                while not os.path.exists('%s/%d.scr' % (out, i)) and time.time() < deadline:
                    time.sleep(0.05)
                # The right half of a wide character prints as U+FFFF.
                text = open('%s/%d.scr' % (out, i), 'rb').read().decode('utf-8', 'replace').replace('\uffff', '')
                rows = [r.rstrip(' ') for r in text.split('\n')][:5]
                got = '|'.join(rows + [''] * (5 - len(rows))) + '|'
                want = '|'.join(r.rstrip(' ') for r in screen.split('|')[:-1]) + '|'
                cpr = open('%s/%d.cpr' % (out, i), 'rb').read().decode()[2:-1]
                same = got == want and cpr == cursor
                differ += not same
                print('%s %-34s xterm %-28r %-6s table %-28r %s' % ('ok  ' if same else 'DIFF', name, got, cpr,
                                                                    want, cursor))
        finally:
            server.terminate()
    return 1 if differ else 0


if __name__ == '__main__':
    if len(sys.argv) > 1 and sys.argv[1] == '--inside':
        inside(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(main())
