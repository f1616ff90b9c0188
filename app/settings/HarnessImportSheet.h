#pragma once

// The sheet that asks before a harness file is added: "Add <name>?", a note on trust, what it
// replaces, and every command line the program will run for it (see HarnessImport.h). Return adds,
// Escape cancels.

#include "model/HarnessDefinition.h"
#include "ui/ModalSheet.h"

#include <functional>
#include <optional>

namespace bramblet {

class HarnessImportSheet : public ModalSheet {
    Q_OBJECT

public:
    // `replaces`: the name of the harness with the same id now in use, if any.
    HarnessImportSheet(Theme &theme, const HarnessDefinition &definition, std::optional<QString> replaces,
                       const QString &loginShell, std::function<void()> onCancel, std::function<void()> onConfirm,
                       QWidget *parent = nullptr);

    // The command lines as shown, in order.
    QStringList shownLines() const;

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    std::function<void()> m_onCancel;
    std::function<void()> m_onConfirm;
    QStringList m_lines;
};

// Copies a harness file chosen for import to <userFolder>/<id>.json in one step (replacing a file
// there); throws bramblet::Error with the reason.
void addImportedHarness(const HarnessDefinition &definition, const QString &sourcePath, const QString &userFolder);

} // namespace bramblet
