// KS_ValidateNum: one number or amount of money in a template of digit places.
#include "fields.h"

#include "numedit.h"

namespace ksfields {

namespace {

// Runs an edit control whose content is kept by a NumEdit in per-window state. WM_CREATE builds
// that state and sets the template; later keys, cuts, pastes and value messages go to the NumEdit
// first, and its display text is then written back to the window. Typing, deleting and pasting
// yield a Result, which apply turns into a beep or a redraw with a new caret. When a window has no
// state, its key messages go straight to the edit control.
struct NumState {
    NumEdit num;
};

void show_num(HWND h, const NumEdit& n, int caret) {
    show(h, n.display());
    select(h, caret, caret);
}

void apply(HWND h, const NumEdit& n, NumEdit::Result r) {
    if (r.outcome == NumEdit::Outcome::Beep) MessageBeep(0);
    if (r.outcome == NumEdit::Outcome::Changed) show_num(h, n, r.caret);
}

// A refused template returns before the window is touched, so the shown text and the length limit
// stay as they were. A null template counts as an empty one.
bool set_template(HWND h, NumEdit& n, const char* templ, WORD options) {
    if (!n.set_template(templ ? templ : "", num_formats(options, read_num_intl()))) return false;
    show(h, n.display());
    edit(h, EM_LIMITTEXT, WPARAM(n.text_limit()), 0);
    return true;
}

void cut(HWND h, NumEdit& n) {
    auto [start, end] = selection(h);
    // cut_range may refuse the selection, and then edit_cut is not reached. Otherwise finish_cut
    // gets the same range afterwards, and the caret ends at the selection's old start.
    if (!n.cut_range(start, end)) return;
    edit_cut(h, start, end);
    n.finish_cut(start, end);
    show_num(h, n, start);
}

void paste(HWND h, NumEdit& n) {
    std::string clip;
    if (paste_text(h, clip)) apply(h, n, n.paste(clip, selection(h).first));
}

LRESULT messages(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* s = state<NumState>(h);
    if (!s || !lp) return 4;
    NumEdit& n = s->num;
    switch (msg) {
    case VM_GETCOUNT:
        return store_word(lp, n.count());
    case VM_GETCHARS:
        if (wp < 1) return 4;
        copy_out(lp, wp, n.chars());
        return 0;
    case VM_SETRAW:
    case WM_SETTEXT: {
        std::string raw = reinterpret_cast<LPCSTR>(lp);
        // WM_SETTEXT brings text in its displayed form, so raw_of converts it before both messages
        // share set_raw.
        if (msg == WM_SETTEXT) raw = n.raw_of(raw);
        if (!n.set_raw(raw)) return 5;
        show_num(h, n, n.first_place());
        return 0;
    }
    case VM_GETFORMAT:
        if (wp < 1) return 4;
        copy_out(lp, wp, n.templ());
        return 0;
    case VM_SETFORMAT:
        return set_template(h, n, reinterpret_cast<LPCSTR>(lp), WORD(wp)) ? 0 : 1;
    case VM_GETDOUBLE:
        *reinterpret_cast<double*>(lp) = n.as_double();
        return 0;
    case VM_GETINT:
        return store_word(lp, n.as_int());
    case VM_GETLONG:
        *reinterpret_cast<int32_t*>(lp) = n.as_long();
        return 0;
    default:
        return 4;
    }
}

} // namespace

LRESULT CALLBACK validnum_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    if (common_message<NumState>(h, msg, wp, lp, r)) return r;
    if (is_class_message(msg)) return messages(h, msg, wp, lp);
    switch (msg) {
    case WM_NCCREATE:
        return create_without_options(h, msg, wp, lp);
    case WM_CREATE: {
        r = edit(h, msg, wp, lp);
        if (r == -1) return r;
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        if (auto* s = replace_state(h, NumState{})) {
            // The window name is the template and the low word of the style holds its options. If
            // the template is refused the state is freed, and typing then reaches the plain edit
            // control.
            if (!set_template(h, s->num, cs->lpszName, WORD(cs->style))) free_state<NumState>(h);
        }
        edit(h, WM_SETFONT, WPARAM(GetStockObject(SYSTEM_FIXED_FONT)), 0);
        return r;
    }
    case WM_CUT:
    case WM_PASTE:
        if (auto* s = state<NumState>(h)) (msg == WM_CUT ? cut : paste)(h, s->num);
        return 0;
    default:
        break;
    }
    auto* s = state<NumState>(h);
    if (!s) return edit(h, msg, wp, lp);
    NumEdit& n = s->num;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (msg) {
    case WM_KEYDOWN: {
        auto [start, end] = selection(h);
        if (wp == VK_BACK) {
            apply(h, n, n.backspace(start, end));
            return 0;
        }
        if (wp == VK_DELETE) {
            // Shift+Delete cuts and Shift+Insert pastes through the NumEdit; left to the edit
            // control, they would change the text without it.
            if (shift)
                cut(h, n);
            else
                apply(h, n, n.erase(start, end));
            return 0;
        }
        if (wp == VK_INSERT && shift) {
            paste(h, n);
            return 0;
        }
        return edit(h, msg, wp, lp);
    }
    case WM_CHAR: {
        CharUse use = char_use(wp);
        if (use == CharUse::Swallow) return 0;
        if (use == CharUse::Edit || GetWindowTextLength(h) > n.text_limit())
            return edit(h, msg, wp, lp);
        auto [start, end] = selection(h);
        apply(h, n, n.type(char(wp), start, end));
        return 0;
    }
    case WM_KILLFOCUS:
        // Runs before the edit control sees the loss of focus, and redraws only if normalize
        // reports a change.
        if (n.modified() && n.normalize()) show(h, n.display());
        return edit(h, msg, wp, lp);
    default:
        return edit(h, msg, wp, lp);
    }
}

} // namespace ksfields
