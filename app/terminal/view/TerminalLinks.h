#pragma once

// Links in a terminal's output. Three kinds: hyperlinks the program sets (OSC 8; the core stores their
// payload on the cells), web addresses found here in plain output while autoDetectURLs is on (marked on
// the cells with an automatic payload), and file paths with line and column numbers under the pointer
// that the host's resolver recognises while Ctrl is held. Rows are rows of the display buffer counted
// from the top of the scroll-back; screen rows are counted from yDisp.

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "terminal/core/Terminal.h"

namespace Gossamvex {

struct LinkInfo {
    std::string payload;
    std::string url;
    std::map<std::string, std::string> params;
    bool isAutoDetected = false;
    bool operator==(const LinkInfo &) const = default;
};

struct FileLink {
    struct Span {
        int row = 0;      // buffer row
        int colStart = 0; // half-open range of columns
        int colEnd = 0;
        bool operator==(const Span &) const = default;
    };
    std::string path; // what the resolver answered
    std::vector<Span> spans;
    bool operator==(const FileLink &) const = default;
};

class TerminalLinks {
public:
    using FileLinkResolver = std::function<std::optional<std::string>(const std::string &candidate)>;

    explicit TerminalLinks(Terminal &terminal);

    bool autoDetectURLs = true;
    // Links are off while the program reads the mouse, unless the view does not let it.
    bool allowMouseReporting = true;
    FileLinkResolver fileLinkResolver;

    static constexpr const char *autoParamKey = "_gossamvex_auto";

    // Splits "params;url": params are key=value items separated by ":". None without ";".
    static std::optional<std::pair<std::string, std::map<std::string, std::string>>> urlAndParamsFrom(
        const std::string &payload);
    static bool isAutoDetectedLinkPayload(const std::string &payload);
    // None while the program reads the mouse (see allowMouseReporting), for a payload that is no link, and for an
    // automatic link while autoDetectURLs is off.
    std::optional<LinkInfo> linkInfo(const std::string &payload) const;

    // The rows of the wrapped line around `row`, at most about maxLines.
    std::pair<int, int> wrappedRowGroup(int row, int maxLines = 10) const;
    struct LogicalText {
        std::u32string text;
        std::vector<Position> offsetMap; // (col, row) of each character
    };
    // The text of rows from ... to as one line; `clearAuto` also removes their automatic links first.
    LogicalText logicalLineText(int from, int to, bool clearAuto = false) const;
    // Finds and marks web addresses in screen rows from ... to (the rows a display update drew).
    void detectURLsInRows(int from, int to);

    // The payload on a cell, and its link.
    std::optional<std::string> payloadAt(int col, int row) const;
    std::optional<LinkInfo> linkAt(int col, int row) const;
    // What the user sees of the link on a cell: the run of neighbouring cells, over wrapped rows, that
    // carry the same payload.
    std::string linkTextAt(int col, int row) const;
    // The link a single click opens; none after a drag or for more clicks.
    std::optional<LinkInfo> activatedLink(int col, int row, int clickCount, bool didSelectionDrag) const;

    // The file link under a cell, asking the resolver for the candidates of the path there.
    std::optional<FileLink> fileLink(int col, int row) const;
    // The texts offered to the resolver for a token, in order: without trailing punctuation, without
    // ":line" and ":line:column", and without a leading "a/" or "b/" (diff prefixes).
    static std::vector<std::u32string> fileLinkCandidates(const std::u32string &token);
    static bool isPathCharacter(char32_t c);

    // A resolver for paths relative to a folder (the shell's current folder when none is given) that
    // exist on disk; answers the absolute path.
    static FileLinkResolver existingPathResolver(std::function<std::optional<std::string>()> baseFolder);

private:
    Terminal &m_terminal;
    std::unordered_map<std::string, TinyAtom> m_urlAtomCache;
};

} // namespace Gossamvex
