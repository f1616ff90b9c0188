#pragma once

// Deciding whether a link clicked in terminal output may open. A web link opens at once only when
// what the user saw is the link itself; every other scheme (mail, files, an application's own
// scheme) and every link whose visible text differs from its target opens only after the prompt has
// shown the real target. Malformed, disguised, missing and code-running targets are refused with a
// reason.

#include <QString>
#include <QUrl>

#include <optional>

namespace Gossamvex {

class UntrustedTerminalLink {
public:
    enum class DenialReason { malformedURL, unsafeCharacters, invalidWebURL, inaccessibleFile, unsafeFile };
    struct Decision {
        enum class Kind { allow, confirm, deny };
        Kind kind = Kind::deny;
        QUrl url;                                         // allow and confirm
        DenialReason reason = DenialReason::malformedURL; // deny
        bool operator==(const Decision &) const = default;
    };

    // `visibleText` is what the user clicked on when it is not the link itself (a program-set
    // hyperlink); none for a link found in the text.
    explicit UntrustedTerminalLink(QString string, std::optional<QString> visibleText = std::nullopt);

    const QString &string() const { return m_string; }
    Decision decision() const;

    static QString message(DenialReason reason);
    // The link as the prompt shows it: file targets as their resolved path, text without a scheme as
    // an absolute path, and every invisible or control character written as \u{HEX}.
    static QString displayTarget(const QString &link);
    static bool isUnsafeScalar(char32_t c);
    // Whether a file or folder could run code when opened.
    static bool canRunCode(const QString &resolvedPath);

private:
    Decision fileDecision(const QUrl &url) const;

    QString m_string;
    std::optional<QString> m_visibleText;
};

} // namespace Gossamvex
