#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "terminal/core/DcsHandler.h"

namespace Gossamvex {

using ByteSpan = std::span<const uint8_t>;
using Bytes = std::vector<uint8_t>;

enum class ParserState : uint8_t {
    ground,
    escape,
    escapeIntermediate,
    csiEntry,
    csiParam,
    csiIntermediate,
    csiIgnore,
    sosPmApcString,
    oscString,
    apcString,
    dcsEntry,
    dcsParam,
    dcsIgnore,
    dcsIntermediate,
    dcsPassthrough,
};
std::optional<ParserState> parserStateFromRaw(int raw);

enum class ParserAction : uint8_t {
    ignore,
    error,
    print,
    execute,
    stringStart,
    stringPut,
    stringEnd,
    csiDispatch,
    param,
    collect,
    escDispatch,
    clear,
    dcsHook,
    dcsPut,
    dcsUnhook,
};

// The state machine's transitions: one byte per (state, byte) with the action in the high
// nibble and the next state in the low one. Bytes 0xA0-0xFF share column 0xA0.
class TransitionTable {
public:
    TransitionTable();
    uint8_t entry(ParserState state, uint8_t code) const
    {
        return table[size_t(state) * 256 + (code < 0xA0 ? code : 0xA0)];
    }
    std::array<uint8_t, 4095> table{};

private:
    void add(int code, ParserState state, ParserAction action, ParserState next);
    void addRange(int from, int to, ParserState state, ParserAction action, ParserState next);
};

// What the error handler sees of a malformed byte.
struct ParsingState {
    int position = 0;
    uint8_t code = 0;
    ParserState currentState = ParserState::ground;
    int print = -1;
    int dcs = -1;
    Bytes osc;
    Bytes apc;
    Bytes collect;
    std::vector<int32_t> parameters;
};

// What the parser hands on: text runs, control bytes and complete sequences. The terminal is one; the
// parser knows nothing else of it.
class ParserHandler {
public:
    virtual ~ParserHandler() = default;
    // A run of text bytes (UTF-8, possibly cut mid-character at either end).
    virtual void print(ByteSpan run) = 0;
    // A control or sequence came between two runs: a character being decoded ends there.
    virtual void printStateReset() {}
    virtual void execute(uint8_t code) = 0;
    virtual void csiDispatch(const std::vector<int> &pars, const Bytes &collect, uint8_t finalByte) = 0;
    virtual void escDispatch(const Bytes &collect, uint8_t finalByte) = 0;
    virtual void oscDispatch(int64_t number, ByteSpan data) = 0;
    virtual void apcDispatch(uint8_t identifier, ByteSpan data) = 0;
    // The consumer of a DCS string once its introducer is complete; none drops the payload.
    virtual std::unique_ptr<DcsHandler> dcsHandler(const Bytes &, uint8_t) { return nullptr; }
    // A byte that fits no transition; true stops the parse (the state stays as at the start).
    virtual bool parseError(const ParsingState &) { return false; }
};

class EscapeSequenceParser {
public:
    // Input that could otherwise grow without bound: a sequence over one of these is dropped.
    static constexpr size_t maxParameters = 32;
    static constexpr int maxParameterValue = 0x3FFFFFFF;
    static constexpr size_t maxParameterText = 512;
    static constexpr size_t maxIntermediates = 16;
    static constexpr size_t maxOscLength = 1 << 20;
    static constexpr size_t maxApcLength = 4 << 20;

    explicit EscapeSequenceParser(ParserHandler *handler = nullptr);

    void setHandler(ParserHandler *handler);
    void parse(ByteSpan data);
    void parse(const Bytes &data) { parse(ByteSpan(data.data(), data.size())); }
    void reset();

    ParserState state() const { return currentState; }
    // The parameter bytes of the sequence being dispatched, as written (separators included).
    const Bytes &parameterText() const { return _parsTxt; }
    // Memory held for OSC and APC strings.
    size_t stringCapacity() const { return _osc.capacity() + _apc.capacity(); }

private:
    void dispatchCsi(uint8_t finalByte, const std::vector<int> &pars, const Bytes &collect);
    void dispatchOsc(ByteSpan str);
    void clearSequence();
    void appendParamDigit(uint8_t digit);
    void appendParamDigits(const uint8_t *digits, size_t n);
    // Reads a whole control sequence of the common shape starting at d[i] (ESC '['). See the definition.
    int scanCsi(const uint8_t *d, int i, int len);

    ParserHandler *handler;
    std::unique_ptr<DcsHandler> activeDcsHandler;
    TransitionTable table;
    ParserState initialState = ParserState::ground;
    ParserState currentState = ParserState::ground;
    Bytes _osc;
    Bytes _apc;
    std::vector<int> _pars{0};
    Bytes _parsTxt;
    Bytes _collect;
    // Set when the current sequence broke one of the limits above; it is then not dispatched.
    bool _overflow = false;
};

} // namespace Gossamvex
