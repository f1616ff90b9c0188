/*
 * Keeps a string together with the runs that style it. Edits go through append(), which merges
 * equal neighbours, or rebuild the text piece by piece with it; removeLast() instead trims from
 * the end in place. The runs therefore cover the text in order, without gaps or empty runs.
 */
#include "ui/AttributedText.h"

#include <algorithm>

namespace bramblet {

AttributedText::AttributedText(const QString &text)
{
    append(text, Attributes());
}

AttributedText::AttributedText(const QString &text, const Attributes &attributes)
{
    append(text, attributes);
}

void AttributedText::append(const QString &text)
{
    append(text, Attributes());
}

void AttributedText::append(const QString &text, const Attributes &attributes)
{
    // An empty text would otherwise leave a run of length zero.
    if (text.isEmpty())
        return;
    // Must be read before the text grows, as it is the offset of the new run.
    const int start = length();
    m_text += text;
    if (!m_runs.empty() && m_runs.back().attributes == attributes)
        m_runs.back().length += int(text.size());
    else
        m_runs.push_back({start, int(text.size()), attributes});
}

void AttributedText::append(const AttributedText &other)
{
    appendPiece(other, 0, other.length());
}

void AttributedText::appendPiece(const AttributedText &other, int start, int end)
{
    start = std::clamp(start, 0, other.length());
    // Clamping against start makes a reversed range empty.
    end = std::clamp(end, start, other.length());
    for (const Run &run : other.m_runs) {
        // Intersects the run with the piece: runs [0,5) and [5,9) with piece [3,7) give [3,5) and
        // [5,7).
        const int from = std::max(start, run.start);
        const int to = std::min(end, run.start + run.length);
        if (from < to)
            append(other.m_text.mid(from, to - from), run.attributes);
    }
}

void AttributedText::removeLast()
{
    if (m_text.isEmpty())
        return;
    // One character: a surrogate pair goes as a whole.
    int cut = 1;
    if (m_text.size() >= 2 && m_text.back().isLowSurrogate() && m_text.at(m_text.size() - 2).isHighSurrogate())
        cut = 2;
    m_text.chop(cut);
    // Loops because the halves of a surrogate pair may lie in two runs; a run cut to zero is
    // dropped.
    while (cut > 0 && !m_runs.empty()) {
        const int take = std::min(cut, m_runs.back().length);
        m_runs.back().length -= take;
        cut -= take;
        if (m_runs.back().length == 0)
            m_runs.pop_back();
    }
}

void AttributedText::insert(int position, const QString &text)
{
    if (text.isEmpty())
        return;
    position = std::clamp(position, 0, length());
    // Built in a separate object, since appending to this one would change the runs while they are
    // read.
    AttributedText result;
    result.appendPiece(*this, 0, position);
    result.append(text, Attributes{});
    result.appendPiece(*this, position, length());
    *this = std::move(result);
}

void AttributedText::clearLink(int start, int end)
{
    setAttributes(start, end, [](Attributes &a) { a.link = QUrl(); });
}

QString AttributedText::substring(int start, int end) const
{
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    return m_text.mid(start, end - start);
}

void AttributedText::setAttributes(int start, int end, const std::function<void(Attributes &)> &change)
{
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    AttributedText result;
    for (const Run &run : m_runs) {
        const int runEnd = run.start + run.length;
        // Splits the run into before, inside and after: run [0,10) with range [3,6) gives lengths
        // 3, 3 and 4. For a run outside the range the inside part is empty and append() skips it.
        const int from = std::clamp(start, run.start, runEnd);
        const int to = std::clamp(end, run.start, runEnd);
        result.append(m_text.mid(run.start, from - run.start), run.attributes);
        Attributes changed = run.attributes;
        // Called for every run, even one outside the range, so the callback should do no more than
        // edit its argument.
        change(changed);
        result.append(m_text.mid(from, to - from), changed);
        result.append(m_text.mid(to, runEnd - to), run.attributes);
    }
    *this = std::move(result);
}

} // namespace bramblet
