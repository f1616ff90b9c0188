#pragma once

// Helpers the jobs tests share: python3 as the outside oracle for JSON, hashes and HMACs.

#include "support/Python3.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace bramblet::test {

// Runs a python3 program with the bytes on its standard input and returns its standard output;
// a failing program fails the test with its error output.
inline QByteArray python(const QString &program, const QByteArray &input = {})
{
    const ProgramResult result = runProgram(python3Program(), {QStringLiteral("-c"), program}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out;
}

} // namespace bramblet::test
