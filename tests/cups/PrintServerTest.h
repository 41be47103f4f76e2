#pragma once
// Tests against the private print server. The server (cupsd with its cups-pdf backend in a
// mount namespace of its own) runs only as root: for anyone else each case says so and is
// skipped, unless GT_REQUIRE_ROOT_TESTS is set (CI runs as root and sets it), where such a
// skip is a failure.

#include "TestSupport.h"

#include <QApplication>
#include <QtTest>

#include <unistd.h>

#define GT_ROOT_SKIP_REASON "needs root: the private print server runs only as root"

// The first step of each case's init().
#define REQUIRE_PRINT_SERVER()                                                                                         \
    do {                                                                                                               \
        if (!TestPrintServer()) {                                                                                      \
            if (qEnvironmentVariableIsSet("GT_REQUIRE_ROOT_TESTS"))                                                    \
                QFAIL(GT_ROOT_SKIP_REASON ", and GT_REQUIRE_ROOT_TESTS "                                               \
                                          "makes the skip a failure");                                                 \
            QSKIP(GT_ROOT_SKIP_REASON);                                                                                \
        }                                                                                                              \
    } while (false)

// RunWithPrintServer as root; otherwise the cases run without a server and skip.
inline int RunPrintServerTests(int argc, char** argv, QObject* test, const QString& queue)
{
    if (::geteuid() == 0)
        return RunWithPrintServer(argc, argv, test, queue);
    QApplication app(argc, argv);
    return QTest::qExec(test, argc, argv);
}
