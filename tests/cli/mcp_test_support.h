#pragma once

// A small library for the protocol server's tests: a "Work" folder with a
// rule linked to it and a prompt inside it whose assembled text has two
// placeholders, a second prompt at the root and a context document.

#include "storage/repository.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace quenlith::testing {

using JsonValue = nlohmann::json;

struct TMcpLibraryFixture {
    QTemporaryDir Dir;
    QString File;
    std::unique_ptr<TBrindleRepository> Repo;
    std::int64_t Work = 0, Nested = 0;             // folders: Work, Work/Nested
    std::int64_t Rule = 0, Review = 0, Summary = 0, Context = 0;

    TMcpLibraryFixture() : File(Dir.filePath(QStringLiteral("lib.qnldb"))) {
        Repo = std::make_unique<TBrindleRepository>(File, true);
        Repo->Initialize();
        Work = Repo->CreateFolder(0, QStringLiteral("Work"));
        Nested = Repo->CreateFolder(Work, QStringLiteral("Nested"));
        Rule = Add(Work, QStringLiteral("Answer rule"), drRule, QStringLiteral("Answer in {{language}}\n"),
                   QStringLiteral("Answer in {{language}}"));
        Review = Add(Work, QStringLiteral("Code Review!"), drPrompt,
                     QStringLiteral("Review {{file_name}} in {{language}}\n"),
                     QStringLiteral("Review {{file_name}} in {{language}}\nmore"));
        Summary = Add(0, QStringLiteral("Summary"), drPrompt, QStringLiteral("Summarise the text\n"),
                      QStringLiteral("Summarise the text"));
        Context = Add(Nested, QStringLiteral("Project notes"), drContext, QStringLiteral("Notes\n"),
                      QStringLiteral("Notes"));
        TBlockBinding link;
        link.BlockID = Rule;
        Repo->SetBindings(nkFolder, Work, {link});
        TLibraryNode node = Repo->GetNode(nkDocument, Summary);
        node.Comment = QStringLiteral("Summarises a text");
        node.Tags = QStringLiteral("writing, daily");
        Repo->SetMetadata(node);
    }

    std::int64_t Add(std::int64_t folder, const QString& title, TDocumentRole role, const QString& markdown,
                     const QString& plainText) {
        return Repo->CreateDocument(folder, title, markdown, plainText, role);
    }
};

}  // namespace quenlith::testing
