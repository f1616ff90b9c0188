/*
 * Classifies terminal text by running it through fixed lists of regular expressions, where the
 * first hit decides. The two tests are independent: isPrompt() does not rule out log lines itself,
 * so a caller that wants both answers has to ask both.
 */
#include "processes/PromptDetector.h"

#include "model/Log.h"

#include <QList>
#include <QRegularExpression>

namespace bramblet::PromptDetector {

namespace {

QList<QRegularExpression> compile(std::initializer_list<const char *> patterns, bool caseInsensitive)
{
    QList<QRegularExpression> out;
    for (const char *p : patterns) {
        out.append(QRegularExpression(QString::fromUtf8(p),
                                      caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                      : QRegularExpression::NoPatternOption));
    }
    return out;
}

} // namespace

bool isPrompt(const QString &text)
{
    // Compiled once, on the first call. The last pattern wants blanks after the colon and at most
    // 31 characters before it: "Password: " matches, "Password:" does not.
    static const QList<QRegularExpression> patterns =
        compile({R"(^\s*\? .+)", R"(\(y/n\)\?\s*$)", R"(\(Y/n\)\?\s*$)", R"(\(yes/no\)\?\s*$)", R"(\[y/N\]\?\s*$)",
                 R"(\[Y/n\]\?\s*$)", R"(^[A-Za-z][\w\s]{0,30}:\s+$)"},
                true);
    for (const QRegularExpression &re : patterns) {
        if (re.match(text).hasMatch()) {
            log(u"PromptDetector", QStringLiteral("MATCHED pattern '%1' for text: '%2'").arg(re.pattern(), text));
            return true;
        }
    }
    return false;
}

bool looksLikeLogLine(const QString &text)
{
    // Case matters here, so "i " at the start counts but "I " does not. The level pattern alone is
    // not tied to the start.
    static const QList<QRegularExpression> patterns =
        compile({R"(^\[\d{1,2}:\d{2}(:\d{2})?\])", R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})", R"(^\[.*\]\s+>\s+\d{4}-)",
                 R"(\s+(DEBUG|INFO|WARN|ERROR|TRACE)\s+\[)", R"(^i\s+)", R"(^>\s+\d{4}-\d{2}-\d{2})"},
                false);
    for (const QRegularExpression &re : patterns) {
        if (re.match(text).hasMatch()) {
            return true;
        }
    }
    return false;
}

} // namespace bramblet::PromptDetector
