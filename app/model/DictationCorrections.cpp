/*
 * Corrects dictated text and builds the prompt that primes the recogniser. For a correction, each
 * entry yields rules for its term and its variants, the longest phrases come first, and a cheap
 * word test skips rules before their regular expression is compiled. Matches are collected against
 * the unchanged input and written in at the end, so a replacement is never searched again. The
 * prompt side joins terms up to a limit and can append the tail of earlier text.
 */
#include "model/DictationCorrections.h"

#include "model/CharacterCount.h"
#include "model/Json.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace bramblet {

namespace {

struct CorrectionRule {
    qsizetype phraseLength = 0; // characters as a person counts them
    QString term;
    QString pattern;
    QString firstWord; // case-folded: a text without it cannot match
};

// The case-folded runs of letters and digits of a text, to rule out phrases before a regular
// expression is compiled for them.
QSet<QString> correctionWordRuns(const QString &folded)
{
    QSet<QString> runs;
    QString run;
    for (const QChar c : folded) {
        if (c.isLetterOrNumber()) {
            run.append(c);
        } else if (!run.isEmpty()) {
            // The exchange stores the finished run and leaves an empty one for the next word.
            runs.insert(std::exchange(run, QString()));
        }
    }
    if (!run.isEmpty())
        runs.insert(run);
    return runs;
}

// A first word of only letters and digits must equal a whole run, because the pattern allows no
// letter or digit beside it. One with punctuation, such as "bram-blet", is split in the runs, so
// it is looked for in the folded text instead.
bool correctionMayMatch(const CorrectionRule &rule, const QString &folded, const QSet<QString> &runs)
{
    const bool plain =
        std::all_of(rule.firstWord.begin(), rule.firstWord.end(), [](QChar c) { return c.isLetterOrNumber(); });
    return plain ? runs.contains(rule.firstWord) : folded.contains(rule.firstWord);
}

// The last `count` characters (grapheme clusters) of the text.
QString correctionLastCharacters(const QString &text, qsizetype count)
{
    const qsizetype total = characterCount(text);
    if (total <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype skip = total - count;
    qsizetype position = 0;
    // Each step passes one cluster. With 7 characters and a count of 3, four steps leave the
    // position at the start of the fifth.
    while (skip > 0 && (position = finder.toNextBoundary()) != -1)
        --skip;
    return text.mid(position);
}

// Splits the phrase at white space and joins the escaped words with \s+, so "Bram Blet" also
// matches across several blanks or a line break. A phrase that is empty or all blanks gives no
// rule.
std::optional<CorrectionRule> makeCorrectionRule(const QString &phrase, const QString &term)
{
    QStringList words;
    QString word;
    for (const QChar c : phrase) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    if (words.isEmpty())
        return std::nullopt;
    // Taken before the escaping below, since it is compared with plain folded text.
    const QString firstWord = words.first().toCaseFolded();
    for (QString &w : words)
        w = QRegularExpression::escape(w);
    const QString pattern = QStringLiteral("(?<![\\p{L}\\p{N}])") + words.join(QStringLiteral("\\s+")) +
        QStringLiteral("(?![\\p{L}\\p{N}])");
    return CorrectionRule{characterCount(phrase), term, pattern, firstWord};
}

QList<CorrectionRule> correctionRules(const QList<DictationCorrection> &entries)
{
    QList<CorrectionRule> rules;
    for (const DictationCorrection &entry : entries) {
        // The term is a rule for itself too, which restores its capitalisation: "bramblet" becomes
        // "Bramblet".
        if (auto rule = makeCorrectionRule(entry.term, entry.term))
            rules.append(std::move(*rule));
        for (const QString &variant : entry.heardAs) {
            if (auto rule = makeCorrectionRule(variant, entry.term))
                rules.append(std::move(*rule));
        }
    }
    // The sort has to be stable so that phrases of equal length keep the order of the list.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const CorrectionRule &a, const CorrectionRule &b) { return a.phraseLength > b.phraseLength; });
    return rules;
}

} // namespace

DictationCorrection DictationCorrection::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.uuid("id"), r.string("term"), r.requiredStringList("heardAs")};
}

