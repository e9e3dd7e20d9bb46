// KS_Validate: text laid out by a mask, the masked edit engine in its validated-edit dialect.
#include "fields.h"

#include "ksmask.h"

namespace ksfields {

namespace {

using kestro::mask::Dialect;
using kestro::mask::MaskEdit;

// Kept per window. The engine holds the mask and the text, and the edit window shows a copy of
// that text.
struct ValidateState {
    MaskEdit mask{Dialect::Fields};
};

// Carries an engine result to the window. Only Changed rewrites the text, so after a refusal the
// window keeps its text and selection. The caret is set last because its position refers to the
// new text.
void apply(HWND h, MaskEdit& m, MaskEdit::Result r) {
    if (r.outcome == MaskEdit::Outcome::Beep) MessageBeep(0);
    if (r.outcome != MaskEdit::Outcome::Changed) return;
    show(h, m.text());
    select(h, r.caret, r.caret);
}

// The text and the typing limit both follow the mask, so this has to run after each accepted
// set_mask.
void set_format(HWND h, MaskEdit& m) {
    show(h, m.text());
    edit(h, EM_LIMITTEXT, WPARAM(m.display_length()), 0);
}

void cut(HWND h, MaskEdit& m) {
    auto [start, end] = selection(h);
    // The engine is asked first because edit_cut acts on the window before the engine is updated.
    // A cut that does not fit ends here silently, with window and engine still in step.
    if (!m.cut_fits(start, end)) return;
    edit_cut(h, start, end);
    apply(h, m, m.finish_cut(start, end));
}

void paste(HWND h, MaskEdit& m) {
    std::string clip;
    // The text goes in at the start of the selection; the selection's end is not passed on.
    if (paste_text(h, clip)) apply(h, m, m.paste(clip, selection(h).first));
}

LRESULT messages(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* s = state<ValidateState>(h);
    // lp is a pointer in these messages, so null is refused with 4. WM_SETTEXT is exempt because
    // null there clears the field. Refused text answers 5 and a refused mask 1.
    if (!s || (!lp && msg != WM_SETTEXT)) return 4;
    MaskEdit& m = s->mask;
    switch (msg) {
    case VM_GETCOUNT:
        return store_word(lp, m.filled_count());
    case VM_GETCHARS:
        if (wp < 1) return 4;
        copy_out(lp, wp, m.filled_chars());
        return 0;
    case VM_SETRAW:
        if (!m.set_raw(reinterpret_cast<LPCSTR>(lp))) return 5;
        show(h, m.text());
        select(h, m.first_input(), m.first_input());
        return 0;
    case VM_GETFORMAT:
        if (wp < 1) return 4;
        copy_out(lp, wp, m.mask());
        return 0;
    case VM_SETFORMAT:
        if (!m.set_mask(reinterpret_cast<LPCSTR>(lp))) return 1;
        set_format(h, m);
        return 0;
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<LPCSTR>(lp);
        if (!text || !*text) {
            m.clear();
            show(h, m.text());
            return 0;
        }
        // Unlike VM_SETRAW, this text passes through input_chars_of before the engine takes it.
        if (!m.set_raw(m.input_chars_of(text))) return 5;
        show(h, m.text());
        return 0;
    }
    default:
        return 4;
    }
}

} // namespace

LRESULT CALLBACK validate_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    if (common_message<ValidateState>(h, msg, wp, lp, r)) return r;
    if (is_class_message(msg)) return messages(h, msg, wp, lp);
    switch (msg) {
    case WM_CREATE: {
        r = edit(h, msg, wp, lp);
        if (r == -1) return r;
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        ValidateState fresh;
        // The window text given at creation is the mask. State is installed only when the mask is
        // accepted; otherwise the window goes on as an ordinary edit control, except that cut and
        // paste do nothing and class messages answer 4.
        if (fresh.mask.set_mask(cs->lpszName ? cs->lpszName : "")) {
            if (auto* s = replace_state(h, std::move(fresh))) set_format(h, s->mask);
        }
        edit(h, WM_SETFONT, WPARAM(GetStockObject(SYSTEM_FIXED_FONT)), 0);
        return r;
    }
    case WM_CUT:
    case WM_PASTE:
        if (auto* s = state<ValidateState>(h)) (msg == WM_CUT ? cut : paste)(h, s->mask);
        return 0;
    default:
        break;
    }
    auto* s = state<ValidateState>(h);
    if (!s) return edit(h, msg, wp, lp);
    MaskEdit& m = s->mask;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (msg) {
    case WM_KEYDOWN:
        switch (wp) {
        case VK_BACK:
        case VK_DELETE: {
            if (wp == VK_DELETE && shift) {
                cut(h, m);
                return 0;
            }
            auto [start, end] = selection(h);
            apply(h, m, m.erase(wp == VK_BACK, start, end));
            return 0;
        }
        case VK_INSERT:
            if (shift) {
                paste(h, m);
                return 0;
            }
            // The engine's mode switches, and the edit control still sees the key.
            m.toggle_insert_mode();
            return edit(h, msg, wp, lp);
        default:
            return edit(h, msg, wp, lp);
        }
    case WM_CHAR: {
        CharUse use = char_use(wp);
        if (use == CharUse::Swallow) return 0;
        // When the window holds more characters than the layout has, the engine's positions cannot
        // match it, so the key goes to the edit control.
        if (use == CharUse::Edit || GetWindowTextLength(h) > m.display_length())
            return edit(h, msg, wp, lp);
        auto [start, end] = selection(h);
        apply(h, m, m.type_char(char(wp), start, end));
        return 0;
    }
    default:
        return edit(h, msg, wp, lp);
    }
}

} // namespace ksfields
