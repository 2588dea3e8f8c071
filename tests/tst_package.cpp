// Makes the Debian package from the build tree with CPack, as scripts/package does, and checks
// what a machine installing it gets: the control fields, the files and links, the launchers,
// lintian's verdict, and the unpacked program starting on a database and finding its guide.

#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Prefix the package installs under; the launcher checks expect TryExec and Exec to use it. The
// paths in expectedEntries spell the same folder without its leading slash, because archive paths
// are relative.
const QString kPrefix = QStringLiteral("/opt/velmora");
// File name of the guide as it lies beside the programs in bin. The probe run compares it
// character for character, space and Cyrillic included, with the path the program handed to
// xdg-open.
const QString kGuideName = QStringLiteral("РУКОВОДСТВО ЗОРВЕНТАЛИК.pdf");

// Outcome of one child process. finished is true only if the process ended by itself within the
// time limit. Otherwise exitCode stays -1 and only the output gathered so far is kept.
struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;

    // Builds one failure message for QVERIFY2: the exit code first, then stdout and stderr. It
    // returns UTF-8 bytes so that constData() can be passed straight in.
    QByteArray describe() const { return (QStringLiteral("exit %1\n").arg(exitCode) + out + err).toUtf8(); }
};

// Starts program and waits up to timeoutMs, two minutes by default. The environment defaults to
// the test's own. An empty folder keeps the test's working directory.
Run run(const QString& program, const QStringList& arguments, int timeoutMs = 120'000,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QString& folder = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Run result;
    // A crash returns true from waitForFinished but fails the exit-status check. It therefore
    // counts as unfinished and its exit code is ignored.
    result.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        // Killing and then waiting again means no child is left running. Both streams are complete
        // before they are read below.
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = result.finished ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    // A program that cannot be found leaves both streams empty. Appending errorString lets
    // describe() say why, while exitCode stays -1.
    if (process.error() == QProcess::FailedToStart)
        result.err += program + QStringLiteral(": ") + process.errorString();
    return result;
}

// Returns the whole file, or an empty array if it cannot be opened. A missing report or opened
// file thus compares as an empty string instead of failing here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Looks up a NAME:TYPE=value line in CMakeCache.txt. For example,
// "CMAKE_CPACK_COMMAND:INTERNAL=/usr/bin/cpack" yields "/usr/bin/cpack". The name is escaped so
// its characters match literally, and TYPE must be capital letters. A missing file or entry gives
// an empty string.
QString cacheEntry(const QString& buildDir, const QString& name)
{
    const QString cache = QString::fromUtf8(readAll(QDir(buildDir).filePath(QStringLiteral("CMakeCache.txt"))));
    // MultilineOption makes ^ and $ match at every line, and only the first matching line is used.
    const QRegularExpression entry(QStringLiteral("^%1:[A-Z]+=(.+)$").arg(QRegularExpression::escape(name)),
                                   QRegularExpression::MultilineOption);
    return entry.match(cache).captured(1).trimmed();
}

// Key-value lines: control fields (continuation lines skipped), a launcher's [Desktop Entry]
// group, the probe's report.
QMap<QString, QString> keyValues(const QString& text, QChar separator)
{
    QMap<QString, QString> keys;
    // inGroup starts true, so text without any [group] line (control fields, the probe's report)
    // is read whole. A header turns reading on only for [Desktop Entry], so keys of a later group
    // such as a desktop action cannot replace Name or Exec.
    bool inGroup = true;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A line starting with a space continues a multi-line field such as Description and is
        // dropped.
        if (line.startsWith(QLatin1Char(' ')))
            continue;
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        // at > 0 skips lines with no separator and lines that begin with one. The value is
        // everything after the first separator, untrimmed. A repeated key keeps its last value,
        // because insert replaces.
        const qsizetype at = line.indexOf(separator);
        if (inGroup && at > 0)
            keys.insert(line.left(at).trimmed(), line.mid(at + 1));
    }
    return keys;
}

