#pragma once

// An agent program described as data: how it is found, installed, launched, resumed and forked,
// how it gets its first prompt, how we learn its conversation ids and titles, how an MCP server is
// registered with it and how jobs run it headless. Definitions come from JSON harness files; this
// record decodes them (fromJson) and answers the pure questions about them. Validation lives with
// the harness code in app/agents, because it decodes icon images.

#include "model/EnumText.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

struct HarnessDefinition {
    // A named text typed into an agent's terminal.
    struct QuickAction {
        static constexpr const char *kDefaultSymbol = "text.cursor";

        QString name;
        QString send;
        std::optional<QString> symbol;
        std::optional<bool> submit;
        std::optional<QString> menu;

        // Name and text joined by U+0000: two actions with the same name and text are the same
        // action, whatever their symbols.
        QString identity() const { return name + QChar(0) + send; }
        QString resolvedSymbol() const { return symbol.value_or(QString::fromLatin1(kDefaultSymbol)); }
        // Return is pressed after the text unless the action says otherwise.
        bool submits() const { return submit.value_or(true); }

        static QuickAction fromJson(const QJsonValue &value);
        QJsonObject toJson() const;

        bool operator==(const QuickAction &) const = default;
    };

    struct Session {
        struct Files {
            QString directory;
            QString extension;
            QString id;
            std::optional<QString> workingDirectory;
            static Files fromJson(const QJsonValue &value);
            bool operator==(const Files &) const = default;
        };
        struct Capture {
            std::optional<QString> native;
            std::optional<Files> files;
            std::optional<QString> output;
            static Capture fromJson(const QJsonValue &value);
            bool operator==(const Capture &) const = default;
        };
        struct Title {
            enum class Format { jsonl, json, yaml, sqlite };
            enum class Rename { all, later };
            struct Field {
                QString key;
                std::optional<QMap<QString, QString>> where;
                std::optional<Rename> rename;
                static Field fromJson(const QJsonValue &value);
                bool operator==(const Field &) const = default;
            };

            QString file;
            Format format = Format::json;
            std::optional<QList<Field>> fields;
            std::optional<QString> query;
            std::optional<QString> ignore;
            std::optional<Rename> rename;

            // The fixed folder in front of the first component holding "*" or "{": what a
            // watcher of this title's files watches.
            QString watchFolder() const;
            // `file` with the identifier filled in and "~" expanded.
            QString filePath(const QString &sessionId) const;

            static Title fromJson(const QJsonValue &value);
            bool operator==(const Title &) const = default;
        };

        std::optional<QStringList> assign;
        std::optional<QStringList> resume;
        std::optional<QStringList> fork;
        std::optional<QStringList> continueLatest; // "continue" in the file
        std::optional<QStringList> prompt;
        std::optional<Capture> capture;
        std::optional<QList<Title>> titles; // "title" in the file: one object or an array

        // Only an entry that is exactly "{prompt}" is replaced.
        static QStringList promptArguments(const QStringList &list, const QString &prompt);

        static Session fromJson(const QJsonValue &value);
        bool operator==(const Session &) const = default;
    };

    struct Mcp {
        QStringList add;
        std::optional<QStringList> remove;
        std::optional<QStringList> list;
        static Mcp fromJson(const QJsonValue &value);
        bool operator==(const Mcp &) const = default;
    };

    struct Headless {
        struct Permission {
            QString id;
            QString name;
            QString detail;
            QStringList arguments;
            static Permission fromJson(const QJsonValue &value);
            bool operator==(const Permission &) const = default;
        };
        struct Events {
            std::optional<QString> native;
            std::optional<QString> format;
            static Events fromJson(const QJsonValue &value);
            bool operator==(const Events &) const = default;
        };

        QStringList arguments;
        std::optional<QStringList> assign;
        std::optional<QStringList> name;
        std::optional<QStringList> schema;
        std::optional<QStringList> resume;
        std::optional<QStringList> prompt;
        std::optional<QStringList> model;
        std::optional<QStringList> effort;
        std::optional<QStringList> efforts;
        std::optional<QList<Permission>> permissions;
        Events events;

        // The prompt list ("--", "{prompt}" when none) with the prompt in place.
        QStringList promptArguments(const QString &prompt) const;
        // The level with that id; the first level when none matches or none is asked for.
        std::optional<Permission> permission(const std::optional<QString> &id) const;

        static Headless fromJson(const QJsonValue &value);
        bool operator==(const Headless &) const = default;
    };

    static constexpr qint64 kDefaultSortOrder = 1000;

    QString id;
    QString name;
    QString binary;
    std::optional<QString> install;
    std::optional<QString> color;
    std::optional<QString> icon;
    std::optional<QString> symbol;
    std::optional<qint64> sortOrder;
    std::optional<Session> session;
    std::optional<Mcp> mcp;
    std::optional<QList<QuickAction>> actions;
    std::optional<Headless> headless;

    // Fills "{sessionId}", then "{forkSessionId}", then "{workingDirectory}" inside every entry.
    static QStringList substitutePlaceholders(const QStringList &arguments, const std::optional<QString> &sessionId,
                                              const std::optional<QString> &forkSessionId,
                                              const QString &workingDirectory);

    // The short lines of the settings page on how far we follow this harness's conversations.
    QStringList capabilityDescriptions() const;

    // Ascending sortOrder (absent counts 1000), then lower-cased name.
    static bool sortsBefore(const HarnessDefinition &a, const HarnessDefinition &b);

    // Throws JsonError whose path names the faulty key.
    static HarnessDefinition fromJson(const QJsonValue &value);
    // The reason a decoding failure is shown with: "missing \"key\"", "wrong type for \"a.b\"",
    // or the error's own text.
    static QString decodingReason(const std::exception &error);

    bool operator==(const HarnessDefinition &) const = default;
};

size_t qHash(const HarnessDefinition::QuickAction &action, size_t seed = 0);
size_t qHash(const HarnessDefinition::Headless::Permission &permission, size_t seed = 0);

EnumNames<HarnessDefinition::Session::Title::Format> enumNames(HarnessDefinition::Session::Title::Format);
EnumNames<HarnessDefinition::Session::Title::Rename> enumNames(HarnessDefinition::Session::Title::Rename);

} // namespace bramblet
