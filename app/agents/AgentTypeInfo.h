#pragma once

// The facts every part of the application asks of an agent kind, all read from its harness
// definition through the registry: the definition (a plain fallback when none is registered), the
// display name, fork support, the label of analytics events and the list of registered kinds.
//
// Also where the agent program lives. Lookups answer on any thread from a path cache; the main
// thread never waits for a search process: on a cache miss it starts the `which` search in the
// background and answers nothing now, the next call sees the result. Negative answers are cached
// too, until clearExecutableCache (after a harness reload or an install).

#include "agents/HarnessRegistry.h"
#include "model/AgentType.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace bramblet {
class HarnessIconStore;
}

namespace bramblet::AgentTypeInfo {

// The registered definition, or one named after the raw value that runs a program of that name.
HarnessDefinition harness(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
QString displayName(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
bool supportsFork(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
// Whether sessions of this kind run an agent program rather than a plain shell.
bool runsProgram(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
// What a pane's session buttons say: an agent program's conversation words, or a plain terminal's
// (which has no conversation to resume and is no agent).
struct SessionActionTexts {
    QString newSession, start, restart, stop, close;
};
SessionActionTexts sessionActionTexts(const AgentType &type,
                                      const HarnessRegistry &registry = HarnessRegistry::shared());
// "custom" for a user harness or an unknown id, the id for a shipped harness with a program,
// "shell" for a shipped one without.
QString analyticsKind(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
QList<AgentType> allRegistered(const HarnessRegistry &registry = HarnessRegistry::shared());

// Full path of the harness's program, or none (also for a harness without a program).
std::optional<QString> executablePath(const AgentType &type,
                                      const HarnessRegistry &registry = HarnessRegistry::shared());
// A plain shell needs no program, so it is always installed.
bool isInstalled(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
void clearExecutableCache();

// Where a program of that name usually lives, in the order tried: the user's and the system's
// program folders, the npm global folder, the program's own folder, then the inherited PATH.
// Computed once per name.
QStringList candidatePaths(const QString &name);
// Runs `which` over the usual folders, the inherited PATH and the login shell's PATH. Blocks.
std::optional<QString> locateWithWhich(const QString &name);
// The PATH entries of the user's login shell ($SHELL -l), read once per cache clear; empty when
// the shell fails or takes too long.
QStringList loginShellPathEntries();

// What to draw for a kind. The caller sizes the image; a template takes the text colour.
struct AgentIcon {
    enum class Kind {
        image,  // a user image or a decoded data URL
        asset,  // an image shipped with the program, by name
        symbol, // a symbol name of the icon table
    };
    Kind kind = Kind::symbol;
    QImage image;
    bool isTemplate = false;
    QString name; // asset or symbol name

    bool operator==(const AgentIcon &other) const
    {
        return kind == other.kind && image == other.image && isTemplate == other.isTemplate && name == other.name;
    }
};

// First match: the user's image for the harness; with brand icons on, the harness's own icon (a
// shipped asset, or a base64 data URL the image readers can decode); its symbol, "terminal" when
// it has none or the symbol table lacks it. The symbol table belongs to the views, which pass its
// lookup (SymbolIcon::isKnown).
using SymbolKnown = std::function<bool(const QString &)>;
AgentIcon icon(const AgentType &type, const HarnessIconStore &icons, const SymbolKnown &symbolKnown,
               const HarnessRegistry &registry = HarnessRegistry::shared());

} // namespace bramblet::AgentTypeInfo
