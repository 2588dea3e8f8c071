// Builds the user guide: the real windows are photographed on a demo database, the
// pictures are put into the guide's HTML and the result is printed to a PDF.

#include "DemoData.h"

#include "app/Application.h"
#include "app/FormSet.h"
#include "common/MessageBoxes.h"
#include "common/OperatorError.h"
#include "common/TahomaFont.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "data/TypedBirthDate.h"
#include "db/DataSet.h"
#include "db/Field.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"
#include "forms/TfrmSprav.h"
#include "forms/TfrmZagruzka.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

constexpr int kDemoStudents = 300;
constexpr int kReportAge = 18;
constexpr int kResolution = 300;
constexpr qreal kMarginMm = 15;
constexpr qreal kFooterMm = 10;
constexpr qreal kBodyPointSize = 10.5;
// Layout lengths of QTextDocument (image sizes, CSS pixels) are counted at this resolution.
constexpr qreal kLayoutDpi = 96;

using Shots = QMap<QString, QImage>;

struct Failure {
    QString message;
};

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Lets the windows lay themselves out and paint before they are photographed.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(150, &loop, &QEventLoop::quit);
    loop.exec();
}

// grab() gives only the inside of a window; a drawn title bar lets the reader recognise it.
QImage framed(QWidget* window)
{
    const QPixmap inside = window->grab();
    const int border = 2;
    const int titleHeight = 32;
    QImage image(inside.width() + 2 * border, inside.height() + titleHeight + border, QImage::Format_RGB32);
    image.fill(QColor(0x2f, 0x4a, 0x6d));

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = tahoma(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect titleRect(12, 0, image.width() - 60, titleHeight);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, window->windowTitle());
    const QPointF cross(image.width() - 24, titleHeight / 2.0);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(cross + QPointF(-6, -6), cross + QPointF(6, 6));
    painter.drawLine(cross + QPointF(6, -6), cross + QPointF(-6, 6));
    painter.drawPixmap(border, titleHeight, inside);
    return image;
}

QImage photographDialog(QDialog* dialog)
{
    dialog->show();
    settle();
    const QImage image = framed(dialog);
    dialog->hide();
    return image;
}

QString createDemoDatabase(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("Base.mdb"));
    const QString connectionName = QStringLiteral("velmora-guide-demo");
    {
        QSqlDatabase db = Schema::createDatabase(path, connectionName);
        fillDemoData(db, kDemoStudents);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return path;
}

// Each navigator button on its own, enabled, for the table that explains them.
void photographNavigatorButtons(Shots& shots)
{
    static const char* const names[DbNavigator::ButtonCount] = {"first",  "prior", "next", "last",   "insert",
                                                                "delete", "edit",  "post", "cancel", "refresh"};
    DbNavigator navigator;
    navigator.resize(DbNavigator::ButtonCount * 36, 30);
    navigator.show();
    settle();
    for (int which = 0; which < DbNavigator::ButtonCount; ++which) {
        QToolButton* button = navigator.button(DbNavigator::Button(which));
        button->setEnabled(true);
        shots.insert(QStringLiteral("nav-") + QLatin1String(names[which]), button->grab().toImage());
    }
    navigator.hide();
}

// The preview of "ЗАГРУЗКА СПИСКА" on a short list beside the database: new students, one the
// list has already, one with a date that is no date and one of a group the reference list lacks.
QImage photographIntake(const QString& databasePath)
{
    const QString group = DM->tblGruppa->fieldByName(Schema::kGroup)->asString();
    const QString supervisor = DM->tblRukov->fieldByName(Schema::kSupervisor)->asString();
    DM->tblMain->first();
    const QString present = DM->tblMain->fieldByName(Schema::kFio)->asString();
    const QString presentBorn = DM->tblMain->fieldByName(Schema::kBirthDate)->asString();
    const QStringList rows{
        QStringLiteral("Список поступивших на первый курс;;;"),
        QStringLiteral("ФИО;Дата рождения;Группа;Руководитель"),
        QStringLiteral("Сидоров Артём Павлович;01.09.2008;%1;%2").arg(group, supervisor),
        QStringLiteral("Кузнецова Мария Олеговна;2008-04-17;%1;%2").arg(group, supervisor),
        QStringLiteral("%1;%2;%3;%4").arg(present, presentBorn, group, supervisor),
        QStringLiteral("Орлов Глеб Иванович;31.02.2008;%1;%2").arg(group, supervisor),
        QStringLiteral("Белова Вера Андреевна;12.12.2008;ЛК-11;%1").arg(supervisor),
        QStringLiteral("Яковлев Денис Романович;5.6.2008;%1;%2").arg(group, supervisor),
    };
    const QString list = QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("Поступившие.csv"));
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly) || file.write(rows.join(QLatin1Char('\n')).toUtf8()) < 0)
        throw Failure{QStringLiteral("Не удалось записать пример списка «%1».").arg(native(list))};
    file.close();

    TfrmZagruzka window(frmMain);
    window.resize(1180, 620);
    window.edt1->setText(native(list));
    if (!window.openFile(list))
        throw Failure{QStringLiteral("Пример списка «%1» не прочитан.").arg(native(list))};
    window.show();
    settle();
    const QImage image = framed(&window);
    window.hide();
    return image;
}

