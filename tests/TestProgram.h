#pragma once

#include "TestDatabase.h"
#include "TestMain.h"

#include "app/Application.h"
#include "app/FormSet.h"
#include "forms/TfrmMain.h"

#include <QtTest>

#include <memory>

// The whole program: its six objects created on a fixture database.
struct TestProgram {
    TestDatabase db;
    std::unique_ptr<FormSet> forms;

    explicit TestProgram(const QList<TestDatabase::Student>& students = TestDatabase::defaultStudents(),
                         const QStringList& groups = {QStringLiteral("ТМ-21"), QStringLiteral("ЭС-32")},
                         const QStringList& supervisors = {QStringLiteral("Петров Пётр Петрович"),
                                                           QStringLiteral("Сидорова Анна Ивановна")})
        : db(students, groups, supervisors)
        , forms(std::make_unique<FormSet>(db.path()))
    {
        forms->create();
    }

    // Shows the main window maximised, as the program starts, and waits until it is active.
    bool show()
    {
        frmMain->showMaximized();
        return QTest::qWaitForWindowActive(frmMain);
    }
};

// Runs a test class that drives the real windows: the application is named like the first
// program, and unscripted boxes fail the test.
template <class TestClass> int runGuiTest(int argc, char* argv[])
{
    QByteArray name("Velmora");
    char* programArgv[] = {name.data(), nullptr};
    int programArgc = 1;
    Application app(programArgc, programArgv);
    failOnUnscriptedBoxes();
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

// main() of a test that drives the real windows.
#define VELMORA_GUI_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        return runGuiTest<TestClass>(argc, argv);                                                                      \
    }
