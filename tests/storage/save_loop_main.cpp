// A writer that saves one document over and over until it is killed: the
// crash test kills it at a random moment and then checks the library file.
#include "storage/repository.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: storage_save_loop LIBRARY DOCUMENT BYTES\n");
        return 2;
    }
    quenlith::TBrindleRepository repository(args[1], false);
    const std::int64_t document = args[2].toLongLong();
    const qsizetype size = args[3].toLongLong();
    for (std::int64_t round = 0;; ++round) {
        quenlith::TLibrarySaveRequest request;
        request.DocumentID = document;
        request.ExpectedDbRevision = repository.LoadDocument(document).DbRevision;
        const QString text = QString(size, QChar(u'a' + static_cast<char16_t>(round % 26)));
        request.Snapshot = quenlith::TMDDocumentSnapshot(QUuid(), round, text, text, false);
        const quenlith::TLibrarySaveResult result = repository.Save(request);
        if (result.Outcome != quenlith::lsoSaved) {
            std::fprintf(stderr, "save failed: %s\n", result.Error.toUtf8().constData());
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(result.DbRevision));
        std::fflush(stdout);
    }
}
