// The STATIC class: text, icons, frames and rectangles.
#include "ctl.h"

#include <cstdlib>

namespace kestro::ctl {
namespace {

// Draws fixed text, icons, frames and filled rectangles for the STATIC class. static_proc creates
// the state at WM_NCCREATE and drops it at WM_NCDESTROY; in between, messages change the icon or
// font there and invalidate the window, and paint draws by the type bits of the style. The text is
// not kept in the state but read from the window at each paint. Icons and fonts are only held,
// never destroyed here, so they stay the business of whoever supplied them.
struct Static {
    HICON icon = 0;
    HFONT font = 0;
};
StateMap<Static> g_statics;

void paint(HWND h, Static& s) {
    PAINTSTRUCT ps{};
    HDC dc = begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    DWORD st = style(h);
    LONG t = LONG(st & SS_TYPEMASK);
    HBRUSH bg = ctl_color(h, dc, CTLCOLOR_STATIC);
    auto solid = [&](int color, bool frame) {
        HBRUSH b = CreateSolidBrush(GetSysColor(color));
        if (frame)
            FrameRect(dc, &rc, b);
        else
            FillRect(dc, &rc, b);
        DeleteObject(b);
    };
    switch (t) {
    case SS_BLACKRECT:
        solid(COLOR_WINDOWFRAME, false);
        break;
    case SS_GRAYRECT:
        solid(COLOR_BACKGROUND, false);
        break;
    case SS_WHITERECT:
        solid(COLOR_WINDOW, false);
        break;
    case SS_BLACKFRAME:
        solid(COLOR_WINDOWFRAME, true);
        break;
    case SS_GRAYFRAME:
        solid(COLOR_BACKGROUND, true);
        break;
    case SS_WHITEFRAME:
        solid(COLOR_WINDOW, true);
        break;
    case SS_ICON:
        FillRect(dc, &rc, bg);
        if (s.icon) DrawIcon(dc, 0, 0, s.icon);
        break;
    default: {
        HGDIOBJ old = s.font ? SelectObject(dc, s.font) : 0;
        // Longer text is cut to 1023 characters and the final zero.
        char text[1024];
        GetWindowText(h, text, sizeof text);
        if (t != SS_SIMPLE) FillRect(dc, &rc, bg);
        SetBkMode(dc, TRANSPARENT);
        if (st & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        // Without SS_NOPREFIX, DrawText takes & as the mark for an underlined letter; with it,
        // "&Label" is drawn as written.
        UINT f = DT_EXPANDTABS | ((st & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        // Left, centred and right text wraps at words; the types left over get a single line.
        if (t == SS_CENTER)
            f |= DT_CENTER | DT_WORDBREAK;
        else if (t == SS_RIGHT)
            f |= DT_RIGHT | DT_WORDBREAK;
        else if (t == SS_LEFT)
            f |= DT_LEFT | DT_WORDBREAK;
        else
            f |= DT_LEFT | DT_SINGLELINE;
        DrawText(dc, text, -1, &rc, f);
        // The DC must not keep the control's font selected when painting ends.
        if (old) SelectObject(dc, old);
    }
    }
    end_paint(h, &ps);
}

LRESULT CALLBACK static_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Static* s = g_statics.get(h);
    if (!s && msg != WM_NCCREATE) return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
    case WM_NCCREATE: {
        // Made before the icon is loaded, because SetWindowPos sends messages back to this
        // procedure, which need the state.
        Static& n = g_statics.make(h);
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        if ((cs->style & SS_TYPEMASK) == SS_ICON && cs->lpszName) {
            // The text names the icon in the creator's resources.
            LPCSTR name = cs->lpszName;
            // A name such as "#101" stands for the numeric resource 101; other names are passed on
            // as strings.
            if (name[0] == '#') name = MAKEINTRESOURCE(std::atoi(name + 1));
            n.icon = LoadIcon(cs->hInstance, name);
            // The control takes the size of an icon and keeps its position. If loading fails the
            // size stays as created, and paint fills only the background.
            if (n.icon)
                SetWindowPos(h, 0, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                             SWP_NOMOVE | SWP_NOZORDER);
            return TRUE;
        }
        return DefWindowProc(h, msg, wp, lp);
    }
    case WM_NCDESTROY:
        g_statics.drop(h);
        // s is no longer valid after the drop, so only the arguments are passed on.
        return DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case STM_SETICON: {
        // The previous icon goes back to the sender, who can then free it.
        HICON old = s->icon;
        s->icon = HICON(wp);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case STM_GETICON:
        return s->icon;
    case WM_SETTEXT: {
        // The default handler goes first, so the repaint reads the new text.
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_SETFONT:
        s->font = HFONT(wp);
        if (lp) InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return s->font;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, *s);
        return 0;
    case WM_ENABLE:
        // Text is drawn grey from WS_DISABLED, so a change of that state needs a repaint.
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

} // namespace

void register_static() {
    WNDCLASS wc{};
    wc.style = CS_PARENTDC;
    wc.lpfnWndProc = static_proc;
    wc.lpszClassName = "STATIC";
    win::register_system_class(wc);
}

} // namespace kestro::ctl
