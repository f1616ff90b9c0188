// The shell's views are tested in the set-up the program gives its application (the kit style for
// stock widgets, the theme's palette) and with the ui tests' fixed font, so snapshots do not
// depend on the machine's fonts.

#include "ui/KitEnvironment.h"
#include "ui/KitStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFile>
#include <QFontDatabase>

#include <gtest/gtest.h>

namespace bramblet::test {

namespace {

class ShellKitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char *face : {"Regular", "Medium", "SemiBold", "Bold"}) {
            const QString path =
                QStringLiteral("%1/Inter-%2.otf").arg(QLatin1String(testFontFolder), QLatin1String(face));
            ASSERT_TRUE(QFile::exists(path)) << path.toStdString() << " is missing: run scripts/setup (fonts-inter)";
            ASSERT_GE(QFontDatabase::addApplicationFont(path), 0) << path.toStdString();
        }
        setUiFontFamily(QString::fromLatin1(testFontFamily));
        static Theme applicationTheme;
        applyKitToApplication(applicationTheme);
    }
};

[[maybe_unused]] ::testing::Environment *const registered =
    ::testing::AddGlobalTestEnvironment(new ShellKitEnvironment);

} // namespace

} // namespace bramblet::test
