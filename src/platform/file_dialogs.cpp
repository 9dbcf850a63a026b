#include "platform/file_dialogs.h"

#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {

QString QtFileFilter(const QString& pipeFilter) {
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        const QString joined = patterns.join(QLatin1Char(' '));
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && description.endsWith(QLatin1Char(')'))) description = description.left(open).trimmed();
        filters.append(description + QStringLiteral(" (") + joined + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

TSaveTargetProblem CheckSaveTarget(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!QFileInfo(info.absolutePath()).isDir()) return stpMissingFolder;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return stpNone;
    if (S_ISDIR(st.st_mode)) return stpNotAFile;
    if ((st.st_mode & 0222) == 0 || ::access(path.constData(), W_OK) != 0) return stpReadOnly;
    return stpNone;
}

}  // namespace quenlith
