// KS_ValidateDate: a date, a time or both, typed field by field and stepped with the arrow keys
// or a spin button, over the date and time engine.
#include "fields.h"

#include "dateengine.h"
#include "wcontrol.h"

#include <algorithm>

namespace ksfields {

namespace {

// The window property that holds a font created by make_font; the stock font is not recorded
// there.
constexpr const char* kFontProp = "AA_ValidateFont";

// Kept per window. The engine holds the text and the value, and the window shows a copy. The saved
// selection has to follow the window's own, since stepping and focus changes work from the saved
// one.
struct DateState {
    DateEngine date;
    int sel_start = 0, sel_end = 0; // the selection restored with the focus
    WORD options = 0;
};

// Reads one regional setting from the Intl section of the user's profile, at most size characters
// long. The extra byte takes the terminator, and returning through c_str() cuts the string there,
// so the padding zeros are not part of the result.
std::string intl(const char* key, const char* def, int size) {
    std::string buf(size_t(size) + 1, '\0');
    GetProfileString("Intl", key, def, buf.data(), size + 1);
    return buf.c_str();
}

// The picture of a control whose options do not name their own.
std::string intl_picture(WORD options) {
    auto date = [](bool long_date) {
        return long_date ? intl("sLongDate", "dddd, mmmm d, yyyy", 80)
                         : intl("sShortDate", "m/d/yy", 80);
    };
    auto time = [] {
        std::string sep = intl("sTime", ":", 1);
        // The number of H letters carries two settings: iTime adds one and iTLZero adds two. With
        // both 0 and the default separator the picture is H:TT:SS E; with both set it is
        // HHHH:TT:SS E.
        int style = (GetProfileInt("Intl", "iTime", 0) ? 1 : 0) +
                    (GetProfileInt("Intl", "iTLZero", 0) ? 3 : 1);
        return std::string(size_t(style), 'H') + sep + "TT" + sep + "SS E";
    };
    // The order decides between options: VDS_DATEONLY wins over VDS_TIMEONLY, and a time-only
    // control ignores VDS_LONGDATE. With none of them set, the short date and the time are joined
    // by a blank.
    if (options & VDS_DATEONLY) return date(options & VDS_LONGDATE);
    if (options & VDS_TIMEONLY) return time();
    if (options & VDS_LONGDATE) return date(true);
    return date(false) + " " + time();
}

void set_now(DateEngine& d) {
    dosdate_t date{};
    dostime_t time{};
    _dos_getdate(&date);
    _dos_gettime(&time);
    // The DOS calls count months from 1 and give the full year, while the record counts months
    // from 0 and years from 1900: March 1995 goes in as 2 and 95.
    d.set_record(time.second, time.minute, time.hour, date.day, date.month - 1, date.year - 1900);
}

// Installs a picture and starts it at the current date and time, so the date held before is
// replaced. A refused picture returns before the window is touched, and the caller decides what
// becomes of the state.
bool set_picture(HWND h, DateState& s, const std::string& picture) {
    if (!s.date.set_picture(picture, intl("s1159", "", 9), intl("s2359", "", 9))) return false;
    set_now(s.date);
    show(h, s.date.display());
    edit(h, EM_LIMITTEXT, WPARAM(s.date.text_limit()), 0);
    return true;
}

void make_spin(HWND h) {
    // A control gets one spin button at most, however often VM_SETFORMAT asks for it.
    if (GetDlgItem(h, VD_SPIN_ID)) return;
    RECT rc;
    GetClientRect(h, &rc);
    // The button is 10 wide and starts 12 from the right edge, which leaves 2 free there and 1
    // above and below.
    CreateWindow("KSSpin", "", WS_CHILD | WS_VISIBLE, rc.right - 12, rc.top + 1, 10,
                 rc.bottom - rc.top - 2, h, HMENU(VD_SPIN_ID),
                 HINSTANCE(GetWindowWord(h, GWW_HINSTANCE)), nullptr);
}

void make_font(HWND h) {
    HFONT font = CreateFont(15, 0, 0, 0, FW_SEMIBOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, PROOF_QUALITY,
                            FIXED_PITCH, "Courier");
    // Only a font created here goes into the property, because drop_font deletes what it finds
    // there and the stock fallback is not this window's to delete.
    if (font) SetProp(h, kFontProp, HANDLE(font));
    edit(h, WM_SETFONT, WPARAM(font ? font : HFONT(GetStockObject(SYSTEM_FIXED_FONT))), 0);
}

void drop_font(HWND h) {
    // RemoveProp hands back the handle and forgets it, so a second call finds nothing to delete.
    if (HANDLE font = RemoveProp(h, kFontProp)) DeleteObject(HGDIOBJ(font));
}

// The field a caret stands in, or the one it just left when it stands on a literal right
// after a field; else the next field on.
char field_at(const DateEngine& d, int pos) {
    // letter_at gives a blank for a literal. The final answer can be 0 when caret_field finds no
    // field, and callers test for that.
    char l = d.letter_at(pos);
    if (l == ' ' && pos > 0 && d.letter_at(pos - 1) != ' ') l = d.letter_at(pos - 1);
    if (l == ' ') l = d.caret_field(pos);
    return l;
}

// Rewrites the window from the engine and keeps the saved selection equal to the one just set.
void show_date(HWND h, DateState& s, int start, int end) {
    show(h, s.date.display());
    select(h, start, end);
    s.sel_start = start;
    s.sel_end = end;
}

void save_selection(HWND h, DateState& s) {
    auto [start, end] = selection(h);
    s.sel_start = start;
    s.sel_end = end;
}

void step_saved(HWND h, DateState& s, bool up) {
    // The saved selection is used because a spin or scroll message can arrive while the window
    // lacks the focus. The arrow keys save the live selection first. SetFocus comes last, so
    // WM_SETFOCUS restores what show_date has just saved.
    char l = field_at(s.date, s.sel_start);
    if (l) s.date.step(l, up);
    show_date(h, s, s.sel_start, s.sel_end);
    SetFocus(h);
}

// Left and Right: to the start of the previous or next field.
void move_field(HWND h, DateState& s, bool right) {
    DateEngine& d = s.date;
    int caret = selection(h).second;
    // The field being left is completed before the caret moves and before the field starts are
    // read.
    if (char current = field_at(d, caret)) d.complete(current);
    // A field without a start or a width is no stop, and E is not in the list, so the arrow keys
    // pass over it. The letters are not in screen order, hence the sort.
    std::vector<int> starts;
    for (char l : std::string_view("DWMYHTS"))
        if (d.field(l).start >= 0 && d.field(l).width > 0) starts.push_back(d.field(l).start);
    std::sort(starts.begin(), starts.end());
    char here = d.letter_at(caret);
    bool inside = here != ' ' && here != 'E';
    // Inside a field the search begins at its first place, so Left goes to the field before and
    // not to the start of this one. With starts 0, 3 and 6, a caret at 4 inside the second field
    // goes to 6 or 0; on a literal at 5 it goes to 6 or 3.
    int from = inside ? d.field(here).start : caret;
    int to = caret;
    if (right) {
        // upper_bound skips the current field's own start, while from a literal a start at the
        // caret itself would count. With no further field the caret stays put.
        auto it = inside ? std::upper_bound(starts.begin(), starts.end(), from)
                         : std::lower_bound(starts.begin(), starts.end(), from);
        if (it != starts.end()) to = *it;
    } else {
        auto it = std::lower_bound(starts.begin(), starts.end(), from);
        if (it != starts.begin()) to = *--it;
    }
    show_date(h, s, to, to);
}

void type_char(HWND h, DateState& s, char c) {
    DateEngine& d = s.date;
    int caret = selection(h).first;
    char l = d.caret_field(caret);
    if (!l) {
        MessageBeep(0);
        return;
    }
    const auto& f = d.field(l);
    // A character typed on a literal goes to the first place of the field that caret_field picks:
    // with that field at 3 and the caret at 2, the digit lands at 3 and the caret ends at 4.
    int pos = d.letter_at(caret) == l ? caret : f.start;
    bool letter = IsCharAlpha(c) && !(c >= '0' && c <= '9');
    if (letter) {
        // A letter chooses a whole name instead of filling one place, so the caret returns to the
        // start of the field.
        if (!d.choose_name(l, c)) {
            MessageBeep(0);
            return;
        }
        show_date(h, s, f.start, f.start);
        return;
    }
    if (!(c >= '0' && c <= '9') && c != ' ') {
        MessageBeep(0);
        return;
    }
    if (!d.type(pos, c)) {
        MessageBeep(0);
        return;
    }
    show_date(h, s, pos + 1, pos + 1);
}

void backspace(HWND h, DateState& s) {
    DateEngine& d = s.date;
    auto [start, end] = selection(h);
    if (start == end) {
        // The test for 0 comes first, so letter_at is not asked about position -1. Literals and
        // name fields beep.
        if (start <= 0 || !d.is_digit_field(d.letter_at(start - 1))) {
            MessageBeep(0);
            return;
        }
        // The place is overwritten and not removed, so the fields behind it keep their positions.
        // Only the text changes here; the value is not updated.
        d.display()[size_t(start - 1)] = DateEngine::kFill;
        show_date(h, s, start - 1, start - 1);
        return;
    }
    char l = d.letter_at(start);
    if (!d.is_digit_field(l)) {
        MessageBeep(0);
        return;
    }
    // A selection that runs over several fields clears only its part of the first one.
    int stop = std::min(end, d.field(l).start + d.field(l).width);
    for (int p = start; p < stop; ++p)
        d.display()[size_t(p)] = DateEngine::kFill;
    show_date(h, s, start, start);
}

void delete_key(HWND h, DateState& s) {
    DateEngine& d = s.date;
    auto [start, end] = selection(h);
    char l = d.letter_at(start);
    // A month shown as a name ignores Delete silently, while the weekday beeps.
    if (l == 'M' && !d.is_digit_field('M')) return;
    if (l == ' ' || l == 'W' || l == 'E') {
        MessageBeep(0);
        return;
    }
    const auto& f = d.field(l);
    int field_end = f.start + f.width;
    std::string& text = d.display();
    if (l == 'Y') {
        // Nothing changes in a year; the first two digits of a four-digit year warn when the
        // year they would leave no longer begins with 19 or with 2 and up.
        if (f.width == 4 && start - f.start < 2) {
            std::string y = text.substr(size_t(f.start), 4);
            y.erase(size_t(start - f.start), 1);
            if (!(y.rfind("19", 0) == 0 || (y[0] >= '2' && y[0] <= '9'))) MessageBeep(0);
        }
        return;
    }
    // A bare caret stands for the one place after it. When the range reaches the end of the field,
    // no digit is left to move up, so the places are simply filled.
    if (end == start) ++end;
    if (end >= field_end) {
        for (int p = start; p < std::min(end, field_end); ++p)
            text[size_t(p)] = DateEngine::kFill;
        show_date(h, s, start, start);
        return;
    }
    if (l == 'T' || l == 'S') {
        // The second digit is about to become the tens digit, which cannot exceed 5: 42 turns into
        // 2 and a fill, while 47 beeps and stays.
        char second = text[size_t(f.start + 1)];
        if (second < '0' || second > '5') {
            MessageBeep(0);
            return;
        }
        text[size_t(f.start)] = second;
        text[size_t(f.start + 1)] = DateEngine::kFill;
        show_date(h, s, start, start);
        return;
    }
    // Day, month and hour: the digit after the selection moves to the caret.
    std::string saved = text;
    // type() may change the value as well as the text, so both are copied. The value is put back
    // in either case, which makes this a change of text only; a refused digit brings the old text
    // back too.
    DateEngine::Value value = d.value();
    char moved = text[size_t(end)];
    // The old places are cleared first, so type() meets the moved digit without them. For a day of
    // 12 with the caret on the 1, it is handed the 2 for the first place.
    text[size_t(end)] = DateEngine::kFill;
    for (int p = start; p < end; ++p)
        text[size_t(p)] = DateEngine::kFill;
    bool ok = d.type(start, moved == DateEngine::kFill ? ' ' : moved);
    d.value() = value;
    if (!ok) {
        text = saved;
        MessageBeep(0);
        return;
    }
    show_date(h, s, start, start);
}

void cut(HWND h, DateState& s) {
    DateEngine& d = s.date;
    auto [start, end] = selection(h);
    char l = d.letter_at(start);
    if (l == ' ' || start == end) return;
    int stop = std::min(end, d.field(l).start + d.field(l).width);
    // edit_cut takes the characters out of the window, but the engine's text keeps its length and
    // show_date writes it back. A name therefore reappears unchanged, so cutting it acts as a
    // copy, while the other fields come back with fill characters.
    edit_cut(h, start, stop);
    bool name = l == 'W' || (l == 'M' && !d.is_digit_field('M'));
    if (!name)
        for (int p = start; p < stop; ++p)
            d.display()[size_t(p)] = DateEngine::kFill;
    show_date(h, s, start, start);
}

void paste(HWND h, DateState& s) {
    DateEngine& d = s.date;
    std::string clip;
    if (!paste_text(h, clip)) return;
    auto [start, end] = selection(h);
    char l = d.letter_at(start);
    if (l == 'E') return;
    if (l == ' ') {
        MessageBeep(0);
        return;
    }
    // Paste overwrites the selected places one for one, within a single field. For a selection of
    // two, 1234 supplies 12, and a lone 1 is refused.
    int stop = std::min(end, d.field(l).start + d.field(l).width);
    std::string saved = d.display();
    bool ok = int(clip.size()) >= stop - start;
    for (int p = start; ok && p < stop; ++p)
        d.display()[size_t(p)] = clip[size_t(p - start)];
    if (ok && l == 'W') {
        auto w = d.read('W', true);
        ok = w.has_value();
        if (ok) {
            // The pasted name served only to find the weekday, so the old text returns before the
            // date moves. The move is forward by 0 to 6 days: from weekday 5 to weekday 1 it is (1
            // - 5 + 7) % 7 = 3. W is rendered even when no step was needed.
            d.display() = saved;
            int ahead = (*w - d.value().weekday + 7) % 7;
            if (ahead) d.step('D', true, ahead);
            d.render('W');
        }
    } else if (ok) {
        // Other fields take effect through store(); if it refuses, the old text and the old
        // selection come back below.
        ok = d.store(l);
    }
    if (!ok) {
        d.display() = saved;
        MessageBeep(0);
        show_date(h, s, start, end);
        return;
    }
    show_date(h, s, start, start);
}

LRESULT messages(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* s = state<DateState>(h);
    if (!s || (!lp && msg != WM_SETTEXT)) return 4;
    DateEngine& d = s->date;
    switch (msg) {
    case VM_GETCOUNT:
        return store_word(lp, d.filled_count());
    case VM_GETCHARS:
        if (wp < 1) return 4;
        copy_out(lp, wp, d.filled_chars());
        return 0;
    case VM_SETRAW:
        if (!d.set_raw(reinterpret_cast<LPCSTR>(lp))) return 5;
        show(h, d.display());
        return 0;
    case VM_GETFORMAT:
        if (wp < 1) return 4;
        copy_out(lp, wp, d.picture());
        return 0;
    case VM_SETFORMAT:
        // The options and the spin button follow only an accepted picture. A later format without
        // VDS_SPIN does not remove a button that is already there.
        if (!set_picture(h, *s, reinterpret_cast<LPCSTR>(lp))) return 1;
        s->options = WORD(wp);
        if (s->options & VDS_SPIN) make_spin(h);
        return 0;
    case VM_SETDATETIME: {
        const auto* r = reinterpret_cast<const int16_t*>(lp);
        // The block holds six 16-bit numbers: second, minute, hour, day, month from 0 and year
        // from 1900, the same record that set_now fills.
        if (!d.set_record(r[0], r[1], r[2], r[3], r[4], r[5])) return 5;
        show(h, d.display());
        return 0;
    }
    case VM_GETDATETIME: {
        // Six numbers: the caller's block may end after the year.
        auto* r = reinterpret_cast<int16_t*>(lp);
        const auto& v = d.value();
        const int numbers[6] = {v.second, v.minute, v.hour, v.day, v.month, v.year};
        for (int i = 0; i < 6; ++i)
            r[i] = int16_t(numbers[i]);
        return 0;
    }
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<LPCSTR>(lp);
        if (!text || !*text) {
            show(h, d.empty_display());
            return 0;
        }
        if (!d.set_raw(d.raw_of(text))) return 5;
        show(h, d.display());
        return 0;
    }
    default:
        return 4;
    }
}

} // namespace