// The package names in a Depends field, alternatives included, without versions.
QSet<QString> packageNames(const QString& depends)
{
    // Splitting on both comma and bar turns every alternative into a name of its own. For example,
    // "libc6 (>= 2.34), libqt6sql6-sqlite | libqt6sql6-psql, foo:any" gives libc6,
    // libqt6sql6-sqlite, libqt6sql6-psql and foo.
    QSet<QString> names;
    static const QRegularExpression separator(QStringLiteral("[,|]"));
    for (QString name : depends.split(separator, Qt::SkipEmptyParts)) {
        name = name.trimmed();
        // Cutting at the first space removes a version constraint. The next line cuts at a colon,
        // removing an architecture qualifier. An empty result is skipped.
        name.truncate(name.indexOf(QLatin1Char(' ')) < 0 ? name.size() : name.indexOf(QLatin1Char(' ')));
        name.truncate(name.indexOf(QLatin1Char(':')) < 0 ? name.size() : name.indexOf(QLatin1Char(':')));
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

// True if any character is in the Cyrillic script; empty text gives false.
bool hasCyrillic(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// Selects what holdsTheFiles checks. File means a readable, non-empty regular file. Program means
// an executable, stripped 64-bit ELF. Link means a symlink with the exact target given.
enum class Kind { File, Program, Link };

// path is relative to the archive root without "./", matching the keys of m_listing. target is set
// only for links and is written as in the archive: absolute, or relative to the link's own folder.
struct Entry {
    QString path;
    Kind kind;
    QString target;
};

// Everything the package holds besides folders.
QList<Entry> expectedEntries()
{
    // Both holdsTheFiles' rows and holdsNothingElse's allowed set come from this list. A file
    // added to the package therefore needs an entry here, or holdsNothingElse fails.
    return {
        {QStringLiteral("opt/velmora/bin/Velmora"), Kind::Program, {}},
        {QStringLiteral("opt/velmora/bin/Tarnivel"), Kind::Program, {}},
        {QStringLiteral("opt/velmora/bin/velmora-db"), Kind::Program, {}},
        {QStringLiteral("opt/velmora/bin/") + kGuideName, Kind::File, {}},
        {QStringLiteral("usr/bin/velmora"), Kind::Link, QStringLiteral("/opt/velmora/bin/Velmora")},
        {QStringLiteral("usr/bin/tarnivel"), Kind::Link, QStringLiteral("/opt/velmora/bin/Tarnivel")},
        {QStringLiteral("usr/bin/velmora-db"), Kind::Link, QStringLiteral("/opt/velmora/bin/velmora-db")},
        {QStringLiteral("usr/share/applications/velmora.desktop"), Kind::File, {}},
        {QStringLiteral("usr/share/applications/tarnivel.desktop"), Kind::File, {}},
        {QStringLiteral("usr/share/icons/hicolor/scalable/apps/velmora.svg"), Kind::File, {}},
        {QStringLiteral("usr/share/man/man1/velmora.1.gz"), Kind::File, {}},
        {QStringLiteral("usr/share/man/man1/tarnivel.1.gz"), Kind::Link, QStringLiteral("velmora.1.gz")},
        {QStringLiteral("usr/share/man/man1/velmora-db.1.gz"), Kind::File, {}},
        {QStringLiteral("usr/share/doc/velmora/copyright"), Kind::File, {}},
        {QStringLiteral("usr/share/doc/velmora/changelog.gz"), Kind::File, {}},
        {QStringLiteral("usr/share/lintian/overrides/velmora"), Kind::File, {}},
    };
}

// One line of `dpkg-deb -c`.
struct Listed {
    // mode is the ten-character permission string and owner is user/group. target is filled only
    // for symlinks and is empty otherwise.
    QString mode;
    QString owner;
    QString target;
};

} // namespace

// Registers Kind so that it can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Kind)

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void dependsOnWhatTheProgramsNeed_data();
    void dependsOnWhatTheProgramsNeed();
    void holdsTheFiles_data();
    void holdsTheFiles();
    void holdsNothingElse();
    void launcherStartsItsProgramInTheDocumentsFolder_data();
    void launcherStartsItsProgramInTheDocumentsFolder();
    void changelogNamesThisVersion();
    void lintianFindsNoErrors();
    void unpackedProgramStartsAndOpensItsGuide_data();
    void unpackedProgramStartsAndOpensItsGuide();

private:
    // Maps an archive path to its extracted copy. This is meaningful only once initTestCase has
    // set m_root and unpacked the archive.
    QString unpacked(const QString& path) const { return QDir(m_root).filePath(path); }

    // Holds out (cpack's result) and root (the unpacked tree). It lives as long as the test
    // object, so every test function can use both.
    QTemporaryDir m_work;
    QString m_version;
    QString m_deb;
    QString m_root;
    QMap<QString, QString> m_control;
    // Keyed by path without "./". Folders appear too, with a trailing slash, and the mode starting
    // with 'd' tells them apart.
    QMap<QString, Listed> m_listing;
};

void TestPackage::initTestCase()
{
    // Both values come from the environment of the build running the test. If either is missing,
    // initTestCase fails and QtTest skips every other test.
    const QString buildDir = qEnvironmentVariable("VELMORA_BUILD_DIR");
    m_version = qEnvironmentVariable("VELMORA_VERSION");
    QVERIFY2(!buildDir.isEmpty() && !m_version.isEmpty(), "VELMORA_BUILD_DIR or VELMORA_VERSION is not set");
    // cpack is taken from the build's own cache rather than looked up on PATH.
    const QString cpack = cacheEntry(buildDir, QStringLiteral("CMAKE_CPACK_COMMAND"));
    QVERIFY2(!cpack.isEmpty(), "no CMAKE_CPACK_COMMAND in the build's CMakeCache.txt");
    QVERIFY(m_work.isValid());

    // Into a folder of its own, so that a package made by scripts/package stays as it was.
    const QString out = m_work.filePath(QStringLiteral("out"));
    // Packaging gets ten minutes, five times run's default.
    const Run made = run(cpack,
                         {QStringLiteral("--config"), QDir(buildDir).filePath(QStringLiteral("CPackConfig.cmake")),
                          QStringLiteral("-B"), out},
                         600'000);
    QVERIFY2(made.finished && made.exitCode == 0, made.describe().constData());
    // The file name must carry exactly this version and amd64. Any other name fails here, with
    // cpack's output printed.
    m_deb = QDir(out).filePath(QStringLiteral("velmora_%1_amd64.deb").arg(m_version));
    QVERIFY2(QFileInfo(m_deb).isFile(), qPrintable(m_deb + " was not made\n" + made.out));

    // dpkg-deb -f prints the control fields. Each value keeps the space after its colon, hence the
    // trimming loop below.
    const Run fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb});
    QVERIFY2(fields.exitCode == 0, fields.describe().constData());
    m_control = keyValues(fields.out, QLatin1Char(':'));
    for (QString& value : m_control)
        value = value.trimmed();

    const Run listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
    QVERIFY2(listing.exitCode == 0, listing.describe().constData());
    // drwxr-xr-x root/root         0 2026-12-15 11:25 ./opt/
    // lrwxrwxrwx root/root         0 2026-12-15 11:25 ./usr/bin/velmora -> /opt/velmora/bin/Velmora
    static const QRegularExpression line(
        QStringLiteral("^(\\S+)\\s+(\\S+)\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\./(.*?)(?: -> (.*))?$"));
    // The pattern captures the mode, the owner, and the path after "./". Size, date and time are
    // skipped, and for links it also captures the text after " -> ". Every line must match, so an
    // unexpected listing format fails here rather than in a later test.
    for (const QString& text : listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // The fourth group is empty when there is no arrow, which leaves non-links with an empty
        // target.
        m_listing.insert(match.captured(3), {match.captured(1), match.captured(2), match.captured(4)});
    }

    m_root = m_work.filePath(QStringLiteral("root"));
    // dpkg-deb -x unpacks only the files, without running maintainer scripts and without root. The
    // later tests read and run the programs from this tree.
    const Run extracted = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root});
    QVERIFY2(extracted.exitCode == 0, extracted.describe().constData());
}

