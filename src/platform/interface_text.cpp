#include "platform/interface_text.h"

#include <QReadWriteLock>

namespace quenlith {
namespace {

QReadWriteLock& translationLock() {
    static QReadWriteLock lock;
    return lock;
}

QHash<QString, QString>& translationTable() {
    static QHash<QString, QString> table;
    return table;
}

}  // namespace

QString LookupText(const TextConstant& text) {
    {
        QReadLocker locker(&translationLock());
        const auto& table = translationTable();
        if (!table.isEmpty()) {
            auto it = table.constFind(QLatin1String(text.name));
            if (it != table.constEnd() && !it.value().isEmpty()) return it.value();
        }
    }
    return QString::fromUtf8(text.english);
}

void SetInterfaceTranslations(QHash<QString, QString> translations) {
    QWriteLocker locker(&translationLock());
    translationTable() = std::move(translations);
}

}  // namespace quenlith
