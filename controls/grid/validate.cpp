// "KS-TableValidate": the table's masked cell editor, a superclass of the edit control that
// lays its text out by a mask (the engine is kestro::mask).
#include "ksmask.h"
#include "table.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace ksgrid {
namespace {

// Superclasses the edit control so that a window can carry a mask engine, kept in one map under
// its window handle. The window procedure turns keys, characters and clipboard messages into
// engine verbs, and the text the engine leaves is written back through the edit's own procedure. A
// window gets its engine from set_mask, at creation or by message, and loses it on WM_DESTROY.
// install_mask_class has to run before any such window exists, because base calls the procedure
// saved there.
constexpr const char* kClass = "KS-TableValidate";
using kestro::mask::MaskEdit;

WNDPROC g_editProc = nullptr;
int g_editExtra = 0;

std::map<HWND, std::unique_ptr<MaskEdit>>& states() {
    static std::map<HWND, std::unique_ptr<MaskEdit>> m;
    return m;
}

// Null means the window has no mask. The map owns the engine, so the pointer dies when set_mask
// replaces the entry or WM_DESTROY erases it; do not use it after either.
MaskEdit* state_of(HWND h) {
    auto it = states().find(h);
    return it == states().end() ? nullptr : it->second.get();
}

// Goes past TVALIDWNDPROC on purpose: a WM_SETTEXT sent to the window itself would be laid out by
// the mask again instead of just being displayed.
LRESULT base(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return CallWindowProc(g_editProc, h, msg, wp, lp);
}

void show(HWND h, const MaskEdit& m, int caret) {
    base(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m.text().c_str()));
    // Setting the text resets the edit's selection, so the caret can only be placed afterwards.
    base(h, EM_SETSEL, 0, MAKELPARAM(WORD(caret), WORD(caret)));
}

// Carries an engine result to the screen. Unchanged does nothing at all, Beep leaves the text
// alone, and Changed redraws and then tells the parent, which can already read the new text.
void apply(HWND h, const MaskEdit& m, MaskEdit::Result r) {
    if (r.outcome == MaskEdit::Outcome::Beep) MessageBeep(0);
    if (r.outcome == MaskEdit::Outcome::Changed) {
        show(h, m, r.caret);
        SendMessage(GetParent(h), WM_COMMAND, WPARAM(GetDlgCtrlID(h)), MAKELPARAM(h, EN_CHANGE));
    }
}

void selection(HWND h, int& start, int& end) {
    const LRESULT sel = base(h, EM_GETSEL, 0, 0);
    start = LOWORD(sel);
    end = HIWORD(sel);
}

// Builds the new engine completely before touching the window, so a refused mask leaves the old
// engine and text in force. A null mask counts as an empty one.
bool set_mask(HWND h, const char* mask) {
    MaskEdit* old = state_of(h);
    auto m = std::make_unique<MaskEdit>(kestro::mask::Dialect::Table);
    // A new engine starts in insert mode, so a single toggle is enough to carry overtype across.
    if (old && old->insert_mode() != m->insert_mode()) m->toggle_insert_mode();
    if (!m->set_mask(mask ? mask : "")) return false;
    base(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m->text().c_str()));
    base(h, EM_LIMITTEXT, WPARAM(m->display_length()), 0);
    // Destroys the previous engine; old and every other pointer to it are invalid from here.
    states()[h] = std::move(m);
    return true;
}

std::string clipboard_text(HWND h) {
    std::string s;
    if (!OpenClipboard(h)) return s;
    if (HANDLE mem = GetClipboardData(CF_TEXT)) {
        const DWORD size = GlobalSize(mem);
        if (const char* p = static_cast<const char*>(GlobalLock(mem))) {
            // The block need not hold a terminator, so the scan stops at the block's size or at
            // kMaxPaste, whichever is smaller.
            s.assign(p, strnlen(p, std::min<size_t>(size, kestro::mask::kMaxPaste)));
            GlobalUnlock(mem);
        }
    }
    CloseClipboard();
    return s;
}

LRESULT dlg_answer(HWND h, WPARAM wp, LPARAM lp) {
    Table* t = table_of(GetParent(h));
    if (!t) return base(h, WM_GETDLGCODE, wp, lp);
    return dlg_code(*t);
}

// Returns 0 when done and 4 for a missing mask, a bad argument or an unknown message; a refused
// mask gives 1 and raw text that does not fit gives 8. Setting the mask comes first because it is
// the one request that works without an engine.
LRESULT mask_message(HWND h, MaskEdit* m, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == TM_MASKLAST) return set_mask(h, reinterpret_cast<const char*>(lp)) ? 0 : 1;
    if (!m) return 4;
    char* out = reinterpret_cast<char*>(lp);
    switch (msg) {
    case TM_MASKFIRST:
        if (!lp) return 4;
        *reinterpret_cast<int16_t*>(lp) = int16_t(m->filled_count());
        return 0;
    case TM_MASKFIRST + 1: {
        // wp is the size of the caller's buffer with its terminator: 5 yields at most four
        // characters and the zero, 1 just the zero.
        if (!lp || int16_t(wp) < 1) return 4;
        const std::string s = m->filled_chars(0, size_t(int16_t(wp) - 1));
        std::memcpy(out, s.c_str(), s.size() + 1);
        return 0;
    }
    case TM_MASKFIRST + 2:
        if (!lp) return 4;
        if (!m->set_raw(reinterpret_cast<const char*>(lp))) return 8;
        show(h, *m, m->first_input());
        return 0;
    case TM_MASKFIRST + 3: {
        if (!lp || int16_t(wp) < 1) return 4;
        const std::string s = m->mask().substr(0, size_t(int16_t(wp) - 1));
        std::memcpy(out, s.c_str(), s.size() + 1);
        return 0;
    }
    default:
        return 4;
    }
}