LRESULT CALLBACK validdate_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    // The font is released first because common_message may end the call.
    if (msg == WM_DESTROY) drop_font(h);
    if (common_message<DateState>(h, msg, wp, lp, r)) return r;
    if (is_class_message(msg)) return messages(h, msg, wp, lp);
    switch (msg) {
    case WM_NCCREATE:
        return create_without_options(h, msg, wp, lp);
    case WM_CREATE: {
        r = edit(h, msg, wp, lp);
        if (r == -1) return r;
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        DateState fresh;
        fresh.options = WORD(cs->style);
        std::string picture = (fresh.options & VDS_OWNPICTURE)
                                  ? std::string(cs->lpszName ? cs->lpszName : "")
                                  : intl_picture(fresh.options);
        // set_picture works on the state already installed in the window. If it refuses the
        // picture, the state is freed again and the window goes on without date handling.
        if (auto* s = replace_state(h, std::move(fresh))) {
            if (!set_picture(h, *s, picture)) free_state<DateState>(h);
        }
        make_font(h);
        // The style is read again because fresh has been moved from and the state may have been
        // freed.
        if (WORD(cs->style) & VDS_SPIN) make_spin(h);
        return r;
    }
    default:
        break;
    }
    auto* s = state<DateState>(h);
    if (!s) {
        // These messages need the engine, so without state they are swallowed and not passed to
        // the edit control.
        if (msg == CPN_SPIN || msg == WM_CUT || msg == WM_PASTE) return 0;
        return edit(h, msg, wp, lp);
    }
    DateEngine& d = s->date;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (msg) {
    case CPN_SPIN:
        // A low word of 0 steps up, and other values step down.
        step_saved(h, *s, LOWORD(lp) == 0);
        return 0;
    case WM_VSCROLL:
        if (wp == SB_LINEUP || wp == SB_PAGEUP || wp == SB_TOP) step_saved(h, *s, true);
        if (wp == SB_LINEDOWN || wp == SB_PAGEDOWN || wp == SB_BOTTOM) step_saved(h, *s, false);
        return 0;
    case WM_KILLFOCUS: {
        // The selection is saved before the text is rewritten, so it can be set again here and
        // once more when the focus returns.
        save_selection(h, *s);
        if (char l = field_at(d, s->sel_start)) d.complete(l);
        show(h, d.display());
        select(h, s->sel_start, s->sel_end);
        return edit(h, msg, wp, lp);
    }
    case WM_SETFOCUS: {
        select(h, s->sel_start, s->sel_end);
        r = edit(h, msg, wp, lp);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_LBUTTONDOWN:
        // Saved before the edit control moves the caret, so the button's release can tell which
        // field was left. Without the focus, the selection saved by WM_KILLFOCUS stands.
        if (GetFocus() == h) save_selection(h, *s);
        return edit(h, msg, wp, lp);
    case WM_LBUTTONUP: {
        r = edit(h, msg, wp, lp);
        int before = s->sel_start;
        auto [start, end] = selection(h);
        char left = field_at(d, before);
        // The old field is completed only if the caret stood in the field itself, not on a literal
        // beside it, and now starts outside it.
        if (left && d.letter_at(before) == left && d.letter_at(start) != left) {
            d.complete(left);
            show(h, d.display());
            select(h, start, end);
        }
        save_selection(h, *s);
        return r;
    }
    case WM_CUT:
        cut(h, *s);
        return 0;
    case WM_PASTE:
        paste(h, *s);
        return 0;
    case WM_KEYDOWN:
        switch (wp) {
        case VK_LEFT:
        case VK_RIGHT:
            move_field(h, *s, wp == VK_RIGHT);
            return 0;
        case VK_UP:
        case VK_DOWN:
            // step_saved works from the saved selection, so the live one has to be copied first.
            save_selection(h, *s);
            step_saved(h, *s, wp == VK_UP);
            return 0;
        case VK_BACK:
            backspace(h, *s);
            return 0;
        case VK_DELETE:
            if (shift)
                cut(h, *s);
            else
                delete_key(h, *s);
            return 0;
        case VK_INSERT:
            if (shift) {
                paste(h, *s);
                return 0;
            }
            return edit(h, msg, wp, lp);
        default: {
            // Keys such as Home and End move the caret inside the edit control, so the selection
            // is saved after it has handled them.
            r = edit(h, msg, wp, lp);
            save_selection(h, *s);
            return r;
        }
        }
    case WM_CHAR:
        switch (char_use(wp)) {
        case CharUse::Swallow:
            return 0;
        case CharUse::Edit:
            return edit(h, msg, wp, lp);
        case CharUse::Type:
            type_char(h, *s, char(wp));
            return 0;
        }
        return 0;
    default:
        return edit(h, msg, wp, lp);
    }
}

} // namespace ksfields
