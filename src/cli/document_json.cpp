#include "cli/document_json.h"

#include <QHash>

namespace quenlith::cli {

const char* BlockKindName(TMDBlockKind kind) {
    switch (kind) {
    case bkParagraph: return "paragraph";
    case bkHeading1: return "heading1";
    case bkHeading2: return "heading2";
    case bkHeading3: return "heading3";
    case bkHeading4: return "heading4";
    case bkHeading5: return "heading5";
    case bkHeading6: return "heading6";
    case bkBullet: return "bullet";
    case bkNumber: return "number";
    case bkCode: return "code";
    case bkRaw: return "raw";
    case bkTable: return "table";
    case bkThematicBreak: return "thematicBreak";
    }
    return "paragraph";
}

Json RunsJson(const TMDRuns& runs) {
    Json out = Json::array();
    for (const TMDRun& run : runs) {
        Json r;
        r["text"] = Utf8(run.Text);
        Json styles = Json::array();
        if (HasStyle(run.Styles, msBold)) styles.push_back("bold");
        if (HasStyle(run.Styles, msItalic)) styles.push_back("italic");
        if (HasStyle(run.Styles, msCode)) styles.push_back("code");
        r["styles"] = styles;
        if (run.IsLink) r["link"] = Json{{"url", Utf8(run.LinkURL())}, {"title", Utf8(run.LinkTitle())}};
        if (run.IsImage)
            r["image"] = Json{{"source", Utf8(run.ImageSource())}, {"alt", Utf8(run.ImageAlt())}, {"title", Utf8(run.ImageTitle())}};
        out.push_back(std::move(r));
    }
    return out;
}

Json DocumentJson(const TMDDocument& document) {
    QHash<std::int64_t, int> indexByID;
    for (int i = 0; i < document.Count(); ++i) indexByID.insert(document.Block(i)->ID(), i);
    Json blocks = Json::array();
    for (int i = 0; i < document.Count(); ++i) {
        const TMDBlock* block = document.Block(i);
        Json b;
        b["kind"] = BlockKindName(block->Kind());
        b["runs"] = RunsJson(block->Runs());
        b["number"] = block->Number();
        b["level"] = block->ListLevel();
        b["owner"] = block->ListOwnerID() != 0 ? indexByID.value(block->ListOwnerID(), -1) : -1;
        b["info"] = Utf8(block->Info());
        b["emptyCodeLine"] = block->EmptyCodeLine();
        if (const TMDTable* table = block->Table()) {
            Json alignments = Json::array();
            for (int c = 0; c < table->Columns(); ++c) {
                switch (table->Alignment(c)) {
                case caDefault: alignments.push_back("default"); break;
                case caLeft: alignments.push_back("left"); break;
                case caCenter: alignments.push_back("center"); break;
                case caRight: alignments.push_back("right"); break;
                }
            }
            Json cells = Json::array();
            for (int c = 0; c < table->CellCount(); ++c) cells.push_back(RunsJson(table->Cell(c)->Runs()));
            b["table"] = Json{{"rows", table->Rows()}, {"columns", table->Columns()}, {"alignments", alignments},
                              {"cells", cells}};
        }
        blocks.push_back(std::move(b));
    }
    return Json{{"blocks", blocks}, {"plainText", Utf8(document.PlainText())}};
}

}  // namespace quenlith::cli
