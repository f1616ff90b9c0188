#pragma once

// What the harness import sheet shows before a third-party harness file is added: every command
// line the program will run for it, each argument quoted as a shell reads it and every control or
// bidirectional-formatting character shown as an escape, so nothing in the file can disguise what
// runs. A harness whose id would not make a plain file name, or without a program, is refused.

#include "model/HarnessDefinition.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace bramblet {

struct HarnessCommandGroup {
    QString label;
    QStringList lines;
    bool operator==(const HarnessCommandGroup &) const = default;
};

// The text with each control and bidirectional-formatting character written as \u{XXXX}.
QString visibleCommandText(const QString &text);

// The groups of the sheet in order; `loginShell` runs the install command ("$SHELL -l -c").
QList<HarnessCommandGroup> harnessImportCommandGroups(const HarnessDefinition &definition, const QString &loginShell);

// Why the harness read from `fileName` cannot be imported; none when it can.
std::optional<QString> harnessImportProblem(const HarnessDefinition &definition, const QString &fileName);

// Reads a harness file chosen for import: the definition, or the text saying why it cannot be
// imported ("<file name>: <reason>").
std::variant<HarnessDefinition, QString> readHarnessForImport(const QString &path);

} // namespace bramblet
