#include "data/TDM.h"

#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TypedStudent.h"
#include "db/Connection.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "db/DbError.h"
#include "db/Field.h"

#include <optional>

TDM* DM = nullptr;

template <class T, class... Args> T* TDM::make(const char* name, Args&&... args)
{
    T* component = new T(std::forward<Args>(args)..., this);
    component->setObjectName(QString::fromLatin1(name));
    return component;
}

DataSet* TDM::makeTable(const char* name, const QString& table)
{
    DataSet* dataSet = make<DataSet>(name, con1);
    dataSet->setTableName(table);
    return dataSet;
}

DataSet* TDM::makeQuery(const char* name)
{
    DataSet* dataSet = make<DataSet>(name, con1);
    dataSet->setUpdateTable(Schema::kMain);
    return dataSet;
}

TDM::TDM(const QString& databaseTarget, QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("DM"));
    con1 = make<Connection>("con1", databaseTarget);
    tblMain = makeTable("tblMain", Schema::kMain);
    tblGruppa = makeTable("tblGruppa", Schema::kGruppa);
    tblRukov = makeTable("tblRukov", Schema::kRukov);
    qryZapros1 = makeQuery("qryZapros1");
    qryZapros2 = makeQuery("qryZapros2");
    qryZapros3 = makeQuery("qryZapros3");
    dsMain = make<DataSource>("dsMain", tblMain);
    dsGruppa = make<DataSource>("dsGruppa", tblGruppa);
    dsRukov = make<DataSource>("dsRukov", tblRukov);
    dsZapros1 = make<DataSource>("dsZapros1", qryZapros1);
    dsZapros2 = make<DataSource>("dsZapros2", qryZapros2);
    dsZapros3 = make<DataSource>("dsZapros3", qryZapros3);
    qryZapros4 = makeQuery("qryZapros4");
    dsZapros4 = make<DataSource>("dsZapros4", qryZapros4);
    qryZapros5 = makeQuery("qryZapros5");
    dsZapros5 = make<DataSource>("dsZapros5", qryZapros5);
    // The searches find students of the main list: what they find is held once, and a birth date
    // typed into any of them is checked alike.
    const QList<DataSet*> students{tblMain, qryZapros1, qryZapros2, qryZapros3, qryZapros4, qryZapros5};
    for (DataSet* dataSet : students) {
        dataSet->shareRowsWith(students);
        dataSet->setBeforePost([this](DataSet& typed) {
            tidyTypedTexts(typed);
            checkTypedStudent(typed, *tblGruppa, *tblRukov, *con1);
        });
    }
    tblGruppa->setBeforePost(tidyTypedTexts);
    tblRukov->setBeforePost(tidyTypedTexts);

    // The connection reports its own failure and loading goes on; the first table then needs
    // the connection and fails with the same error, which ends the start-up. It is not tried
    // again: against a server that does not answer that would be a second wait as long.
    std::optional<DbError> failed;
    try {
        con1->open();
    } catch (const DbError& error) {
        MessageBoxes::showError(error.message());
        failed = error;
    }
    if (failed)
        throw *failed;
    tblMain->open();
    tblGruppa->open();
    tblRukov->open();
}

void TDM::searchStudents(DataSet* slot, const QString& field, const QString& pattern) const
{
    slot->close();
    const QString column = con1->quoteField(field);
    QString condition = con1->dialect().likeCondition(column);
    // A pattern that the empty text matches finds the students whose field holds nothing at all
    // too: an empty name box shows every student.
    if (QString(pattern).remove(QLatin1Char('%')).isEmpty())
        condition = QStringLiteral("(%1 OR %2 IS NULL)").arg(condition, column);
    slot->setSql(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(con1->quoteTable(Schema::kMain), condition));
    // Nothing chosen is an empty pattern, never a null one: it finds the empty values.
    slot->setParameters({con1->dialect().likeArgument(pattern.isNull() ? QStringLiteral("") : pattern)});
    slot->open();
    slot->fields(0)->setVisible(false);
}

TDM::~TDM()
{
    // Closing drops a row that is still being added or edited.
    for (DataSet* dataSet : {qryZapros5, qryZapros4, qryZapros3, qryZapros2, qryZapros1, tblRukov, tblGruppa, tblMain})
        dataSet->close();
    con1->close();
}

void TDM::settlePending()
{
    for (DataSet* dataSet : {tblMain, tblGruppa, tblRukov, qryZapros1, qryZapros2, qryZapros3, qryZapros4, qryZapros5})
        dataSet->settle();
}
