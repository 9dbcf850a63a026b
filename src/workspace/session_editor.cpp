#include "workspace/session_editor.h"

#include "markdown/codec.h"
#include "platform/errors.h"
#include "workspace/strings.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quenlith {
namespace {

using Json = nlohmann::ordered_json;

Json PositionJson(const TMDPosition& p) { return Json{{"block", p.Block}, {"cell", p.Cell}, {"offset", p.Offset}}; }

bool ReadPosition(const Json& value, TMDPosition& p) {
    if (!value.is_object()) return false;
    for (const char* key : {"block", "cell", "offset"})
        if (!value.contains(key) || !value[key].is_number_integer()) return false;
    p = TMDPosition(value["block"].get<std::int32_t>(), value["cell"].get<std::int32_t>(),
                    value["offset"].get<std::int32_t>());
    return true;
}

}  // namespace

TSessionEditor::TSessionEditor() {
    FKnownSessionID = FSession.SessionID();
    FKnownContentVersion = FSession.ContentVersion();
    FSession.SetContentProvider([this] { return ExportMarkdown(); });
    FSession.MarkSaved();
    FSession.SetOnChange([this](TMDSession&) { SessionChanged(); });
}

TSessionEditor::~TSessionEditor() {
    FSession.SetOnChange(nullptr);
    FSession.SetContentProvider(nullptr);
}

void TSessionEditor::CheckNoPendingInput() const {
    if (FInputPending) throw EInvalidOperation(LookupText(SWsFinishInputBeforeLoad));
}

std::unique_ptr<TMDDocument> TSessionEditor::ReadChecked(const QString& source) const {
    CheckNoPendingInput();
    ValidateMarkdownText(source);
    auto document = ReadMarkdown(source);
    document->EnsureNotEmpty();
    document->NormalizeLists();
    WriteMarkdown(*document);
    return document;
}

void TSessionEditor::LoadMarkdown(const QString& source) {
    auto document = ReadChecked(source);
    document->SetBaseDirectory(FSession.Document().BaseDirectory());
    BeginUpdate();
    FScrollY = 0;
    FSession.Load(std::move(document));
    EndUpdate();
}

void TSessionEditor::ImportMarkdown(const QString& source) {
    auto document = ReadChecked(source);
    document->SetBaseDirectory(FSession.Document().BaseDirectory());
    BeginUpdate();
    FSession.ReplaceDocument(std::move(document));
    EndUpdate();
}

QString TSessionEditor::ExportMarkdown() {
    const TMDDocument* document = &FSession.Document();
    if (document != FCacheDocument || FSession.SessionID() != FCacheSessionID ||
        FSession.ContentVersion() != FCacheContentVersion) {
        FCacheMarkdown = WriteMarkdown(*document);
        FCachePlainText = document->PlainText();
        FCacheDocument = document;
        FCacheSessionID = FSession.SessionID();
        FCacheContentVersion = FSession.ContentVersion();
    }
    return FCacheMarkdown;
}

QString TSessionEditor::ExportPlainText() {
    ExportMarkdown();
    return FCachePlainText;
}

TMDDocumentSnapshot TSessionEditor::CreateSnapshot() {
    const QString markdown = ExportMarkdown();
    return TMDDocumentSnapshot(FSession.SessionID(), FSession.ContentVersion(), markdown, FCachePlainText,
                               FInputPending);
}

TMDMarkSavedResult TSessionEditor::MarkSaved(const TMDDocumentSnapshot& snapshot) {
    if (snapshot.FSessionID != FSession.SessionID()) return msrDifferentSession;
    if (snapshot.FContentVersion < 0 || snapshot.FContentVersion > FSession.ContentVersion() ||
        snapshot.FContentVersion <= FLastSavedVersion)
        return msrOutdated;
    FLastSavedVersion = snapshot.FContentVersion;
    FSession.MarkSavedContent(snapshot.FMarkdown);
    return msrApplied;
}

