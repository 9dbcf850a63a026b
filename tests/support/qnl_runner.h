#pragma once

// Runs the real qnl program, as a script would, and captures what it prints.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct QnlResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline QString QnlProgram() { return QStringLiteral(QUENLITH_BINARY_DIR "/src/cli/qnl"); }

inline QnlResult RunQnl(const QStringList& args, const QByteArray& input = {}, int timeoutMs = 120000) {
    QProcess process;
    process.setProgram(QnlProgram());
    process.setArguments(args);
    process.start();
    process.waitForStarted();
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(timeoutMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}