QJsonObject DictationCorrection::toJson() const
{
    return json::Writer().set("id", id).set("term", term).set("heardAs", heardAs);
}

const DictationCorrections &DictationCorrections::builtIn()
{
    // Built on the first call and shared by later ones, so the id does not change between calls.
    static const DictationCorrections list{
        {DictationCorrection{QUuid::createUuid(),
                             QStringLiteral("Bramblet"),
                             {QStringLiteral("Bram Blet"), QStringLiteral("Bra Blet"), QStringLiteral("Bram-Blet")}}}};
    return list;
}

DictationCorrections DictationCorrections::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.requiredList("entries", &DictationCorrection::fromJson)};
}

QJsonObject DictationCorrections::toJson() const
{
    return json::Writer().list("entries", entries, &DictationCorrection::toJson);
}

QString DictationCorrections::apply(const QString &text) const
{
    if (text.isEmpty())
        return text;
    struct Replacement {
        qsizetype start;
        qsizetype length;
        QString term;
    };
    QList<Replacement> taken;
    const QString folded = text.toCaseFolded();
    const QSet<QString> runs = correctionWordRuns(folded);
    for (const CorrectionRule &rule : correctionRules(entries)) {
        if (!correctionMayMatch(rule, folded, runs))
            continue;
        // The Unicode option makes \s cover blanks beyond ASCII, such as the no-break space.
        const QRegularExpression regex(
            rule.pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (!regex.isValid())
            continue;
        QRegularExpressionMatchIterator it = regex.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype start = match.capturedStart();
            const qsizetype length = match.capturedLength();
            // Half-open ranges: a match at 0 of length 9 and another at 9 only touch, so both are
            // kept. When two overlap, the one taken earlier stays, which is why the rule order
            // decides.
            const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const Replacement &r) {
                return length > 0 && r.length > 0 && start < r.start + r.length && r.start < start + length;
            });
            if (!overlaps)
                taken.append({start, length, rule.term});
        }
    }
    // Replacing from the end backwards keeps the remaining offsets valid. In "bram blet and bra
    // blet" the match at 14 is replaced first, then the one at 0.
    std::sort(taken.begin(), taken.end(), [](const Replacement &a, const Replacement &b) { return a.start > b.start; });
    QString result = text;
    for (const Replacement &r : taken)
        result.replace(r.start, r.length, r.term);
    return result;
}

std::optional<QString> DictationCorrections::prompt() const
{
    constexpr qsizetype promptLimit = 240;
    QString vocabulary;
    for (const DictationCorrection &entry : entries) {
        const QString candidate = vocabulary.isEmpty() ? entry.term : vocabulary + QStringLiteral(", ") + entry.term;
        // Stops at the first term that does not fit, even if a later one would. The closing full
        // stop is not counted, so the result can reach 241 characters.
        if (characterCount(candidate) > promptLimit)
            break;
        vocabulary = candidate;
    }
    if (vocabulary.isEmpty())
        return std::nullopt;
    return vocabulary + QLatin1Char('.');
}

std::optional<QString> DictationCorrections::promptWithContext(const QString &context) const
{
    constexpr qsizetype contextLimit = 500;
    QString tail = context;
    if (characterCount(context) > contextLimit) {
        tail = correctionLastCharacters(context, contextLimit);
        // The cut may fall inside a word, so everything up to the first space is dropped. A tail
        // without a space is kept whole.
        const qsizetype blank = tail.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            tail = tail.mid(blank + 1);
    }
    const std::optional<QString> vocabulary = prompt();
    if (vocabulary)
        return tail.isEmpty() ? *vocabulary : *vocabulary + QLatin1Char(' ') + tail;
    if (!tail.isEmpty())
        return tail;
    return std::nullopt;
}

} // namespace bramblet
