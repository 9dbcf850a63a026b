#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>

namespace quenlith {

// What the editor hands to the storage layers when it saves: the text of one
// editing session at one content version.
struct TMDDocumentSnapshot {
    QUuid FSessionID;
    std::int64_t FContentVersion = 0;
    QString FMarkdown;
    QString FPlainText;
    bool FInputPending = false;

    TMDDocumentSnapshot() = default;
    TMDDocumentSnapshot(const QUuid& session, std::int64_t version, QString markdown, QString plainText,
                        bool inputPending)
        : FSessionID(session), FContentVersion(version), FMarkdown(std::move(markdown)),
          FPlainText(std::move(plainText)), FInputPending(inputPending) {}
};

// The editor's answer when told that a snapshot was saved.
enum class TMDMarkSavedResult { msrApplied, msrDifferentSession, msrOutdated };
using enum TMDMarkSavedResult;

}  // namespace quenlith