Shots takeScreenshots(const QString& databasePath)
{
    FormSet forms(databasePath);
    forms.create();
    Shots shots;

    // The whole working area, as on a screen large enough for the maximised window.
    const QSize area = frmMain->client->widget()->size();
    frmMain->resize(area.width(), area.height() + frmMain->menuBar()->sizeHint().height());
    frmMain->show();
    settle();
    shots.insert(QStringLiteral("main"), framed(frmMain));

    // The student list in alphabetical order, as a click on the title of ФИО leaves it.
    DataSet* list = DM->tblMain;
    list->sortBy(list->fieldByName(Schema::kFio)->index(), Qt::AscendingOrder);
    settle();
    shots.insert(QStringLiteral("main-sorted"), frmMain->dbgrd1->grab().toImage());
    list->clearSort();
    settle();

    frmMain->edt1->setText(QStringLiteral("Ив"));
    frmMain->btn1Click();
    settle();
    shots.insert(QStringLiteral("main-search"), framed(frmMain));

    // The new-record dialog as the menu command opens it, with a student typed in.
    DataSet* students = DM->tblMain;
    students->first();
    students->insert();
    students->fieldByName(Schema::kFio)->setText(QStringLiteral("Сидоров Артём Павлович"));
    students->fieldByName(Schema::kGroup)->setText(DM->tblGruppa->fieldByName(Schema::kGroup)->asString());
    students->fieldByName(Schema::kSupervisor)->setText(DM->tblRukov->fieldByName(Schema::kSupervisor)->asString());
    frmInsert->edt1->setText(QStringLiteral("01.09.2006"));
    shots.insert(QStringLiteral("insert"), photographDialog(frmInsert));
    students->cancel();

    // The question a birth date that is no date is asked with, titled as the program titles it.
    const QString tool = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    const std::unique_ptr<QMessageBox> question =
        MessageBoxes::questionBox(notADateQuestion(QStringLiteral("31.02.2006")));
    QCoreApplication::setApplicationName(tool);
    shots.insert(QStringLiteral("question"), photographDialog(question.get()));

    students->first();
    students->edit();
    shots.insert(QStringLiteral("edit"), photographDialog(frmEdit));
    students->cancel();

    shots.insert(QStringLiteral("sprav"), photographDialog(frmSprav));

    // A year from the middle of the demo students' ages, so the list is never empty.
    frmOtchet->edt1->setText(QString::number(QDate::currentDate().year() - kReportAge));
    frmOtchet->btn1Click();
    shots.insert(QStringLiteral("otchet"), photographDialog(frmOtchet));

    shots.insert(QStringLiteral("intake"), photographIntake(databasePath));

    frmMain->hide();
    photographNavigatorButtons(shots);
    return shots;
}

QString readGuideSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{
            QStringLiteral("Не удалось прочитать текст руководства «%1»: %2.").arg(native(path), file.errorString())};
    return QString::fromUtf8(file.readAll());
}

// A placeholder without a picture would come out as an empty frame in the PDF.
void checkPlaceholders(const QString& html, const Shots& shots)
{
    static const QRegularExpression placeholder(QStringLiteral("src\\s*=\\s*\"shot:([^\"]*)\""));
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(html)) {
        if (!shots.contains(match.captured(1)))
            throw Failure{QStringLiteral("В тексте руководства есть снимок «shot:%1», а такого снимка нет. "
                                         "Есть снимки: %2.")
                              .arg(match.captured(1), shots.keys().join(QStringLiteral(", ")))};
    }
}

