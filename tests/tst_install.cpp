/*
 * Installs the build once into a temporary prefix with cmake --install, then checks what was
 * installed. Each expected file must exist, be non-empty and have the right executable bit; the
 * guide must be a PDF of more than one page; and each launcher's [Desktop Entry] must name its own
 * program by its absolute path under the prefix. The build folder comes from an environment
 * variable, and cmake is taken from that build's CMakeCache.txt, so the same cmake that configured
 * the build also installs it. Every test after initTestCase reads the one prefix.
 */
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// The guide is installed in bin beside the programs, not under share.
const QString kGuide = QStringLiteral("bin/РУКОВОДСТВО ЗОРВЕНТАЛИК.pdf");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which every caller then treats as failing content.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The cmake that configured the build, from its cache.
QString cmakeOfTheBuild(const QString& buildDir)
{
    const QString cache = QString::fromUtf8(readAll(QDir(buildDir).filePath(QStringLiteral("CMakeCache.txt"))));
    // With the multiline option, ^ and $ match at each line; the value of the first
    // CMAKE_COMMAND:INTERNAL= line is returned, or an empty string when there is none.
    static const QRegularExpression entry(QStringLiteral("^CMAKE_COMMAND:INTERNAL=(.+)$"),
                                          QRegularExpression::MultilineOption);
    // trimmed also drops a trailing carriage return left by a cache written with CRLF line
    // endings.
    return entry.match(cache).captured(1).trimmed();
}

// The keys of the [Desktop Entry] group of a launcher, as written.
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> keys;
    bool inEntry = false;
    for (const QString& line : QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'))) {
        // A line starting with [ opens a group; only lines inside [Desktop Entry] are kept, so
        // lines before any group and lines in other groups are ignored.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines without '=' and lines that start with it. Keys are trimmed and
        // values kept exactly as written; a repeated key replaces the earlier one.
        if (inEntry && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1));
    }
    return keys;
}

bool hasCyrillic(const QString& text)
{
    // Checks each UTF-16 unit's script; a single Cyrillic letter is enough.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void laysOutTheFiles_data();
    void laysOutTheFiles();
    void guideIsAPdfOfSeveralPages();
    void launcherStartsTheInstalledProgram_data();
    void launcherStartsTheInstalledProgram();

private:
    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase()
{
    const QString buildDir = qEnvironmentVariable("VELMORA_BUILD_DIR");
    QVERIFY2(!buildDir.isEmpty(), "VELMORA_BUILD_DIR is not set");
    const QString cmake = cmakeOfTheBuild(buildDir);
    QVERIFY2(!cmake.isEmpty(), "no CMAKE_COMMAND in the build's CMakeCache.txt");
    QVERIFY(m_prefix.isValid());

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // The prefix overrides the install prefix configured in the build, so nothing is installed
    // outside the temporary folder.
    install.start(cmake, {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), m_prefix.path()});
    // Waits up to two minutes.
    QVERIFY2(install.waitForFinished(120'000), "cmake --install did not finish");
    // With the channels merged, a failure shows cmake's output and its errors together.
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
}

void TestInstall::laysOutTheFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "bin/Velmora" << true;
    QTest::newRow("program under its second name") << "bin/Tarnivel" << true;
    QTest::newRow("database tool") << "bin/velmora-db" << true;
    QTest::newRow("guide beside the programs") << kGuide << false;
    QTest::newRow("launcher") << "share/applications/velmora.desktop" << false;
    QTest::newRow("launcher under the second name") << "share/applications/tarnivel.desktop" << false;
    QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/velmora.svg" << false;
}

void TestInstall::laysOutTheFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo file(QDir(m_prefix.path()).filePath(path));
    QVERIFY2(file.isFile(), qPrintable(file.filePath()));
    QVERIFY(file.size() > 0);
    // The executable bit is checked both ways, so data files such as the guide and the icon must
    // not be executable.
    QCOMPARE(file.isExecutable(), executable);
}

void TestInstall::guideIsAPdfOfSeveralPages()
{
    const QByteArray pdf = readAll(QDir(m_prefix.path()).filePath(kGuide));
    QVERIFY(pdf.startsWith("%PDF-"));
    // trimmed allows a trailing newline after %%EOF.
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    // Page objects; "/Type /Pages" is the page tree, not a page.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"));
    int pages = 0;
    // fromLatin1 maps each byte to one character, so binary stream data cannot break the decoding
    // before the search.
    for (QRegularExpressionMatchIterator it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++pages;
    // Counts of 0 and 1 both fail; the count is printed on failure.
    QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
}

void TestInstall::launcherStartsTheInstalledProgram_data()
{
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QString>("name");
    QTest::newRow("Velmora") << "share/applications/velmora.desktop"
                             << "Velmora";
    QTest::newRow("Tarnivel") << "share/applications/tarnivel.desktop"
                              << "Tarnivel";
}

void TestInstall::launcherStartsTheInstalledProgram()
{
    QFETCH(QString, launcher);
    QFETCH(QString, name);

    const QMap<QString, QString> entry = desktopEntry(QDir(m_prefix.path()).filePath(launcher));
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    // Either Name or Name[ru] must contain Cyrillic.
    QVERIFY2(hasCyrillic(entry.value(QStringLiteral("Name"))) || hasCyrillic(entry.value(QStringLiteral("Name[ru]"))),
             qPrintable(entry.value(QStringLiteral("Name"))));
    // The two launchers are told apart in the menu by the program's name.
    QVERIFY2(entry.value(QStringLiteral("Name")).startsWith(name), qPrintable(entry.value(QStringLiteral("Name"))));
    QVERIFY(hasCyrillic(entry.value(QStringLiteral("Comment"))));
    // Both launchers share one icon name.
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("velmora"));

    const QString program = QDir(m_prefix.path()).filePath(QStringLiteral("bin/") + name);
    // TryExec must be the absolute path under this prefix, which also ties each launcher to its
    // own program.
    QCOMPARE(entry.value(QStringLiteral("TryExec")), program);
    QVERIFY(QFileInfo(entry.value(QStringLiteral("TryExec"))).isExecutable());
    // The path sits inside a quoted argument, where the format escapes it twice.
    QVERIFY2(entry.value(QStringLiteral("Exec")).contains(QStringLiteral("\\\\\"%1\\\\\"").arg(program)),
             qPrintable(entry.value(QStringLiteral("Exec"))));
}

VELMORA_GUILESS_TEST_MAIN(TestInstall)
#include "tst_install.moc"
