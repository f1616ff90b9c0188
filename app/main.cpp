// The Bramblet program. The main window is not built yet: until it is, the program says so plainly,
// names the deliverables that exist next to it, and exits.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bramblet"));
    QTextStream out(stdout);
    out << "Bramblet " << QStringLiteral(BRAMBLET_VERSION) << "\n"
        << "The main window is not built yet; this build provides the libraries and programs below.\n";
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString &name : {QStringLiteral("bramblet-pty-launcher")}) {
        const QFileInfo info(here.filePath(name));
        out << "  " << name << ": " << (info.isExecutable() ? info.absoluteFilePath() : QStringLiteral("missing"))
            << "\n";
    }
    out << "Run scripts/test to build and run every test.\n";
    return 0;
}