QFont bodyFont()
{
    const QStringList families = QFontDatabase::families();
    const QString family =
        families.contains(QStringLiteral("DejaVu Sans")) ? QStringLiteral("DejaVu Sans") : QStringLiteral("Tahoma");
    QFont font(family);
    font.setPointSizeF(kBodyPointSize);
    return font;
}

qreal mmToPixels(qreal mm)
{
    return mm / 25.4 * kResolution;
}

void writePdf(const QString& html, const Shots& shots, const QString& outputPath)
{
    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly))
        throw Failure{
            QStringLiteral("Не удалось создать файл «%1»: %2.").arg(native(outputPath), output.errorString())};

    QPdfWriter writer(&output);
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Руководство пользователя"));
    writer.setCreator(QStringLiteral("velmora-guide"));

    const QFont font = bodyFont();
    const QSizeF body(writer.width(), writer.height() - mmToPixels(kFooterMm));
    const qreal bodyWidthInLayoutPixels = body.width() * kLayoutDpi / kResolution;

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setPageSize(body);
    for (auto shot = shots.begin(); shot != shots.end(); ++shot) {
        QImage image = *shot;
        // A wider picture keeps all its pixels and is drawn at the width of the page.
        image.setDevicePixelRatio(std::max<qreal>(1.0, image.width() / bodyWidthInLayoutPixels));
        document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("shot:") + shot.key()), image);
    }
    document.setHtml(html);

    QPainter painter;
    if (!painter.begin(&writer))
        throw Failure{QStringLiteral("Не удалось начать запись PDF в файл «%1».").arg(native(outputPath))};
    QFont footerFont = font;
    footerFont.setPointSizeF(kBodyPointSize - 1);
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        // One device pixel less, or the top edge of the next page's first picture shows.
        const QRectF visible(0, page * body.height(), body.width(), body.height() - 1);
        painter.save();
        painter.translate(0, -visible.top());
        document.drawContents(&painter, visible);
        painter.restore();
        if (page > 0) { // the title page goes without a number
            painter.setFont(footerFont);
            painter.setPen(Qt::darkGray);
            painter.drawText(QRectF(0, body.height(), body.width(), writer.height() - body.height()),
                             Qt::AlignHCenter | Qt::AlignBottom, QString::number(page + 1));
        }
    }
    if (!painter.end())
        throw Failure{QStringLiteral("Не удалось записать PDF в файл «%1».").arg(native(outputPath))};
    if (!output.commit())
        throw Failure{
            QStringLiteral("Не удалось сохранить файл «%1»: %2.").arg(native(outputPath), output.errorString())};
    print(stdout, QStringLiteral("Руководство пользователя: %1 стр., файл «%2».").arg(pages).arg(native(outputPath)));
}

int run(const QStringList& arguments)
{
    if (arguments.size() != 2) {
        print(stderr, QStringLiteral("Использование: velmora-guide ИСХОДНЫЙ.html РЕЗУЛЬТАТ.pdf\n"
                                     "Делает снимки окон программы на демонстрационной базе и собирает "
                                     "руководство пользователя в PDF."));
        return 2;
    }
    const QString html = readGuideSource(arguments[0]);

    QTemporaryDir folder;
    if (!folder.isValid())
        throw Failure{QStringLiteral("Не удалось создать временную папку: %1.").arg(folder.errorString())};
    // Any message box would wait for a click that never comes; its text is reported instead.
    MessageBoxes::Recorder boxes;
    const Shots shots = takeScreenshots(createDemoDatabase(folder));
    if (!boxes.shown.isEmpty())
        throw Failure{QStringLiteral("Во время съёмки окон программа показала сообщение: %1")
                          .arg(boxes.texts().join(QStringLiteral("\n")))};

    checkPlaceholders(html, shots);
    writePdf(html, shots, arguments[1]);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    try {
        return run(app.arguments().mid(1));
    } catch (const Failure& failure) {
        print(stderr, QStringLiteral("velmora-guide: %1").arg(failure.message));
    } catch (const OperatorError& error) {
        print(stderr, QStringLiteral("velmora-guide: %1").arg(error.message()));
    }
    return 1;
}