// Insert with Ctrl (rows selected) or Shift (rows to paste) is the table's; true when taken.
bool table_insert(HWND h) {
    Table* t = table_of(GetParent(h));
    if (!t) return false;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    // Ctrl is tested first, so with both keys down selected rows are copied; with no rows selected
    // the Shift case still gets its chance.
    if (ctrl && row_sel_count(*t) > 0) {
        copy_to_clipboard(*t);
        return true;
    }
    if (shift && can_paste(*t)) {
        paste_from_clipboard(*t);
        return true;
    }
    return false;
}

LRESULT mask_key_down(HWND h, MaskEdit* m, WPARAM wp, LPARAM lp) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    int start, end;
    switch (wp) {
    case VK_BACK:
    case VK_DELETE:
        if (!m) break;
        selection(h, start, end);
        if (wp == VK_DELETE && shift) {
            // Sent to the window rather than done here, so that Shift+Delete takes the same
            // checked path as any other cut.
            SendMessage(h, WM_CUT, 0, 0);
            return 0;
        }
        apply(h, *m, m->erase(wp == VK_BACK, start, end));
        return 0;
    case VK_INSERT:
        // The table has first claim on Insert, then Shift pastes into the cell, and only what is
        // left toggles the insert mode.
        if (table_insert(h)) return 0;
        if (shift) {
            SendMessage(h, WM_PASTE, 0, 0);
            return 0;
        }
        if (m) m->toggle_insert_mode();
        break;
    case VK_ESCAPE:
    case VK_TAB:
    case VK_RETURN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
        if (table_of(GetParent(h)) && editor_key(h, wp, false)) return 0;
        break;
    default:
        break;
    }
    return base(h, WM_KEYDOWN, wp, lp);
}

} // namespace

WORD install_mask_class(HINSTANCE instance, WORD noRegister) {
    WNDCLASS edit{};
    if (!GetClassInfo(0, "edit", &edit)) return 3;
    // Saved even when noRegister is set, since base needs the procedure whether or not this call
    // registers the class.
    if (!g_editProc) {
        g_editProc = edit.lpfnWndProc;
        g_editExtra = edit.cbWndExtra;
    }
    WNDCLASS existing;
    if (noRegister || GetClassInfo(instance, kClass, &existing)) return 0;
    WNDCLASS wc = edit;
    wc.lpfnWndProc = TVALIDWNDPROC;
    wc.cbWndExtra = int16_t(g_editExtra + 4);
    wc.hInstance = instance;
    wc.style |= CS_GLOBALCLASS;
    wc.lpszClassName = kClass;
    return RegisterClass(&wc) ? 0 : 3;
}

} // namespace ksgrid

using namespace ksgrid;

EXPORT LRESULT CALLBACK TVALIDWNDPROC(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    MaskEdit* m = state_of(h);
    switch (msg) {
    case WM_CREATE: {
        const LRESULT r = base(h, msg, wp, lp);
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
        // The window's initial text is taken as its mask, not as its content.
        if (r != -1 && cs && cs->lpszName && cs->lpszName[0]) set_mask(h, cs->lpszName);
        return r;
    }
    case WM_DESTROY:
        states().erase(h);
        return base(h, msg, wp, lp);
    case WM_SETTEXT:
        if (!m) return base(h, msg, wp, lp);
        m->set_text_by_position(lp ? reinterpret_cast<const char*>(lp) : "");
        base(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m->text().c_str()));
        return 0;
    case WM_CHAR: {
        const char c = char(wp);
        // These key codes equal the control characters they produce, and 127 comes from
        // Ctrl+Backspace. The keys are dealt with in WM_KEYDOWN, so their characters are dropped
        // here.
        if (wp == VK_BACK || wp == 127 || wp == VK_TAB || wp == VK_RETURN || wp == VK_ESCAPE)
            return 0;
        if (!m || wp < 32 || wp > 126) break;
        int start, end;
        selection(h, start, end);
        apply(h, *m, m->type_char(c, start, end));
        return 0;
    }
    case WM_KEYDOWN:
        return mask_key_down(h, m, wp, lp);
    case WM_KEYUP:
        if ((wp == VK_UP || wp == VK_DOWN))
            if (Table* t = table_of(GetParent(h))) ::ksgrid::key_up(*t, wp);
        break;
    case WM_CUT: {
        if (!m) break;
        int start, end;
        selection(h, start, end);
        // Asked before the edit cuts, because afterwards the clipboard has already been
        // overwritten.
        if (start == end || !m->cut_fits(start, end)) return 0;
        // Between the edit's cut and apply the control holds text with its literals out of place;
        // redrawing is off so that this is not seen.
        SendMessage(h, WM_SETREDRAW, FALSE, 0);
        base(h, WM_CUT, 0, 0);
        SendMessage(h, WM_SETREDRAW, TRUE, 0);
        apply(h, *m, m->finish_cut(start, end));
        return 0;
    }
    case WM_PASTE: {
        if (!m) break;
        int start, end;
        selection(h, start, end);
        apply(h, *m, m->paste(clipboard_text(h), start));
        return 0;
    }
    case WM_GETDLGCODE:
        return dlg_answer(h, wp, lp);
    default:
        if (msg >= TM_MASKFIRST && msg <= TM_MASKLAST) return mask_message(h, m, msg, wp, lp);
        break;
    }
    return base(h, msg, wp, lp);
}
