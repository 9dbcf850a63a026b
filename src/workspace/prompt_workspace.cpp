#include "workspace/prompt_workspace.h"

#include "diagrams/diagram_viewer.h"
#include "diagrams/visual_painter.h"
#include "diagrams/visual_service.h"
#include "editor/editor_commands.h"
#include "editor/editor_theme.h"
#include "editor/markdown_editor.h"
#include "editor/renderer.h"
#include "editor/spelling.h"
#include "exchange/exchange.h"
#include "exchange/export.h"
#include "workspace/save_dialogs.h"
#include "markdown/find.h"
#include "markdown/session.h"
#include "platform/errors.h"
#include "shell/app_settings.h"
#include "workspace/editor_adapter.h"
#include "workspace/strings.h"
#include "workspace/tab_bar.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QVBoxLayout>

namespace quenlith {

// One tab's page: the widget in the page control and the editor on it.
struct TPromptWorkspace::TPage {
    QPointer<QWidget> Widget;
    TMarkdownEditor* Editor = nullptr;
    std::unique_ptr<TMarkdownEditorAdapter> Adapter;
    // The "Table" submenu of the editor's context menu; owned by that menu.
    QPointer<TEditorCommands> Commands;
    QString IconKey;
    std::int64_t IconFor = -1;  // the document the icon key was read for
};

TPromptWorkspace::TPromptWorkspace(TWorkspacePages* pages, std::shared_ptr<ILibraryRepository> repository,
                                   std::shared_ptr<IAppRepository> app, TBrindleAppSettings* settings, QObject* parent)
    : QObject(parent), FPages(pages), FBar(pages->Bar()), FSettings(settings) {
    RegisterMermaidProvider();
    FDark = FSettings && FSettings->DarkTheme;
    LoadThemeIcons(FEditorImages, FDark);
    if (FSettings) SetAutosave(FSettings->Autosave, static_cast<std::uint32_t>(std::max(0, FSettings->AutosaveDelay)));
    if (repository || app) BindLibrary(std::move(repository), std::move(app));

    FTabMenu = new QMenu(pages);
    FTabMenu->setObjectName(QStringLiteral("TabMenu"));
    const TTabMenuCommand commands[] = {tmPin, tmClose, tmCloseOthers, tmCloseRight, tmCloseAll};
    for (int i = 0; i < 5; ++i) {
        QAction* action = FTabMenu->addAction(QString());
        action->setData(static_cast<int>(commands[i]));
        connect(action, &QAction::triggered, this, [this, command = commands[i]] {
            RecordMenuCommand(FMenuTab, command);
        });
        if (i == 0) FTabMenu->addSeparator();
    }

    FBar->SetDark(FDark);
    FBar->SetInfoProvider([this](int index) {
        TTabHeaderInfo info;
        TWorkspaceTab* tab = TabAtIndex(index);
        if (!tab) return info;
        info.Caption = ShortenTitle(tab->Title, 32) + TabStateMark(*tab);
        info.Hint = TabHint(*tab);
        info.Icon = PageIcon(*tab);
        info.TextColor = CaptionColor(tab);
        info.Italic = tab->IsLibrary() && !tab->Pinned;
        info.Closing = tab->Closing;
        info.Pinned = tab->Pinned;
        info.PinAnimating = tab->PinAnimating;
        info.PinFrame = tab->PinFrame;
        return info;
    });
    FBar->SetImageProvider([this](int image, const QSize& size) { return FEditorImages.Render(image, size); });
    FBar->AllowPageChange = [this](int index) { return !FBar->ButtonPressed() && AllowPageChange(TabAtIndex(index)); };
    connect(FBar, &TWorkspaceTabBar::CloseClicked, this, [this](int index) { RecordHeaderClose(TabAtIndex(index)); });
    connect(FBar, &TWorkspaceTabBar::PinClicked, this, [this](int index) { RecordHeaderPin(TabAtIndex(index)); });
    connect(FBar, &TWorkspaceTabBar::MenuRequested, this,
            [this](int index, const QPoint& pos) { ShowTabMenu(TabAtIndex(index), pos); });
    connect(FPages, &QTabWidget::currentChanged, this, [this](int) {
        if (FSuspendPageChange) return;
        try {
            PageChanged();
        } catch (...) {
        }
    });

    SaveErrorQuestion = [](QWidget* owner, const QString& title, const QString& error) {
        return TSaveErrorForm::Execute(owner, title, error);
    };
    ExportFileChooser = [](QWidget* owner) {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(LookupText(SMarkdownSaveFilter));
        dialog.setDefaultSuffix(QStringLiteral("md"));
        dialog.selectFile(LookupText(SUnsavedFileName));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                         : QString();
    };

    FPinTimer.setInterval(PinIntervalMs);
    connect(&FPinTimer, &QTimer::timeout, this, [this] {
        if (!PinTick()) FPinTimer.stop();
    });
    FTimer.setInterval(PumpIntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TPromptWorkspace::PumpTick);
    FTimer.start();
}

TPromptWorkspace::~TPromptWorkspace() {
    FTimer.stop();
    FPinTimer.stop();
    FreeAllTabs();
    if (FBar) {
        FBar->SetInfoProvider(nullptr);
        FBar->SetImageProvider(nullptr);
        FBar->AllowPageChange = nullptr;
        disconnect(FBar, nullptr, this, nullptr);
    }
    if (FPages) disconnect(FPages, nullptr, this, nullptr);
    delete FTabMenu.data();
}

void TPromptWorkspace::PumpTick() {
    try {
        Pump();
        for (TWorkspaceTab* tab : Tabs()) UpdateEditable(*tab);
    } catch (const EQuenlithError& error) {
        if (OnError) OnError(error.message());
    } catch (const std::exception& error) {
        if (OnError) OnError(QString::fromUtf8(error.what()));
    }
}

// ---- pages -------------------------------------------------------------------------------

TPromptWorkspace::TPage* TPromptWorkspace::PageOf(const TWorkspaceTab* tab) const {
    const auto it = FPageOf.find(tab);
    return it == FPageOf.end() ? nullptr : it->second.get();
}

TMarkdownEditor* TPromptWorkspace::EditorOf(const TWorkspaceTab* tab) const {
    const TPage* page = PageOf(tab);
    return page ? page->Editor : nullptr;
}

TWorkspaceTab* TPromptWorkspace::TabOfPage(const QWidget* widget) const {
    if (!widget) return nullptr;
    for (const auto& [tab, page] : FPageOf)
        if (page->Widget == widget) return const_cast<TWorkspaceTab*>(tab);
    return nullptr;
}

TWorkspaceTab* TPromptWorkspace::TabAtIndex(int index) const {
    return index < 0 ? nullptr : TabOfPage(FPages->widget(index));
}

IDocumentEditor* TPromptWorkspace::CreateEditor(TWorkspaceTab& tab) {
    auto page = std::make_unique<TPage>();
    page->Widget = new QWidget();
    page->Widget->setObjectName(QStringLiteral("WorkspacePage"));
    auto* layout = new QVBoxLayout(page->Widget);
    layout->setContentsMargins(0, 0, 0, 0);
    page->Editor = new TMarkdownEditor(page->Widget);
    page->Editor->setObjectName(QStringLiteral("MarkdownEditor"));
    layout->addWidget(page->Editor);
    page->Adapter = std::make_unique<TMarkdownEditorAdapter>(*page->Editor);
    ConfigureEditor(tab, *page->Editor);
    TWorkspaceTab* target = &tab;
    page->Commands = new TEditorCommands(
        page->Editor->CommandTarget(), page->Editor->ContextMenu(),
        [this](const QString& key) { return FEditorImages.Icon(IndexOfEditorIcon(key)); },
        [this, target] { return ContainsTab(target) && CanEdit(target); });
    tab.LastZoom = page->Editor->ZoomPercent();
    tab.Page = page->Widget;
    IDocumentEditor* adapter = page->Adapter.get();
    QWidget* widget = page->Widget;
    FPageOf[&tab] = std::move(page);
    FSuspendPageChange = true;
    FPages->addTab(widget, QString());
    FSuspendPageChange = false;
    return adapter;
}

void TPromptWorkspace::ConfigureEditor(TWorkspaceTab& tab, TMarkdownEditor& editor) {
    TWorkspaceTab* target = &tab;
    editor.SetCodeCopyIcons(FEditorImages.Icon(IndexOfGeneralIcon(QStringLiteral("copy"))),
                            FEditorImages.Icon(IndexOfEditorIcon(QStringLiteral("code-copied"))));
    editor.SetOnResolveImage([this](TMDImageCache&, const QString& source, const QString&, QByteArray& bytes,
                                    bool& handled) {
        if (!HasLibrary() || !IsLibraryReference(source)) return;
        std::shared_ptr<ILibraryRepository> repository = LibraryRepository();
        if (!repository) return;
        bytes = repository->ReadResource(source.mid(static_cast<qsizetype>(sizeof(kLibraryPrefix) - 1)));
        handled = true;
    });
    editor.SetOnStoreImage([this, target](TMarkdownEditor&, const QByteArray& png, QString& source) {
        StoreImage(ContainsTab(target) ? target : nullptr, png, source);
    });
    editor.SetOnViewVisual([this](TMarkdownEditor& sender, const IMDVisualScenePtr& scene, const QString& source) {
        TDiagramViewerForm::Execute(FPages->window(), scene, source, VisualColorsOf(sender.ColorPalette()));
    });
    editor.SetOnFilesDropped([this](TMarkdownEditor&, const QStringList& files) {
        if (OnEditorFilesDropped) OnEditorFilesDropped(files);
    });
    editor.SetOnChange([this, target](TMarkdownEditor& sender) {
        if (!ContainsTab(target) || sender.ZoomPercent() == target->LastZoom) return;
        target->LastZoom = sender.ZoomPercent();
        if (target == Active() && OnChanged) OnChanged();
    });
    if (FSettings) editor.SetZoomPercent(FSettings->EditorZoom);
    ApplyEditorTheme(editor, FDark);
    ApplySpelling(editor);
}

void TPromptWorkspace::ApplySpelling(TMarkdownEditor& editor) {
    if (!FSettings) return;
    editor.SetSpellChecking(FSettings->SpellChecking);
    for (const QString& language : editor.Spelling().Languages())
        if (language.compare(FSettings->SpellLanguage, Qt::CaseInsensitive) == 0) {
            editor.SetSpellLanguage(language);
            break;
        }
}

void TPromptWorkspace::StoreImage(TWorkspaceTab* tab, const QByteArray& png, QString& source) {
    if (!tab || !CanEdit(tab)) {
        source.clear();
        return;
    }
    if (!tab->IsLibrary() || !App()) return;  // drafts and files keep the image in the text
    TResourceData resource;
    resource.ID = NewUID();
    resource.Name = QStringLiteral("image-%1.png").arg(resource.ID);
    resource.MimeType = QStringLiteral("image/png");
    resource.Data = png;
    App()->StoreResources({resource});
    source = QLatin1String(kLibraryPrefix) + resource.ID;
}

void TPromptWorkspace::DestroyEditor(TWorkspaceTab& tab) {
    const auto it = FPageOf.find(&tab);
    if (it == FPageOf.end()) return;
    std::unique_ptr<TPage> page = std::move(it->second);
    FPageOf.erase(it);
    delete page->Commands.data();
    page->Adapter.reset();
    if (!page->Widget || !FPages) return;  // the window took its pages with it
    FSuspendPageChange = true;
    const int index = FPages->indexOf(page->Widget);
    if (index >= 0) FPages->removeTab(index);
    FSuspendPageChange = false;
    delete page->Widget.data();
}

void TPromptWorkspace::ShowTab(TWorkspaceTab& tab) {
    if (TPage* page = PageOf(&tab)) FPages->setCurrentWidget(page->Widget);
}

TWorkspaceTab* TPromptWorkspace::ShownTab() const { return FPages ? TabOfPage(FPages->currentWidget()) : nullptr; }

QIcon TPromptWorkspace::PageIcon(const TWorkspaceTab& tab) {
    TPage* page = PageOf(&tab);
    QString key = QStringLiteral("document");
    if (page && tab.IsLibrary() && App()) {
        if (page->IconFor != tab.TargetID) {
            try {
                page->IconKey = App()->GetNode(nkDocument, tab.TargetID).IconKey;
            } catch (const EQuenlithError&) {
                page->IconKey.clear();
            }
            page->IconFor = tab.TargetID;
        }
        if (!page->IconKey.isEmpty()) key = page->IconKey;
    }
    return FEditorImages.Icon(IndexOfGeneralIcon(key));
}

void TPromptWorkspace::UpdateEditable(TWorkspaceTab& tab) {
    // A tab takes no input until its document has loaded (nor while it
    // closes): typed text could not be kept.
    if (TMarkdownEditor* editor = EditorOf(&tab)) {
        const bool editable = CanEdit(&tab);
        if (editor->isEnabled() != editable) {
            editor->setEnabled(editable);
            if (editable && &tab == Active() && FPages->isVisible()) editor->setFocus();
        }
    }
}

void TPromptWorkspace::TabChanged(TWorkspaceTab& tab) {
    TPage* page = PageOf(&tab);
    if (!page || !FPages || !page->Widget) return;
    const int index = FPages->indexOf(page->Widget);
    if (index >= 0) {
        FPages->setTabText(index, ShortenTitle(tab.Title, 32) + TabStateMark(tab));
        FPages->setTabToolTip(index, TabHint(tab));
    }
    UpdateEditable(tab);
    FBar->update();
}

void TPromptWorkspace::ForgetTab(TWorkspaceTab& tab) {
    if (FMenuTab == &tab) FMenuTab = nullptr;
    if (!FPages || !FBar) return;
    if (TPage* page = PageOf(&tab)) {
        const int index = FPages->indexOf(page->Widget);
        if (index >= 0) FBar->ForgetIndex(index);
    }
}

void TPromptWorkspace::ReleaseHiddenEditors() {
    TWorkspaceTab* active = Active();
    for (const auto& [tab, page] : FPageOf)
        if (tab != active && page->Editor) page->Editor->RecreateGraphics();
}

void TPromptWorkspace::FocusEditor(TWorkspaceTab& tab) {
    if (TMarkdownEditor* editor = EditorOf(&tab); editor && FPages->isVisible()) editor->setFocus();
}

void TPromptWorkspace::FindInEditor(TWorkspaceTab& tab, const QString& query) {
    if (TMarkdownEditor* editor = EditorOf(&tab)) {
        bool wrapped = false;
        FindNextMatch(editor->Session(), query, 0, false, wrapped);
    }
}

void TPromptWorkspace::StartPinAnimation() { FPinTimer.start(); }

void TPromptWorkspace::PinFramesChanged() { FBar->update(); }

// ---- save errors ----------------------------------------------------------------------------

bool TPromptWorkspace::HandleSaveError(TWorkspaceTab* tab, QWidget* owner) {
    if (!ContainsTab(tab) || !tab->Controller) return false;
    const int answer = SaveErrorQuestion(owner, tab->Title, tab->Controller->LastError());
    if (answer == TSaveErrorForm::srRetry) {
        RetryClose(tab);
        return false;
    }
    if (answer == TSaveErrorForm::srDiscard) {
        DiscardClose(tab);
        return false;
    }
    std::exception_ptr exportError;
    if (answer == TSaveErrorForm::srExport) {
        try {
            const QString file = ExportFileChooser ? ExportFileChooser(owner) : QString();
            TMarkdownEditor* editor = EditorOf(tab);
            if (!file.isEmpty() && editor && !editor->InputPending() && App())
                TMarkdownExchange::ExportDocument(file, editor->ExportMarkdown(), *App(), true);
        } catch (...) {
            exportError = std::current_exception();
        }
    }
    CancelClose();
    if (exportError) std::rethrow_exception(exportError);
    return true;
}

// ---- menu and preferences -------------------------------------------------------------------

void TPromptWorkspace::ShowTabMenu(TWorkspaceTab* tab, const QPoint& globalPos) {
    if (!ContainsTab(tab)) return;
    FMenuTab = tab;
    const TMenuState state = MenuState(tab);
    const QList<QAction*> actions = FTabMenu->actions();
    const QString texts[] = {LookupText(state.Pinned ? SUnpinTab : SPinTab), LookupText(SCloseTab),
                             LookupText(SCloseOtherTabs), LookupText(SCloseTabsToRight), LookupText(SCloseAllTabs)};
    int item = 0;
    for (QAction* action : actions) {
        if (action->isSeparator()) continue;
        action->setText(texts[item]);
        action->setEnabled(state.Enabled[item]);
        ++item;
    }
    SetPopupActive(true);
    FTabMenu->exec(globalPos);
    SetPopupActive(false);
}

QColor TPromptWorkspace::CaptionColor(const TWorkspaceTab* tab) const {
    if (tab && tab->IsExternal()) return QColor(FDark ? 0x77CCEE : 0x005E8F);
    return FPages->palette().color(QPalette::WindowText);
}

void TPromptWorkspace::ApplyPreferences(bool dark) {
    FDark = dark;
    LoadThemeIcons(FEditorImages, dark);
    FBar->SetDark(dark);
    if (FSettings) SetAutosave(FSettings->Autosave, static_cast<std::uint32_t>(std::max(0, FSettings->AutosaveDelay)));
    for (const auto& [tab, page] : FPageOf) {
        ApplyEditorTheme(*page->Editor, dark);
        page->Editor->SetCodeCopyIcons(FEditorImages.Icon(IndexOfGeneralIcon(QStringLiteral("copy"))),
                                       FEditorImages.Icon(IndexOfEditorIcon(QStringLiteral("code-copied"))));
        if (FSettings) page->Editor->SetZoomPercent(FSettings->EditorZoom);
    }
    ApplySpellingPreferences();
    FBar->update();
}

void TPromptWorkspace::ApplySpellingPreferences() {
    for (const auto& [tab, page] : FPageOf) ApplySpelling(*page->Editor);
}

}  // namespace quenlith
