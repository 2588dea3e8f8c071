#pragma once

#include <QObject>

class Connection;
class DataSet;
class DataSource;

// The data module: the one connection, the three tables, the five query slots of
// the searches and a data source for each data set. Creating it opens the
// connection and the tables; the query slots stay closed.
class TDM : public QObject {
    Q_OBJECT

public:
    // databaseTarget is the database to open: the file Base.mdb of the current directory by default.
    explicit TDM(const QString& databaseTarget = QStringLiteral("Base.mdb"), QObject* parent = nullptr);
    ~TDM() override;

    // A search into one of the query slots: closes the slot, gives it the query over
    // every column of Main for the rows whose field matches the pattern under LIKE
    // (letter case ignored; the pattern is bound, never part of the SQL text), opens it
    // and hides the key column. A field that holds nothing at all counts as an empty text.
    void searchStudents(DataSet* slot, const QString& field, const QString& pattern) const;

    // Settles the pending row of every data set by the settle rule, as leaving it would. A row
    // the database refuses stays pending, and the refusal is thrown (the rows after it wait).
    void settlePending();

    Connection* con1;
    DataSet* tblMain;
    DataSet* tblGruppa;
    DataSet* tblRukov;
    DataSet* qryZapros1;
    DataSet* qryZapros2;
    DataSet* qryZapros3;
    DataSource* dsMain;
    DataSource* dsGruppa;
    DataSource* dsRukov;
    DataSource* dsZapros1;
    DataSource* dsZapros2;
    DataSource* dsZapros3;
    DataSet* qryZapros4;
    DataSource* dsZapros4;
    DataSet* qryZapros5;
    DataSource* dsZapros5;

private:
    template <class T, class... Args> T* make(const char* name, Args&&... args);
    DataSet* makeTable(const char* name, const QString& table);
    DataSet* makeQuery(const char* name);
};

extern TDM* DM;
