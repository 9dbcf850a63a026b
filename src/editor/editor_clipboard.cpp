#include "editor/editor_clipboard.h"

#include "editor/input_strings.h"
#include "markdown/clipboard.h"
#include "markdown/codec.h"
#include "markdown/selection_markdown.h"
#include "markdown/session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quenlith {

namespace {

// The editor's own Markdown format is on the clipboard.
bool ClipboardHasOwnMarkdown() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QString::fromLatin1(kMimeMarkdown));
}

// Runs the host's update bracket around Action, also when it raises.
void InUpdate(const TMDPasteHost& host, const std::function<void()>& action) {
    if (host.BeginUpdate) host.BeginUpdate();
    try {
        action();
    } catch (...) {
        if (host.EndUpdate) host.EndUpdate();
        throw;
    }
    if (host.EndUpdate) host.EndUpdate();
}

bool StartInVerbatimBlock(const TMDSession& session) {
    TMDPosition s, e;
    session.SelectionBounds(s, e);
    const TMDBlock* block = session.Document().TextBlock(s);
    return block && (block->Kind() == bkCode || block->Kind() == bkRaw);
}

}  // namespace

void CopyDocumentMarkdown(const TMDSession& session, const QString& markdown) {
    PutMarkdown(markdown, session.Document().BaseDirectory());
}

void CopySelectionMarkdown(const TMDSession& session) {
    if (!session.HasSelection()) return;
    PutMarkdown(WriteSelectionMarkdown(session), session.Document().BaseDirectory());
}

void CopySelectionText(const TMDSession& session) {
    if (!session.HasSelection()) return;
    PutText(session.SelectedText(), true);
}

void CutSelection(TMDSession& session) {
    if (!session.HasSelection()) return;
    CopySelectionMarkdown(session);
    session.ReplaceSelection(QString());
}

bool CaretInVerbatimBlock(const TMDSession& session) {
    const TMDBlock* block = session.Document().TextBlock(session.Caret());
    return block && (block->Kind() == bkCode || block->Kind() == bkRaw);
}

bool CanPasteMode(const TMDSession& session, TMDPasteMode mode) {
    if (HasText()) return true;
    return (mode == pmAuto || mode == pmMarkdown) && HasImage() && !CaretInVerbatimBlock(session);
}

void PasteWithMode(TMDSession& session, TMDPasteMode mode, const TMDPasteHost& host) {
    session.BreakInputGroup();
    if ((mode == pmAuto || mode == pmMarkdown) && HasImage() && !ClipboardHasOwnMarkdown() &&
        !CaretInVerbatimBlock(session)) {
        QByteArray png;
        if (ReadImagePNG(png)) {
            QString source = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
            if (host.StoreImage) host.StoreImage(png, source);
            if (!source.isEmpty()) session.InsertImage(source, LookupText(SMDClipboardImageAlt), QString());
        }
        return;
    }
    if (!HasText()) return;
    QString text, base;
    bool fromMarkdown = false;
    if (!GetText(text, base, mode != pmPlainText && mode != pmCode, fromMarkdown)) return;
    if (fromMarkdown && mode == pmAuto) mode = pmMarkdown;
    if (!base.isEmpty() && (mode == pmAuto || mode == pmMarkdown) && !CaretInVerbatimBlock(session)) {
        std::unique_ptr<TMDDocument> read = ReadMarkdown(text);
        read->SetBaseDirectory(base);
        const std::unique_ptr<TMDDocument> fragment = RebaseDocument(*read, session.Document().BaseDirectory());
        session.ReplaceSelectionWithFragment(fragment.get(), false);
        return;
    }
    PasteTextAs(session, text, mode, !fromMarkdown, host);
}

void PasteTextAs(TMDSession& session, const QString& text, TMDPasteMode mode, bool detect, const TMDPasteHost& host) {
    session.BreakInputGroup();
    if (text.isEmpty()) return;
    if (mode != pmPlainText && !StartInVerbatimBlock(session)) {
        TMDPasteMode detected = mode;
        bool keepStyles = false;
        const std::unique_ptr<TMDDocument> fragment = BuildPasteFragment(text, mode, detected, detect, keepStyles);
        if (fragment) {
            const TMDStyles before = session.TypingStyles();
            InUpdate(host, [&] {
                session.ReplaceSelectionWithFragment(fragment.get(), detected == pmCode);
                if (!keepStyles) return;
                for (const TMDStyle style : {msBold, msItalic, msCode})
                    if (HasStyle(session.TypingStyles(), style) != HasStyle(before, style)) session.ToggleStyle(style);
            });
            return;
        }
    }
    session.ReplaceSelection(text);
}

}  // namespace quenlith
