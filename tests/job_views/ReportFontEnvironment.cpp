// Report numbers take their digits from DejaVu Sans when the UI family's digits differ in width
// (Inter's do); the tests load its installed files by path, as the ui tests load Inter, so that
// the numbers they measure and draw do not depend on the machine's fonts.

#include <QFile>
#include <QFontDatabase>
#include <QString>

#include <gtest/gtest.h>

namespace bramblet::test {

namespace {

class ReportFontEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
            const QString path = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file);
            ASSERT_TRUE(QFile::exists(path))
                << path.toStdString() << " is missing: run scripts/setup (fonts-dejavu-core)";
            ASSERT_GE(QFontDatabase::addApplicationFont(path), 0) << path.toStdString();
        }
    }
};

[[maybe_unused]] ::testing::Environment *const reportFontsRegistered =
    ::testing::AddGlobalTestEnvironment(new ReportFontEnvironment);

} // namespace

} // namespace bramblet::test
