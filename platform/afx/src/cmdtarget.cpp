// Message maps, command look-up and the command-UI states.
#include "kestro/afx.h"

// Finds handlers by walking message maps and uses the same route to set the state of menu items
// and controls. DoUpdate sends an update request through the target's OnCmdMsg, which passes the
// CCmdUI to the handler; if none answers, a second call asks whether the command itself has a
// handler. A CCmdUI acts on m_hMenu when that is set and otherwise on the control in m_pOther.
// Control bars are left to derived classes.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The entry with a null pfn ends the list, and the null base map ends the chain in FindEntry.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, int code, UINT id) const {
    // Derived maps come first, so a derived entry hides one in a base class. WM_COMMAND must also
    // match the code and the id range.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pBaseMap) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != message) continue;
            if (message != WM_COMMAND) return e;
            if (e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) {
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, nCode, nID);
    if (!e) return FALSE;
    // With info given this is just a question: the handler is found but not run.
    if (info) {
        info->pTarget = this;
        return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
        auto* ui = static_cast<CCmdUI*>(pExtra);
        // Cleared first, so routing goes on only if this handler asks for it.
        ui->m_bContinueRouting = FALSE;
        e->pfn(this, AFX_MSG{WM_COMMAND, WPARAM(nID), 0, pExtra});
        // A handler that asked to go on lets the next target answer.
        return !ui->m_bContinueRouting;
    }
    return e->pfn(this, AFX_MSG{WM_COMMAND, WPARAM(nID), 0, pExtra}) != 0;
}

void CCmdTarget::BeginWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
}
void CCmdTarget::EndWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
}
void CCmdTarget::RestoreWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(0);
}

void CCmdUI::Enable(BOOL on) {
    if (m_hMenu) {
        ::EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    } else if (m_pOther && !m_pOther->IsKindOf(RUNTIME_CLASS(CControlBar))) {
        // A control: it loses the focus before it is disabled.
        if (!on && ::GetFocus() == m_pOther->m_hWnd) ::SetFocus(::GetParent(m_pOther->m_hWnd));
        m_pOther->EnableWindow(on);
    }
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
    if (m_hMenu) {
        ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    } else if (m_pOther && !m_pOther->IsKindOf(RUNTIME_CLASS(CControlBar))) {
        m_pOther->SendMessage(BM_SETCHECK, WPARAM(check), 0);
    }
}

void CCmdUI::SetRadio(BOOL on) {
    SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(const char* text) {
    if (m_hMenu) {
        // ModifyMenu replaces the item's flags, so the grayed and checked states are read and
        // passed on.
        UINT state = ::GetMenuState(m_hMenu, m_nIndex, MF_BYPOSITION);
        ::ModifyMenu(m_hMenu, m_nIndex,
                     MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_CHECKED)), m_nID, text);
    } else if (m_pOther && !m_pOther->IsKindOf(RUNTIME_CLASS(CControlBar))) {
        m_pOther->SetWindowText(text);
    }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disable_if_none) {
    m_bEnableChanged = FALSE;
    BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (!handled && disable_if_none && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info{nullptr};
        // A command with a handler is enabled, one without is disabled. This is skipped when an
        // update handler has already called Enable.
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return handled;
}
