#pragma once

// A fresh library file in a temporary folder, and direct SQL access to it for
// checks the repository's own interface cannot make.

#include "storage/repository.h"

#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace quenlith::testing {

// Runs SQL on a file outside the repository (its own plain connection).
void ExecSql(const QString& fileName, const QString& sql);
// The first column of the first row, or an invalid variant when there is none.
QVariant QuerySql(const QString& fileName, const QString& sql);
QByteArray ReadFileBytes(const QString& fileName);
void WriteFileBytes(const QString& fileName, const QByteArray& bytes);

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;

    QString Path(const QString& name) const { return FDir.filePath(name); }
    // A document with a fixed text in FolderID.
    std::int64_t AddDocument(std::int64_t folderID, const QString& title, TDocumentRole role = drPrompt,
                             const QString& markdown = QStringLiteral("Text\n"));
    TLibrarySaveResult SaveText(std::int64_t documentID, std::int64_t expected, const QString& markdown,
                                bool failBeforeCommit = false, bool inputPending = false);
    QVariant Query(const QString& sql) const { return QuerySql(FFile, sql); }

    QTemporaryDir FDir;
    QString FFile;
    std::shared_ptr<TBrindleRepository> FRepo;
};

// Expects Statement to throw ErrorType whose message equals Message.
#define EXPECT_QUENLITH_ERROR(Statement, ErrorType, Message)                                       \
    do {                                                                                            \
        try {                                                                                       \
            Statement;                                                                              \
            ADD_FAILURE() << "no error raised, expected: " << (Message);                            \
        } catch (const ErrorType& error) {                                                          \
            EXPECT_EQ(error.message().toStdString(), std::string(Message));                         \
        } catch (const std::exception& error) {                                                     \
            ADD_FAILURE() << "wrong error type: " << error.what();                                  \
        }                                                                                           \
    } while (false)

}  // namespace quenlith::testing
