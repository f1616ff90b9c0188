#pragma once

// The privacy filter every crash-report breadcrumb and event passes before it is stored or sent:
// web and e-mail addresses, identifiers, tokens, paths and the account's names become placeholders
// ("<url>", "<email>", "<id>", "<token>", "<path>", "<user>"); keys that name the person's set-up
// are dropped; identifier keys of our own are kept as they are. The tables are built once and read
// without locks: safe from any thread.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace bramblet {

struct Breadcrumb;

namespace scrubber {

QString scrubText(const QString &text);
QVariant scrubValue(const QVariant &value);
QVariantMap scrubDictionary(const QVariantMap &dictionary);
QMap<QString, QString> scrubTags(const QMap<QString, QString> &tags);
// A file path of a stack frame or image: system paths stay; others keep only their last part.
QString scrubPath(const QString &path);
// None: the breadcrumb is dropped (network traffic).
std::optional<Breadcrumb> scrubBreadcrumb(const Breadcrumb &breadcrumb, const QString &type = {});

// The account's names the scrubber replaces; by default the login and full names of this account.
void setUserNamesForTesting(const QStringList &names);

} // namespace scrubber

} // namespace bramblet
