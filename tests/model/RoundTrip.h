#pragma once

// Round trips of stored records through real files: read a hand-written fixture, write it in the
// profile form, read that file again and compare.

#include "model/Error.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace bramblet::test {

inline QByteArray fixtureBytes(const QString &name)
{
    QFile file(QStringLiteral(BRAMBLET_FIXTURES_DIR "/model/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

inline QJsonObject fixtureObject(const QString &name)
{
    return json::parseObject(fixtureBytes(name));
}

// What every written profile file must look like.
// `texts` lists UUID-shaped values that are plain texts (an agent program's own conversation ids)
// and stay as written.
inline void expectProfileForm(const QByteArray &written, const QStringList &texts = {})
{
    const QString text = QString::fromUtf8(written);
    EXPECT_FALSE(text.contains(QStringLiteral("null"))) << text.toStdString();
    static const QRegularExpression uuidText(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    for (auto it = uuidText.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        if (!texts.contains(found)) {
            EXPECT_EQ(found.toStdString(), found.toUpper().toStdString());
        }
    }
    // Sorted keys: the document's own re-serialisation (which sorts) gives the same bytes.
    EXPECT_EQ(QJsonDocument::fromJson(written).toJson(QJsonDocument::Indented), written);
}

// Reads the fixture, writes it to a file, reads it back; returns both values for comparison.
template<class T>
std::pair<T, T> roundTripThroughFile(const QString &fixture, const QStringList &texts = {})
{
    const T first = T::fromJson(fixtureObject(fixture));
    TempDir dir;
    const QByteArray written = json::profileBytes(first.toJson());
    const QString path = dir.write(QStringLiteral("record.json"), written);
    expectProfileForm(written, texts);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray readBack = file.readAll();
    const T second = T::fromJson(json::parseObject(readBack));
    // Writing the re-read value again gives the same bytes: nothing drifts.
    EXPECT_EQ(json::profileBytes(second.toJson()), written);
    return {first, second};
}

// Parses a JSON object literal written in a test.
inline QJsonObject obj(const char *text)
{
    return json::parseObject(QByteArray(text));
}

} // namespace bramblet::test
