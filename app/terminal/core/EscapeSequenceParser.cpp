#include "terminal/core/EscapeSequenceParser.h"

#include "terminal/core/ByteScan.h"

#include <algorithm>

namespace Gossamvex {

std::optional<ParserState> parserStateFromRaw(int raw)
{
    if (raw < 0 || raw > 14)
        return std::nullopt;
    return ParserState(raw);
}

namespace {

using S = ParserState;
using A = ParserAction;

constexpr bool isExecutable(int c)
{
    return (c <= 0x17) || c == 0x19 || (c >= 0x1C && c <= 0x1F);
}

} // namespace

void TransitionTable::add(int code, ParserState state, ParserAction action, ParserState next)
{
    size_t index = size_t(state) * 256 + size_t(code);
    if (index < table.size())
        table[index] = uint8_t((uint8_t(action) << 4) | uint8_t(next));
}

void TransitionTable::addRange(int from, int to, ParserState state, ParserAction action, ParserState next)
{
    for (int c = from; c <= to; ++c)
        add(c, state, action, next);
}

TransitionTable::TransitionTable()
{
    constexpr int stateCount = 15;
    auto each = [&](auto fn) {
        for (int s = 0; s < stateCount; ++s)
            fn(S(s));
    };
    auto executables = [&](S state, A action, S next) {
        for (int c = 0; c < 0x20; ++c)
            if (isExecutable(c))
                add(c, state, action, next);
    };

    each([&](S s) { addRange(0x00, 0xA0, s, A::error, S::ground); });
    each([&](S s) {
        add(0x18, s, A::execute, S::ground);
        add(0x1A, s, A::execute, S::ground);
        addRange(0x80, 0x8F, s, A::execute, S::ground);
        addRange(0x91, 0x97, s, A::execute, S::ground);
        add(0x99, s, A::execute, S::ground);
        add(0x9A, s, A::execute, S::ground);
        add(0x9C, s, A::ignore, S::ground);
        add(0x1B, s, A::clear, S::escape);
        add(0x9D, s, A::stringStart, S::oscString);
        add(0x98, s, A::ignore, S::sosPmApcString);
        add(0x9E, s, A::ignore, S::sosPmApcString);
        add(0x9F, s, A::stringStart, S::apcString);
        add(0x9B, s, A::clear, S::csiEntry);
        add(0x90, s, A::clear, S::dcsEntry);
    });

    // ground
    executables(S::ground, A::execute, S::ground);
    addRange(0x20, 0x7E, S::ground, A::print, S::ground);

    // escape
    executables(S::escape, A::execute, S::escape);
    add(0x7F, S::escape, A::ignore, S::escape);
    addRange(0x20, 0x2F, S::escape, A::collect, S::escapeIntermediate);
    addRange(0x30, 0x4F, S::escape, A::escDispatch, S::ground);
    addRange(0x51, 0x57, S::escape, A::escDispatch, S::ground);
    add(0x59, S::escape, A::escDispatch, S::ground);
    add(0x5A, S::escape, A::escDispatch, S::ground);
    add(0x5C, S::escape, A::escDispatch, S::ground);
    addRange(0x60, 0x7E, S::escape, A::escDispatch, S::ground);
    add(0x50, S::escape, A::clear, S::dcsEntry);
    add(0x58, S::escape, A::ignore, S::sosPmApcString);
    add(0x5E, S::escape, A::ignore, S::sosPmApcString);
    add(0x5B, S::escape, A::clear, S::csiEntry);
    add(0x5D, S::escape, A::stringStart, S::oscString);
    add(0x5F, S::escape, A::stringStart, S::apcString);

    // escapeIntermediate
    executables(S::escapeIntermediate, A::execute, S::escapeIntermediate);
    add(0x7F, S::escapeIntermediate, A::ignore, S::escapeIntermediate);
    addRange(0x20, 0x2F, S::escapeIntermediate, A::collect, S::escapeIntermediate);
    addRange(0x30, 0x7E, S::escapeIntermediate, A::escDispatch, S::ground);

    // csiEntry
    executables(S::csiEntry, A::execute, S::csiEntry);
    add(0x7F, S::csiEntry, A::ignore, S::csiEntry);
    addRange(0x20, 0x2F, S::csiEntry, A::collect, S::csiIntermediate);
    addRange(0x30, 0x39, S::csiEntry, A::param, S::csiParam);
    add(0x3B, S::csiEntry, A::param, S::csiParam);
    addRange(0x3C, 0x3F, S::csiEntry, A::collect, S::csiParam);
    addRange(0x40, 0x7E, S::csiEntry, A::csiDispatch, S::ground);

    // csiParam
    executables(S::csiParam, A::execute, S::csiParam);
    add(0x7F, S::csiParam, A::ignore, S::csiParam);
    addRange(0x30, 0x3B, S::csiParam, A::param, S::csiParam);
    addRange(0x3C, 0x3F, S::csiParam, A::ignore, S::csiIgnore);
    addRange(0x20, 0x2F, S::csiParam, A::collect, S::csiIntermediate);
    addRange(0x40, 0x7E, S::csiParam, A::csiDispatch, S::ground);

    // csiIntermediate
    executables(S::csiIntermediate, A::execute, S::csiIntermediate);
    add(0x7F, S::csiIntermediate, A::ignore, S::csiIntermediate);
    addRange(0x20, 0x2F, S::csiIntermediate, A::collect, S::csiIntermediate);
    addRange(0x30, 0x3F, S::csiIntermediate, A::ignore, S::csiIgnore);
    addRange(0x40, 0x7E, S::csiIntermediate, A::csiDispatch, S::ground);

    // csiIgnore
    executables(S::csiIgnore, A::execute, S::csiIgnore);
    addRange(0x20, 0x3F, S::csiIgnore, A::ignore, S::csiIgnore);
    add(0x7F, S::csiIgnore, A::ignore, S::csiIgnore);
    addRange(0x40, 0x7E, S::csiIgnore, A::ignore, S::ground);

    // Inside every string, 0x80-0x9F are payload: in UTF-8 they are continuation bytes, and a read may
    // start at one. Strings end at ESC (\\), BEL for OSC and APC, or are cancelled by CAN and SUB.

    // sosPmApcString
    executables(S::sosPmApcString, A::ignore, S::sosPmApcString);
    addRange(0x1C, 0x7F, S::sosPmApcString, A::ignore, S::sosPmApcString);
    addRange(0x80, 0xA0, S::sosPmApcString, A::ignore, S::sosPmApcString);

    // oscString and apcString
    for (S s : {S::oscString, S::apcString}) {
        executables(s, A::ignore, s);
        for (int c : {0x07, 0x18, 0x1A, 0x1B})
            add(c, s, A::stringEnd, S::ground);
        addRange(0x20, 0xA0, s, A::stringPut, s);
    }

    // dcsEntry
    executables(S::dcsEntry, A::ignore, S::dcsEntry);
    add(0x7F, S::dcsEntry, A::ignore, S::dcsEntry);
    addRange(0x20, 0x2F, S::dcsEntry, A::collect, S::dcsIntermediate);
    addRange(0x30, 0x39, S::dcsEntry, A::param, S::dcsParam);
    add(0x3B, S::dcsEntry, A::param, S::dcsParam);
    add(0x3A, S::dcsEntry, A::ignore, S::dcsIgnore);
    addRange(0x3C, 0x3F, S::dcsEntry, A::collect, S::dcsParam);
    addRange(0x40, 0x7E, S::dcsEntry, A::dcsHook, S::dcsPassthrough);

    // dcsParam
    executables(S::dcsParam, A::ignore, S::dcsParam);
    add(0x7F, S::dcsParam, A::ignore, S::dcsParam);
    addRange(0x30, 0x39, S::dcsParam, A::param, S::dcsParam);
    add(0x3B, S::dcsParam, A::param, S::dcsParam);
    add(0x3A, S::dcsParam, A::ignore, S::dcsIgnore);
    addRange(0x3C, 0x3F, S::dcsParam, A::ignore, S::dcsIgnore);
    addRange(0x20, 0x2F, S::dcsParam, A::collect, S::dcsIntermediate);
    addRange(0x40, 0x7E, S::dcsParam, A::dcsHook, S::dcsPassthrough);

    // dcsIntermediate
    executables(S::dcsIntermediate, A::ignore, S::dcsIntermediate);
    add(0x7F, S::dcsIntermediate, A::ignore, S::dcsIntermediate);
    addRange(0x20, 0x2F, S::dcsIntermediate, A::collect, S::dcsIntermediate);
    addRange(0x30, 0x3F, S::dcsIntermediate, A::ignore, S::dcsIgnore);
    addRange(0x40, 0x7E, S::dcsIntermediate, A::dcsHook, S::dcsPassthrough);

    // dcsIgnore
    executables(S::dcsIgnore, A::ignore, S::dcsIgnore);
    addRange(0x20, 0xA0, S::dcsIgnore, A::ignore, S::dcsIgnore);

    // dcsPassthrough
    executables(S::dcsPassthrough, A::dcsPut, S::dcsPassthrough);
    addRange(0x20, 0x7E, S::dcsPassthrough, A::dcsPut, S::dcsPassthrough);
    add(0x7F, S::dcsPassthrough, A::ignore, S::dcsPassthrough);
    addRange(0x80, 0xA0, S::dcsPassthrough, A::dcsPut, S::dcsPassthrough);
    add(0x1B, S::dcsPassthrough, A::dcsUnhook, S::ground);
}

namespace {

// Takes everything and does nothing: a parser without a handler only tracks state.
struct NullHandler final : ParserHandler {
    void print(ByteSpan) override {}
    void execute(uint8_t) override {}
    void csiDispatch(const std::vector<int> &, const Bytes &, uint8_t) override {}
    void escDispatch(const Bytes &, uint8_t) override {}
    void oscDispatch(int64_t, ByteSpan) override {}
    void apcDispatch(uint8_t, ByteSpan) override {}
};

ParserHandler *nullHandler()
{
    static NullHandler handler;
    return &handler;
}

} // namespace

EscapeSequenceParser::EscapeSequenceParser(ParserHandler *handler)
    : handler(handler ? handler : nullHandler())
{}

void EscapeSequenceParser::setHandler(ParserHandler *h)
{
    handler = h ? h : nullHandler();
}

void EscapeSequenceParser::dispatchCsi(uint8_t finalByte, const std::vector<int> &pars, const Bytes &collect)
{
    handler->csiDispatch(pars, collect, finalByte);
}

void EscapeSequenceParser::dispatchOsc(ByteSpan str)
{
    // The number is the leading digits (0 when none or absurdly long); the data follows the first ';'.
    int64_t number = 0;
    size_t k = 0;
    bool tooBig = false;
    while (k < str.size() && str[k] >= '0' && str[k] <= '9') {
        if (!tooBig) {
            number = number * 10 + (str[k] - '0');
            if (number > 922337203685477570LL)
                tooBig = true;
        }
        ++k;
    }
    if (tooBig)
        number = 0;
    size_t semi = 0;
    while (semi < str.size() && str[semi] != ';')
        ++semi;
    ByteSpan oscData;
    if (semi < str.size())
        oscData = str.subspan(semi + 1);
    // Dispatch may re-enter the parser's buffers; hand it a stable copy.
    Bytes copy(oscData.begin(), oscData.end());
    handler->oscDispatch(number, ByteSpan(copy.data(), copy.size()));
}

void EscapeSequenceParser::reset()
{
    currentState = initialState;
    _osc.clear();
    _apc.clear();
    _collect.clear();
    _pars.assign(1, 0);
    _overflow = false;
    activeDcsHandler.reset();
    handler->printStateReset();
}

void EscapeSequenceParser::clearSequence()
{
    _osc.clear();
    _apc.clear();
    _collect.clear();
    _parsTxt.clear();
    _pars.assign(1, 0);
    _overflow = false;
}

void EscapeSequenceParser::appendParamDigits(const uint8_t *digits, size_t n)
{
    int last = _pars.back();
    for (size_t k = 0; k < n; ++k) {
        if (last > (maxParameterValue - 9) / 10)
            last = maxParameterValue;
        else
            last = last * 10 + (digits[k] - '0');
    }
    _pars.back() = last;
    const size_t room = _parsTxt.size() < maxParameterText ? maxParameterText - _parsTxt.size() : 0;
    _parsTxt.insert(_parsTxt.end(), digits, digits + std::min(n, room));
    if (n > room)
        _overflow = true;
}

void EscapeSequenceParser::appendParamDigit(uint8_t digit)
{
    // Values are clamped rather than wrapped: a huge count must not turn into a small one.
    int &last = _pars.back();
    if (last > (maxParameterValue - 9) / 10)
        last = maxParameterValue;
    else
        last = last * 10 + (digit - '0');
    if (_parsTxt.size() < maxParameterText)
        _parsTxt.push_back(digit);
    else
        _overflow = true;
}

// Most sequences are of one plain shape: ESC '[', an optional private marker, digits with separators
// and a final byte, all in one read. Such a sequence is read here in one pass instead of byte by byte
// through the table. On success the parameters, their text and the marker are left where the state
// machine would have collected them and the index of the final byte is returned. Any other shape
// (intermediates, controls inside, a sequence cut off by the end of the data, one over a limit) gives -1
// and the caller reads the sequence through the state machine, which starts by clearing what this left.
int EscapeSequenceParser::scanCsi(const uint8_t *d, int i, int len)
{
    int j = i + 2;
    if (j >= len)
        return -1;
    _collect.clear();
    _pars.clear();
    // A colon right after the introducer is an error, but it separates like ';' once the sequence has
    // a marker or a parameter byte.
    bool inParams = false;
    if (d[j] >= 0x3C && d[j] <= 0x3F) {
        _collect.push_back(d[j]);
        inParams = true;
        ++j;
    }
    const int textStart = j;
    int value = 0;
    for (; j < len; ++j) {
        const uint8_t c = d[j];
        if (c >= '0' && c <= '9') {
            // Clamped rather than wrapped, as in appendParamDigit.
            value = value > (maxParameterValue - 9) / 10 ? maxParameterValue : value * 10 + (c - '0');
            inParams = true;
        } else if (c == ';' || (c == ':' && inParams)) {
            if (_pars.size() + 1 >= maxParameters)
                return -1;
            _pars.push_back(value);
            value = 0;
            inParams = true;
        } else {
            break;
        }
    }
    if (j >= len || d[j] < 0x40 || d[j] > 0x7E || size_t(j - textStart) > maxParameterText)
        return -1;
    _pars.push_back(value);
    _parsTxt.assign(d + textStart, d + j);
    return j;
}

void EscapeSequenceParser::parse(ByteSpan data)
{
    const uint8_t *d = data.data();
    const int len = int(data.size());
    ParserState state = currentState;
    const ParserState stateAtStart = currentState;
    int printStart = -1;
    int dcsStart = -1;

    auto flushPrint = [&](int end) {
        if (printStart >= 0) {
            handler->print(ByteSpan(d + printStart, size_t(end - printStart)));
            printStart = -1;
        }
    };

    for (int i = 0; i < len; ++i) {
        uint8_t code = d[i];

        // Text: every byte from 0x20 up (0x7F and 0x80-0xFF included) extends the run.
        if (state == S::ground && code >= 0x20) {
            if (printStart < 0)
                printStart = i;
            i = int(ByteScan::skipNonControl(d, size_t(i) + 1, size_t(len))) - 1;
            continue;
        }
        if (state == S::csiParam && code >= '0' && code <= '9') {
            // The whole run of digits at once.
            int j = i + 1;
            while (j < len && d[j] >= '0' && d[j] <= '9')
                ++j;
            appendParamDigits(d + i, size_t(j - i));
            i = j - 1;
            continue;
        }
        if (state == S::ground && code != 0x1B) {
            // Every other control byte in text runs its command and stays in ground: line ends,
            // mostly, which come at least once a line.
            flushPrint(i);
            handler->printStateReset();
            handler->execute(code);
            continue;
        }
        if (code == 0x1B && state == S::ground && i + 1 < len && d[i + 1] == '[') {
            flushPrint(i);
            const int end = scanCsi(d, i, len);
            if (end >= 0) {
                // What the clear actions of ESC and '[' would have done besides collecting.
                _osc.clear();
                _apc.clear();
                _overflow = false;
                dcsStart = -1;
                handler->printStateReset();
                dispatchCsi(d[end], _pars, _collect);
                i = end;
                continue;
            }
        }

        uint8_t entry = table.entry(state, code);
        auto action = ParserAction(entry >> 4);
        auto next = ParserState(entry & 0x0F);

        switch (action) {
        case A::ignore:
            flushPrint(i);
            // A DEL inside DCS data is dropped, so the run handed to the handler ends before it,
            // whether or not a read boundary falls there.
            if (state == S::dcsPassthrough && dcsStart >= 0) {
                if (activeDcsHandler)
                    activeDcsHandler->put(ByteSpan(d + dcsStart, size_t(i - dcsStart)));
                dcsStart = -1;
            }
            break;
        case A::error: {
            if (code >= 0xA0) {
                if (state == S::ground) {
                    if (printStart < 0)
                        printStart = i;
                    continue;
                }
                if (state == S::csiIgnore)
                    continue;
            }
            ParsingState ps;
            ps.position = i;
            ps.code = code;
            ps.currentState = state;
            ps.print = printStart;
            ps.dcs = dcsStart;
            ps.osc = _osc;
            ps.apc = _apc;
            ps.collect = _collect;
            if (handler->parseError(ps)) {
                currentState = stateAtStart;
                return;
            }
            next = S::ground;
            break;
        }
        case A::print:
            if (printStart < 0)
                printStart = i;
            break;
        case A::execute:
            flushPrint(i);
            if (state == S::dcsPassthrough) {
                // CAN or SUB cancels the string: its handler never sees the end.
                activeDcsHandler.reset();
                dcsStart = -1;
            }
            // A control byte ends any character that was being decoded.
            handler->printStateReset();
            handler->execute(code);
            break;
        case A::stringStart:
            flushPrint(i);
            if (next == S::apcString)
                _apc.clear();
            else
                _osc.clear();
            _overflow = false;
            break;
        case A::stringPut: {
            Bytes &target = state == S::apcString ? _apc : _osc;
            const size_t cap = state == S::apcString ? maxApcLength : maxOscLength;
            int j = i;
            int runStart = i;
            auto appendRun = [&](int from, int to) {
                if (_overflow || to <= from)
                    return;
                if (target.size() + size_t(to - from) > cap) {
                    _overflow = true;
                    target.clear();
                    target.shrink_to_fit();
                    return;
                }
                target.insert(target.end(), d + from, d + to);
            };
            // The first byte is always taken; then the scan goes on over everything but
            // BEL, CAN, SUB and ESC, dropping the other C0 bytes.
            ++j;
            while (j < len) {
                uint8_t b = d[j];
                if (b >= 0x20) {
                    ++j;
                    continue;
                }
                if (b == 0x07 || b == 0x18 || b == 0x1A || b == 0x1B)
                    break;
                appendRun(runStart, j);
                ++j;
                runStart = j;
            }
            appendRun(runStart, j);
            i = j - 1;
            break;
        }
        case A::stringEnd: {
            const bool isApc = state == S::apcString;
            Bytes &str = isApc ? _apc : _osc;
            if (!str.empty() && code != 0x18 && code != 0x1A && !_overflow) {
                if (isApc)
                    handler->apcDispatch(str[0], ByteSpan(str.data() + 1, str.size() - 1));
                else
                    dispatchOsc(ByteSpan(str.data(), str.size()));
            }
            flushPrint(i);
            clearSequence();
            dcsStart = -1;
            handler->printStateReset();
            if (code == 0x1B)
                next = S::escape;
            break;
        }
        case A::csiDispatch:
            if (!_overflow)
                dispatchCsi(code, _pars, _collect);
            break;
        case A::param:
            if (code == ';' || code == ':') {
                if (_pars.size() >= maxParameters)
                    _overflow = true;
                else
                    _pars.push_back(0);
                if (_parsTxt.size() < maxParameterText)
                    _parsTxt.push_back(code);
                else
                    _overflow = true;
            } else {
                appendParamDigit(code);
            }
            break;
        case A::collect:
            if (_collect.size() < maxIntermediates)
                _collect.push_back(code);
            else
                _overflow = true;
            break;
        case A::escDispatch:
            if (!_overflow)
                handler->escDispatch(_collect, code);
            break;
        case A::clear:
            flushPrint(i);
            clearSequence();
            dcsStart = -1;
            handler->printStateReset();
            break;
        case A::dcsHook:
            if (!_overflow) {
                activeDcsHandler = handler->dcsHandler(_collect, code);
                if (activeDcsHandler)
                    activeDcsHandler->hook(_collect, _pars, code);
            } else {
                activeDcsHandler.reset();
            }
            break;
        case A::dcsPut:
            if (dcsStart < 0)
                dcsStart = i;
            break;
        case A::dcsUnhook:
            if (activeDcsHandler) {
                if (dcsStart >= 0)
                    activeDcsHandler->put(ByteSpan(d + dcsStart, size_t(i - dcsStart)));
                activeDcsHandler->unhook();
                activeDcsHandler.reset();
            }
            flushPrint(i);
            clearSequence();
            dcsStart = -1;
            handler->printStateReset();
            if (code == 0x1B)
                next = S::escape;
            break;
        }
        state = next;
    }

    flushPrint(len);
    if (state == S::dcsPassthrough && dcsStart >= 0 && activeDcsHandler)
        activeDcsHandler->put(ByteSpan(d + dcsStart, size_t(len - dcsStart)));
    currentState = state;
}

} // namespace Gossamvex