void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("name") << "Package"
                          << "velmora";
    // The match is exact, so a Version carrying anything beyond the project version, a revision
    // for instance, fails.
    QTest::newRow("version of the project") << "Version" << qEnvironmentVariable("VELMORA_VERSION");
    QTest::newRow("architecture") << "Architecture"
                                  << "amd64";
}

void TestPackage::controlFields()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    // A missing field reads as an empty string and fails with both values shown.
    QCOMPARE(m_control.value(field), value);
}

void TestPackage::dependsOnWhatTheProgramsNeed_data()
{
    // Each row names one package that must appear among the names in Depends.
    QTest::addColumn<QString>("package");
    // Found by dpkg-shlibdeps in the binaries.
    QTest::newRow("linked: Qt widgets") << "libqt6widgets6";
    QTest::newRow("linked: archives") << "libzip4";
    QTest::newRow("linked: printed workbooks") << "libxlsxwriter4";
    QTest::newRow("linked: intake lists of Excel 97-2003") << "libfreexl1";
    QTest::newRow("linked by velmora-db only: Access files") << "libmdb3";
    // Loaded or run without being linked.
    QTest::newRow("SQLite driver") << "libqt6sql6-sqlite";
    QTest::newRow("PostgreSQL driver") << "libqt6sql6-psql";
    QTest::newRow("platform plugins") << "qt6-qpa-plugins";
    QTest::newRow("the standard dialogs' Russian words") << "qt6-translations-l10n";
    QTest::newRow("the forms' face") << "fonts-wine";
    QTest::newRow("fallback face") << "fonts-dejavu-core";
    QTest::newRow("opening workbooks and the guide") << "xdg-utils";
    QTest::newRow("the launchers' documents folder") << "xdg-user-dirs";
}