void TSessionEditor::SaveToFile(const QString& fileName, const TMarkdownFileWriter& writer) {
    CheckNoPendingInput();
    if (!writer) throw EArgumentError(QStringLiteral("Writer"));
    const QString target = QFileInfo(fileName).absoluteFilePath();
    auto copy = RebaseDocument(FSession.Document(), QFileInfo(target).absolutePath() + QLatin1Char('/'));
    writer(target, *copy);
    const bool changed = WriteMarkdown(*copy) != ExportMarkdown();
    BeginUpdate();
    FSession.AcceptSavedDocument(std::move(copy), changed);
    FLastSavedVersion = FSession.ContentVersion();
    EndUpdate();
}

void TSessionEditor::SetBaseDirectory(const QString& folder) {
    FSession.SetBaseDirectory(folder);
}

QString TSessionEditor::CaptureViewStateText() {
    const Json state{{"version", 1},
                     {"anchor", PositionJson(FSession.Anchor())},
                     {"caret", PositionJson(FSession.Caret())},
                     {"zoom", FZoom},
                     {"scrollY", FScrollY},
                     {"trailing", FCaretTrailing}};
    return QString::fromStdString(state.dump());
}

bool TSessionEditor::RestoreViewStateText(const QString& text) {
    if (FInputPending) return false;
    const Json state = Json::parse(text.toStdString(), nullptr, false);
    if (!state.is_object() || !state.contains("version") || !state["version"].is_number_integer() ||
        state["version"].get<std::int64_t>() != 1)
        return false;
    TMDPosition anchor, caret;
    if (!state.contains("anchor") || !ReadPosition(state["anchor"], anchor)) return false;
    if (!state.contains("caret") || !ReadPosition(state["caret"], caret)) return false;
    if (!state.contains("zoom") || !state["zoom"].is_number_integer()) return false;
    if (!state.contains("scrollY") || !state["scrollY"].is_number()) return false;
    if (!state.contains("trailing") || !state["trailing"].is_boolean()) return false;
    const double scrollY = state["scrollY"].get<double>();
    if (!std::isfinite(scrollY)) return false;
    BeginUpdate();
    SetZoomPercent(state["zoom"].get<std::int32_t>());
    FSession.SetSelection(anchor, caret);
    FScrollY = std::max(0.0, scrollY);
    FCaretTrailing = state["trailing"].get<bool>();
    EndUpdate();
    return true;
}

void TSessionEditor::SetZoomPercent(std::int32_t zoom) { FZoom = std::clamp(zoom, 60, 240); }

void TSessionEditor::BeginUpdate() { ++FUpdateCount; }

void TSessionEditor::EndUpdate() {
    if (FUpdateCount <= 0) throw EInvalidOperation(LookupText(SWsEndUpdateMismatch));
    if (--FUpdateCount == 0) {
        FPendingChange = true;
        DispatchChanges();
    }
}

void TSessionEditor::RequestSave() {
    if (FOnSaveRequested) FOnSaveRequested();
}

void TSessionEditor::SessionChanged() {
    if (FSession.SessionID() != FKnownSessionID) {
        FKnownSessionID = FSession.SessionID();
        FLastSavedVersion = -1;
        FPendingContent = false;
    } else if (FSession.ContentVersion() != FKnownContentVersion) {
        FPendingContent = true;
    }
    FKnownContentVersion = FSession.ContentVersion();
    FPendingChange = true;
    DispatchChanges();
}

void TSessionEditor::DispatchChanges() {
    if (FUpdateCount > 0 || FDispatching) return;
    FDispatching = true;
    try {
        while (FPendingChange && FUpdateCount == 0) {
            const bool content = FPendingContent;
            FPendingChange = FPendingContent = false;
            if (content && FOnContentChanged) FOnContentChanged();
        }
    } catch (...) {
        FDispatching = false;
        throw;
    }
    FDispatching = false;
}

}  // namespace quenlith
