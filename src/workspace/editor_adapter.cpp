#include "workspace/editor_adapter.h"

#include "editor/editor_dialogs.h"
#include "editor/markdown_editor.h"
#include "editor/view_state.h"
#include "markdown/session.h"

namespace quenlith {

TMarkdownEditorAdapter::TMarkdownEditorAdapter(TMarkdownEditor& editor) : FEditor(&editor) {
    FEditor->SetOnContentChanged([this](TMarkdownEditor&) {
        if (FOnContentChanged) FOnContentChanged();
    });
    FEditor->SetOnSaveRequested([this](TMarkdownEditor&) {
        if (FOnSaveRequested) FOnSaveRequested();
    });
}

TMarkdownEditorAdapter::~TMarkdownEditorAdapter() {
    if (!FEditor) return;
    FEditor->SetOnContentChanged(nullptr);
    FEditor->SetOnSaveRequested(nullptr);
}

void TMarkdownEditorAdapter::LoadMarkdown(const QString& source) { FEditor->LoadMarkdown(source); }
void TMarkdownEditorAdapter::ImportMarkdown(const QString& source) { FEditor->ImportMarkdown(source); }
QString TMarkdownEditorAdapter::ExportMarkdown() { return FEditor->ExportMarkdown(); }
QString TMarkdownEditorAdapter::ExportPlainText() { return FEditor->ExportPlainText(); }
TMDDocumentSnapshot TMarkdownEditorAdapter::CreateSnapshot() { return FEditor->CreateSnapshot(); }

TMDMarkSavedResult TMarkdownEditorAdapter::MarkSaved(const TMDDocumentSnapshot& snapshot) {
    return FEditor->MarkSaved(snapshot);
}

void TMarkdownEditorAdapter::SaveToFile(const QString& fileName, const TMarkdownFileWriter& writer) {
    // The writer may rewrite the editor's rebased copy before writing it: the
    // editor then shows the references that were written.
    FEditor->SaveToFile(fileName, writer);
}

void TMarkdownEditorAdapter::SetBaseDirectory(const QString& folder) { FEditor->SetBaseDirectory(folder); }

QString TMarkdownEditorAdapter::CaptureViewStateText() { return FEditor->CaptureViewState().ToJSON(); }

bool TMarkdownEditorAdapter::RestoreViewStateText(const QString& text) {
    TMDViewState state;
    return TMDViewState::TryFromJSON(text, state) && FEditor->RestoreViewState(state);
}

void TMarkdownEditorAdapter::BeginUpdate() { FEditor->BeginUpdate(); }
void TMarkdownEditorAdapter::EndUpdate() { FEditor->EndUpdate(); }
bool TMarkdownEditorAdapter::Modified() const { return FEditor->Modified(); }
bool TMarkdownEditorAdapter::InputPending() const { return FEditor->InputPending(); }
QUuid TMarkdownEditorAdapter::SessionID() const { return FEditor->SessionID(); }
std::int64_t TMarkdownEditorAdapter::ContentVersion() const { return FEditor->ContentVersion(); }
TMDSession& TMarkdownEditorAdapter::Session() { return FEditor->Session(); }

bool TMarkdownEditorAdapter::CommandsEnabled() const { return FEditor && FEditor->isEnabled(); }

void TMarkdownEditorAdapter::EditLink() {
    if (FEditor->OnEditLink()) FEditor->OnEditLink()(*FEditor);
    else EditLinkDialog(FEditor, FEditor->Session());
}

void TMarkdownEditorAdapter::EditImage() { EditImageDialog(FEditor, FEditor->Session()); }

void TMarkdownEditorAdapter::InsertHorizontalRule() { FEditor->InsertHorizontalRule(); }

QWidget* TMarkdownEditorAdapter::CommandWidget() { return FEditor; }

}  // namespace quenlith