void TestPackage::dependsOnWhatTheProgramsNeed()
{
    QFETCH(QString, package);
    const QString depends = m_control.value(QStringLiteral("Depends"));
    // A package listed only as an alternative after a bar also passes. On failure, the whole
    // Depends field is printed.
    QVERIFY2(packageNames(depends).contains(package), qPrintable(depends));
}

void TestPackage::holdsTheFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("target");
    // Each row is named after its path, so a failure names the file.
    for (const Entry& entry : expectedEntries())
        QTest::newRow(qPrintable(entry.path)) << entry.path << entry.kind << entry.target;
}

void TestPackage::holdsTheFiles()
{
    QFETCH(QString, path);
    QFETCH(Kind, kind);
    QFETCH(QString, target);

    // For a missing path, the message lists every path the package does hold.
    QVERIFY2(m_listing.contains(path), qPrintable(QStringList(m_listing.keys()).join(QLatin1Char('\n'))));
    const Listed listed = m_listing.value(path);
    QCOMPARE(listed.owner, QStringLiteral("root/root"));
    switch (kind) {
    case Kind::Link: {
        QCOMPARE(listed.mode, QStringLiteral("lrwxrwxrwx"));
        QCOMPARE(listed.target, target);
        // An absolute target loses its leading slash to match the listing keys. A relative one is
        // resolved from the link's folder: usr/share/man/man1 plus velmora.1.gz gives
        // usr/share/man/man1/velmora.1.gz. A dangling link fails the next check.
        const QString targetPath = QDir::isAbsolutePath(target)
                                       ? target.mid(1)
                                       : QDir::cleanPath(QFileInfo(path).path() + QLatin1Char('/') + target);
        QVERIFY2(m_listing.contains(targetPath), qPrintable(target + " is not in the package"));
        break;
    }
    case Kind::Program: {
        QCOMPARE(listed.mode, QStringLiteral("-rwxr-xr-x"));
        // The build carries debugging information; the package does not.
        const Run file = run(QStringLiteral("file"), {QStringLiteral("-b"), unpacked(path)});
        QVERIFY2(file.out.startsWith(QLatin1String("ELF 64-bit")), qPrintable(file.out));
        // "not stripped" itself contains "stripped", so both conditions are needed.
        QVERIFY2(file.out.contains(QLatin1String("stripped")) && !file.out.contains(QLatin1String("not stripped")),
                 qPrintable(file.out));
        break;
    }
    case Kind::File:
        QCOMPARE(listed.mode, QStringLiteral("-rw-r--r--"));
        // A missing file also reports size 0, so this covers absence as well as emptiness.
        QVERIFY(QFileInfo(unpacked(path)).size() > 0);
        break;
    }
}

