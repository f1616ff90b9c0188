// Feeds arbitrary bytes to the readers of the profile's documents: settings, a workspace and the
// machine-local state. A document may be refused with JsonError; anything else (a crash, a hang,
// another exception, a sanitizer report) is a fault. What reads must also write and read back.

#include "model/Configuration.h"
#include "model/Json.h"
#include "model/TransientState.h"
#include "model/Workspace.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace bramblet;

namespace {

template<class T>
void readWriteRead(const QJsonObject &object)
{
    T value;
    try {
        value = T::fromJson(object);
    } catch (const JsonError &) {
        return;
    }
    const QByteArray written = json::profileBytes(value.toJson());
    // A value that was read must survive its own written form.
    const T again = T::fromJson(json::parseObject(written));
    if (json::profileBytes(again.toJson()) != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonObject object;
    try {
        object = json::parseObject(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const JsonError &) {
        return 0;
    }
    readWriteRead<Configuration::Settings>(object);
    readWriteRead<Workspace>(object);
    readWriteRead<TransientState>(object);
    return 0;
}
