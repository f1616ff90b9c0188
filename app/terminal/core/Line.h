#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gossamvex {

class Buffer;
struct CharData;

// A piece of extracted text and where it came from; a line-break fragment holds "\n" and location -1.
struct LineFragment {
    std::optional<std::string> text;
    int line = 0;
    int location = 0;
    int length = 0; // characters (scalars) in text

    static LineFragment newLine(int line);
    bool operator==(const LineFragment &) const = default;
};

// The fragments of one logical line (a row and the rows that continue it by wrapping).
class Line {
public:
    std::vector<LineFragment> fragments;
    int length = 0;

    void append(LineFragment fragment);

    using CharacterProvider = std::function<std::string(const CharData &)>;

    // The lines of a buffer range from (startCol, startRow) to (endCol, endRow), rows being line indexes
    // and endCol -1 meaning to the end of the row. The rows must be ordered and inside the ring. The
    // provider turns a cell into text (grapheme handles need the terminal); none: codes are scalars.
    static std::vector<std::shared_ptr<Line>> linesFor(Buffer &buffer, int startCol, int startRow, int endCol,
                                                       int endRow, const CharacterProvider &provider = nullptr);
    // Concatenated text of every fragment of every line.
    static std::string text(const std::vector<std::shared_ptr<Line>> &lines);
};

} // namespace Gossamvex