// A plain install's launchers and icon under the prefix, or a test's leftovers, would show here.
void TestPackage::holdsNothingElse()
{
    QSet<QString> expected;
    for (const Entry& entry : expectedEntries())
        expected.insert(entry.path);
    QStringList unexpected;
    for (auto it = m_listing.cbegin(); it != m_listing.cend(); ++it) {
        // Folders are skipped by their mode. Any other path not in expectedEntries is collected,
        // and all of them are printed together.
        if (!it.value().mode.startsWith(QLatin1Char('d')) && !expected.contains(it.key()))
            unexpected.append(it.key());
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
}

void TestPackage::launcherStartsItsProgramInTheDocumentsFolder_data()
{
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QString>("program");
    QTest::newRow("Velmora") << "usr/share/applications/velmora.desktop"
                             << "Velmora";
    QTest::newRow("Tarnivel") << "usr/share/applications/tarnivel.desktop"
                              << "Tarnivel";
}

void TestPackage::launcherStartsItsProgramInTheDocumentsFolder()
{
    QFETCH(QString, launcher);
    QFETCH(QString, program);

    // With '=' as separator, only the [Desktop Entry] group is read.
    const QMap<QString, QString> entry = keyValues(QString::fromUtf8(readAll(unpacked(launcher))), QLatin1Char('='));
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    const QString name = entry.value(QStringLiteral("Name"));
    QVERIFY2(name.startsWith(program) && hasCyrillic(name), qPrintable(name));
    QVERIFY(hasCyrillic(entry.value(QStringLiteral("Comment"))));
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("velmora"));

    // TryExec must be the absolute program under the prefix, not the link in /usr/bin.
    const QString path = kPrefix + QStringLiteral("/bin/") + program;
    QCOMPARE(entry.value(QStringLiteral("TryExec")), path);
    // For Velmora the fragment sought is two backslashes, a quote, /opt/velmora/bin/Velmora, two
    // backslashes and a quote.
    const QString exec = entry.value(QStringLiteral("Exec"));
    QVERIFY2(exec.contains(QLatin1String("xdg-user-dir DOCUMENTS")), qPrintable(exec));
    // The path sits inside a quoted argument, where the format escapes it twice.
    QVERIFY2(exec.contains(QStringLiteral("\\\\\"%1\\\\\"").arg(path)), qPrintable(exec));
}

void TestPackage::changelogNamesThisVersion()
{
    // gzip -dc writes the decompressed text to stdout and leaves the archive as it is.
    const Run changelog = run(QStringLiteral("gzip"),
                              {QStringLiteral("-dc"), unpacked(QStringLiteral("usr/share/doc/velmora/changelog.gz"))});
    QVERIFY2(changelog.exitCode == 0, changelog.describe().constData());
    // In the Debian changelog format the newest entry comes first, as "velmora (<version>)
    // <distribution>; ...".
    const QString latest = changelog.out.section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(latest.startsWith(QStringLiteral("velmora (%1) ").arg(m_version)),
             qPrintable(latest + "\npackaging/changelog needs an entry for this version"));
}

