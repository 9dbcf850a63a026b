#include "storage/repository.h"

#include "platform/errors.h"
#include "storage/schema.h"
#include "storage/sqlite.h"
#include "storage/strings.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quenlith {

namespace {

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString FullPath(const QString& fileName) {
    if (fileName.trimmed().isEmpty() || fileName.contains(QChar(0))) throw EArgumentError(LookupText(SLibInvalidPath));
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

// Creates FileName only when it does not exist yet; another process that
// created it first makes this fail with the system's error.
void CreateFileExclusively(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) throw EFileError(SystemErrorText(errno));
    ::close(fd);
}

}  // namespace

TBrindleRepository::TBrindleRepository(const QString& fileName, bool allowCreate)
    : FFileName(FullPath(fileName)), FAllowCreate(allowCreate) {}

std::unique_ptr<TSqliteConnection> TBrindleRepository::OpenConnection(bool create, bool readOnly) const {
    return std::make_unique<TSqliteConnection>(FFileName, create, readOnly);
}

void TBrindleRepository::Initialize() {
    if (FInitialized) return;
    const bool isNew = !QFileInfo::exists(FFileName);
    if (isNew && !FAllowCreate) throw EFileError(LookupText(SLibUnavailable) + FFileName);
    if (isNew) {
        QDir().mkpath(QFileInfo(FFileName).absolutePath());
        CreateFileExclusively(FFileName);
    }

    std::int64_t applicationID = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;
    {
        auto check = OpenConnection(isNew, !isNew);
        applicationID = check->QueryInt("PRAGMA application_id");
        version = check->QueryInt("PRAGMA user_version");
        objects = check->QueryInt("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    }
    if (isNew) {
        if (applicationID != 0 || version != 0 || objects != 0)
            throw EDatabaseError(LookupText(SLibFileChanged));
    } else if (applicationID != CLibraryApplicationID || version < 1 || version > CLibrarySchemaVersion) {
        throw EDatabaseError(LookupText(SLibUnknownSchema));
    }

    auto connection = OpenConnection(false, false);
    if (version < CLibrarySchemaVersion) MigrateSchema(*connection, version);
    connection->Exec("PRAGMA journal_mode=WAL");
    bool fts5 = false;
    try {
        connection->Exec("CREATE VIRTUAL TABLE temp.fts_probe USING fts5(text)");
        connection->Exec("DROP TABLE temp.fts_probe");
        fts5 = true;
    } catch (const EDatabaseError&) {
        fts5 = false;
    }
    connection.reset();
    FFTS5 = fts5;
    FInitialized = true;
}

}  // namespace quenlith
