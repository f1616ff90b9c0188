#pragma once

// How a saved closing call is filled for one item. A command argument, or a string anywhere in an
// MCP call's arguments, that is exactly "{url}", "{path}", "{text}" or "{fields.<name>}" is
// replaced whole by the item's value; nothing is ever interpolated into a longer text. Every value
// is refused when it is missing, failed one of the item's checks, or starts with "-".

#include "jobs/JobItem.h"
#include "model/JobCall.h"
#include "model/JobFieldDeclaration.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace bramblet {

struct JobCallPlaceholder {
    enum class Kind { url, path, text, field };
    Kind kind = Kind::url;
    QString fieldName; // for `field`

    static std::optional<JobCallPlaceholder> parse(const QString &text);
    bool operator==(const JobCallPlaceholder &) const = default;
};

// Why a value could not be filled; the message is shown as it stands.
struct JobCallError {
    enum class Kind { missing, checkFailed };
    Kind kind = Kind::missing;
    QString message;
    bool operator==(const JobCallError &) const = default;
};

template<class T>
using JobCallFilled = std::variant<T, JobCallError>;

struct JobCallFilling {
    const JobItem &item;
    const QList<JobFieldDeclaration> &fields;
    std::optional<QString> text;

    JobCallFilled<QString> fill(const JobCallPlaceholder &placeholder, bool textAllowed) const;
    // The program is never filled; the text only into an argument when textInput is `argument`.
    JobCallFilled<QStringList> commandArguments(const QStringList &arguments,
                                                std::optional<JobCallTextInput> textInput) const;
    JobCallFilled<QJsonValue> mcpArguments(const QJsonValue &value, bool textAllowed) const;
};

// A string anywhere in the value is exactly "{text}".
bool usesText(const QJsonValue &value);
bool usesText(const JobMCPCall &call);
// "the add_comment tool on tracker", "gh issue comment …"
QString callDisplayText(const JobCall &call);

} // namespace bramblet