void TestPackage::lintianFindsNoErrors()
{
    // --no-tag-display-limit makes lintian print every occurrence of a tag, and lintian gets ten
    // minutes.
    const Run lintian = run(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), m_deb}, 600'000);
    QVERIFY2(lintian.finished, lintian.describe().constData());
    // Every line is logged, so warnings show even when the test passes.
    for (const QString& line : lintian.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        qInfo().noquote() << line;
    // Only lines starting with "E: " count as errors; warnings and other tags pass.
    static const QRegularExpression error(QStringLiteral("^E: "), QRegularExpression::MultilineOption);
    QVERIFY2(!error.match(lintian.out).hasMatch(), qPrintable(lintian.out));
    // A non-zero exit fails even when no E: line was printed.
    QVERIFY2(lintian.exitCode == 0, lintian.describe().constData());
}

void TestPackage::unpackedProgramStartsAndOpensItsGuide_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("Velmora") << "Velmora";
    QTest::newRow("Tarnivel") << "Tarnivel";
}

void TestPackage::unpackedProgramStartsAndOpensItsGuide()
{
    QFETCH(QString, program);
    // The programs run from the unpacked tree, not from the build.
    const QString bin = unpacked(QStringLiteral("opt/velmora/bin"));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Asks the packaged velmora-db to make Base.mdb in the folder, with the arguments demo and
    // --students 20. Only the file's existence is checked.
    const ToolRun demo = runTool(
        QDir(bin).filePath(QStringLiteral("velmora-db")),
        {QStringLiteral("demo"), QStringLiteral("Base.mdb"), QStringLiteral("--students"), QStringLiteral("20")},
        folder.path());
    QVERIFY2(demo.exitCode == 0, qPrintable(demo.out + demo.err));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("Base.mdb"))).isFile());

    // xdg-open's stand-in notes which file the program asked it to open.
    const QString opener = folder.filePath(QStringLiteral("opener"));
    QVERIFY(QDir().mkpath(opener));
    QFile script(QDir(opener).filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes to a .part file and then renames it, so the opened file never appears half
    // written.
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$VELMORA_PROBE_OPENED.part\"\n"
                 "mv \"$VELMORA_PROBE_OPENED.part\" \"$VELMORA_PROBE_OPENED\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    const QString reportFile = folder.filePath(QStringLiteral("report"));
    const QString openedFile = folder.filePath(QStringLiteral("opened"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that a value in the test's own environment cannot reach the program.
    environment.remove(QStringLiteral("VELMORA_DATABASE"));
    // The offscreen platform lets the GUI program run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The probe library named by VELMORA_PACKAGE_PROBE is loaded into the program and writes its
    // report to VELMORA_PROBE_REPORT.
    environment.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("VELMORA_PACKAGE_PROBE"));
    environment.insert(QStringLiteral("VELMORA_PROBE_REPORT"), reportFile);
    environment.insert(QStringLiteral("VELMORA_PROBE_OPENED"), openedFile);
    environment.insert(QStringLiteral("PATH"), opener + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));

    // Started with no arguments and with the folder holding Base.mdb as its working directory; it
    // gets ninety seconds.
    const Run started = run(QDir(bin).filePath(program), {}, 90'000, environment, folder.path());
    // The report is read before the checks so that a failure shows it. A missing report reads as
    // empty.
    const QString report = QString::fromUtf8(readAll(reportFile));
    QVERIFY2(started.finished && started.exitCode == 0, qPrintable(report + started.describe()));

    // The report's lines are name, tab, value, with no groups.
    const QMap<QString, QString> seen = keyValues(report, QLatin1Char('\t'));
    QCOMPARE(seen.value(QStringLiteral("name")), program);
    // The opened path must be the guide in the very bin folder the program was started from.
    QCOMPARE(QString::fromUtf8(readAll(openedFile)), QDir(bin).filePath(kGuideName));
    QVERIFY(QFileInfo(QDir(bin).filePath(kGuideName)).isFile());
}

// The test itself needs no GUI; the GUI programs run only as child processes.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
