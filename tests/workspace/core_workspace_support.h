#pragma once

// The workspace's rules on window-less editors: pages are a list, the shown
// page is a pointer, and the clock is the test's.

#include "workspace/session_editor.h"
#include "workspace/workspace_core.h"
#include "workspace_test_support.h"

#include <algorithm>
#include <map>

namespace quenlith::testing {

class TTestWorkspace : public TWorkspaceCore {
public:
    ~TTestWorkspace() override { FreeAllTabs(); }

    TSessionEditor& EditorOf(const TWorkspaceTab* tab) { return *FEditors.at(tab); }
    std::uint64_t Now = 100000;
    int Removed = 0;
    QStringList Found;

    // Pumps the workspace (and so every controller) until Done holds.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            Pump();
            if (done()) return true;
            QThread::msleep(2);
        }
        return false;
    }
    bool Settle(int timeoutMs = 10000) {
        return PumpUntil([this] {
            for (TWorkspaceTab* tab : Tabs())
                if (tab->Controller && (tab->Controller->Busy() || tab->Controller->DesiredID() != 0)) return false;
            return true;
        }, timeoutMs);
    }

protected:
    IDocumentEditor* CreateEditor(TWorkspaceTab& tab) override {
        auto editor = std::make_unique<TSessionEditor>();
        IDocumentEditor* raw = editor.get();
        FEditors[&tab] = std::move(editor);
        FPages.push_back(&tab);
        return raw;
    }
    void DestroyEditor(TWorkspaceTab& tab) override {
        auto it = std::find(FPages.begin(), FPages.end(), &tab);
        const auto index = it - FPages.begin();
        FPages.erase(it);
        if (FShown == &tab)
            FShown = FPages.empty() ? nullptr : FPages[std::min<size_t>(static_cast<size_t>(index), FPages.size() - 1)];
        FEditors.erase(&tab);
        ++Removed;
    }
    void ShowTab(TWorkspaceTab& tab) override { FShown = &tab; }
    TWorkspaceTab* ShownTab() const override { return FShown; }
    void FindInEditor(TWorkspaceTab&, const QString& query) override { Found << query; }
    std::uint64_t NowMs() const override { return Now; }

private:
    std::map<const TWorkspaceTab*, std::unique_ptr<TSessionEditor>> FEditors;
    std::vector<TWorkspaceTab*> FPages;
    TWorkspaceTab* FShown = nullptr;
};

}  // namespace quenlith::testing
