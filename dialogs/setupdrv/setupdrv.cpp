// Fax printer driver setup (dialog 7000): paper size and length, resolution and orientation of
// the pages that the fax printer makes, kept in the driver profile.
#include "setupdrv_model.h"

#include "ksdialog.h"
#include "kscore.h"
#include "startup/library.h"

#include <cstring>

namespace {

using namespace ksdialog::setupdrv;

constexpr int kSize = 7006, kLength = 7007, kUnit = 7012, kNormal = 7008, kFine = 7009;
// kRefresh is a command that the change handlers send to the dialog themselves.
constexpr int kResolutionIcon = 113, kPortrait = 7010, kLandscape = 7011, kOrientationIcon = 115,
              kAbout = 7003, kRefresh = 300;
constexpr WORD kHelpContext = 6968;
// The custom size is the fourth list entry. refresh deletes and inserts at this index, so the
// three fixed sizes must come before it.
constexpr int kCustomIndex = 3;
constexpr const char* kStateProp = "Custom";
constexpr const char* kRecordProp = "HANDLE";

// The 8 bytes of the "Custom" property.
#pragma pack(push, 1)
struct CustomState {
    WORD length; // tenths of a millimetre
    WORD unit;   // 9206, 9207 or 9208
    // 100 or 200; handed to the length conversions together with the unit.
    WORD resolution;
    // Set while the code fills controls; length_changed and unit_changed then ignore the
    // notifications this causes.
    WORD busy;
};
#pragma pack(pop)
static_assert(sizeof(CustomState) == 8);

// What one run of the dialog needs. It lives in SETUPDRIVERDIALOGBOX's stack frame, and the dialog
// keeps a pointer to it.
struct Open {
    DriverProfile* record = nullptr;
    // True if the profile was loaded here, in which case accept also saves it.
    bool own = false;
    HGLOBAL own_block = 0;
    HICON icons[4] = {}; // portrait, landscape, normal, fine
};

// The dialog's state block, locked for the time of one use.
class StateLock {
  public:
    // Without the property or the lock the object tests false, and it must be tested before use.
    // Locks can nest: text set by size_changed brings a notification into length_changed, which
    // locks the same block, and GlobalLock counts both.
    explicit StateLock(HWND dlg) : h_(HGLOBAL(GetProp(dlg, kStateProp))) {
        s_ = h_ ? static_cast<CustomState*>(GlobalLock(h_)) : nullptr;
    }
    ~StateLock() {
        if (s_) GlobalUnlock(h_);
    }
    CustomState* operator->() const { return s_; }
    CustomState& operator*() const { return *s_; }
    explicit operator bool() const { return s_ != nullptr; }

  private:
    HGLOBAL h_;
    CustomState* s_;
};

bool custom_selected(HWND dlg) {
    return SendDlgItemMessage(dlg, kSize, CB_GETCURSEL, 0, 0) == kCustomIndex;
}

// Takes the length from the text field and not from the state, so the field must be filled before
// this is called. The width is fixed for each unit: 8.5, 210 or 1728.
std::string custom_entry(HWND dlg, const CustomState& s) {
    const char* width = s.unit == kInches ? "8.5" : s.unit == kMillimetres ? "210" : "1728";
    const std::string unit_short = ksdialog::text(s.unit == kInches        ? 9209
                                                  : s.unit == kMillimetres ? 9206
                                                                           : 9210);
    const std::string length = ksdialog::item_text(dlg, kLength, 16);
    return ksdialog::format(9203, width, length.c_str(), unit_short.c_str());
}

void show_length(HWND dlg, WORD v, WORD unit, WORD resolution) {
    SetDlgItemText(dlg, kLength, length_text(v, unit, resolution).c_str());
}

void set_icon(HWND dlg, int control, HICON icon) {
    SendDlgItemMessage(dlg, control, STM_SETICON, WPARAM(icon), 0);
}

void follow_resolution(HWND dlg, const Open& o) {
    set_icon(dlg, kResolutionIcon, IsDlgButtonChecked(dlg, kFine) ? o.icons[3] : o.icons[2]);
}
void follow_orientation(HWND dlg, const Open& o) {
    set_icon(dlg, kOrientationIcon, IsDlgButtonChecked(dlg, kLandscape) ? o.icons[1] : o.icons[0]);
}

void enable_custom(HWND dlg, bool on) {
    EnableWindow(GetDlgItem(dlg, kLength), on);
    EnableWindow(GetDlgItem(dlg, kUnit), on);
}

// Shows the custom length in its unit and renews the Custom entry of the size list.
void refresh(HWND dlg) {
    StateLock s(dlg);
    if (!s) return;
    // Setting the text below sends a change notification, which would otherwise lead through
    // length_changed back to here.
    s->busy = 1;
    HWND focus = GetFocus();
    // A field being typed in is left alone, or the text would be rewritten under the user's
    // cursor.
    if (focus != GetDlgItem(dlg, kLength)) show_length(dlg, s->length, s->unit, s->resolution);
    const std::string entry = custom_entry(dlg, *s);
    // Deleting the selected entry clears the selection, so the entry is selected again after the
    // insertion.
    SendDlgItemMessage(dlg, kSize, CB_DELETESTRING, kCustomIndex, 0);
    SendDlgItemMessage(dlg, kSize, CB_INSERTSTRING, kCustomIndex,
                       reinterpret_cast<LPARAM>(entry.c_str()));
    SendDlgItemMessage(dlg, kSize, CB_SETCURSEL, kCustomIndex, 0);
    if (focus) SetFocus(focus);
    s->busy = 0;
}

// Fills the controls from the profile. The state block becomes a window property at once, so
// WM_DESTROY frees it even if a later step returns false.
bool init(HWND dlg, Open* o) {
    ksdialog::set_state(dlg, o);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(CustomState));
    if (!block) return false;
    SetProp(dlg, kStateProp, HANDLE(block));
    // From here on the dialog frees the record block, in WM_DESTROY.
    if (o->own_block) SetProp(dlg, kRecordProp, HANDLE(o->own_block));
    ksdialog::open_dialog(dlg, kHelpContext);
    for (int i = 0; i < 4; ++i)
        o->icons[i] = LoadIcon(ksdialog::instance(), MAKEINTRESOURCE(7020 + i));
    const DriverProfile& p = *o->record;
    {
        StateLock s(dlg);
        if (!s) return false;
        s->busy = 1;
        s->unit = kInches;
        s->length = WORD(p.PaperLength);
        // Any stored value but 100 counts as 200, matching the button checked below.
        s->resolution = p.Resolution != 100 ? 200 : 100;
        for (UINT id : {9206u, 9207u, 9208u})
            SendDlgItemMessage(dlg, kUnit, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(ksdialog::text(id).c_str()));
        // List position plus kMillimetres gives the unit, so position 1 is inches and the order of
        // the texts above matters.
        SendDlgItemMessage(dlg, kUnit, CB_SETCURSEL, 1, 0);
        CheckRadioButton(dlg, kNormal, kFine, p.Resolution != 100 ? kFine : kNormal);
        follow_resolution(dlg, *o);
        SendDlgItemMessage(dlg, kLength, EM_LIMITTEXT, 5, 0);
        // Comes before custom_entry, which reads this field.
        show_length(dlg, s->length, kInches, s->resolution);
        for (UINT id : {9200u, 9201u, 9202u})
            SendDlgItemMessage(dlg, kSize, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(ksdialog::text(id).c_str()));
        const std::string entry = custom_entry(dlg, *s);
        SendDlgItemMessage(dlg, kSize, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        // Sizes 1, 5 and 9 map to the fixed entries 0, 1 and 2; any other stored size is shown as
        // Custom with its length.
        const int index = p.PaperSize == 1 ? 0 : p.PaperSize == 5 ? 1 : p.PaperSize == 9 ? 2 : 3;
        SendDlgItemMessage(dlg, kSize, CB_SETCURSEL, WPARAM(index), 0);
        enable_custom(dlg, index == kCustomIndex);
        CheckRadioButton(dlg, kPortrait, kLandscape, p.Orientation == 2 ? kLandscape : kPortrait);
        follow_orientation(dlg, *o);
        s->busy = 0;
    }
    return true;
}

// Shows the unit and length that go with the chosen size. A fixed size is not copied into the
// state, so the custom length and unit come back when Custom is chosen again.
void size_changed(HWND dlg) {
    StateLock s(dlg);
    if (!s) return;
    s->busy = 1;
    const LRESULT index = SendDlgItemMessage(dlg, kSize, CB_GETCURSEL, 0, 0);
    // In tenths of a millimetre: 2794 is 11 inches, since 11 x 25.4 mm = 279.4 mm, and 3556 is 14
    // inches.
    static const WORD lengths[] = {2794, 3556, 2970};
    if (index >= 0 && index < kCustomIndex) {
        // The third size is shown in millimetres, the first two in inches.
        const WORD unit = index == 2 ? kMillimetres : kInches;
        SendDlgItemMessage(dlg, kUnit, CB_SETCURSEL, WPARAM(unit - kMillimetres), 0);
        show_length(dlg, lengths[index], unit, s->resolution);
    } else {
        SendDlgItemMessage(dlg, kUnit, CB_SETCURSEL, WPARAM(s->unit - kMillimetres), 0);
        show_length(dlg, s->length, s->unit, s->resolution);
    }
    enable_custom(dlg, index == kCustomIndex);
    s->busy = 0;
}

void length_changed(HWND dlg) {
    {
        StateLock s(dlg);
        // The length counts only for the custom size, and not while the code itself writes the
        // field.
        if (!s || s->busy || !custom_selected(dlg)) return;
        WORD v = 0;
        // Text that cannot be read gives a beep, and the last good length stays in the state for
        // accept.
        if (!read_length(ksdialog::item_text(dlg, kLength, 16), s->unit, s->resolution, v)) {
            MessageBeep(0);
            return;
        }
        s->length = v;
    }
    // Sent after the block above has released its lock; refresh then renews the Custom entry with
    // the new length.
    SendMessage(dlg, WM_COMMAND, kRefresh, 0);
}

void resolution_changed(HWND dlg, const Open& o) {
    follow_resolution(dlg, o);
    bool again = false;
    {
        StateLock s(dlg);
        // The shown length is renewed here just for scan lines. The stored length in tenths of a
        // millimetre stays as it is.
        if (s && custom_selected(dlg) && s->unit == kScanLines) {
            s->resolution = IsDlgButtonChecked(dlg, kFine) ? 200 : 100;
            again = true;
        }
    }
    if (again) SendMessage(dlg, WM_COMMAND, kRefresh, 0);
}

void unit_changed(HWND dlg) {
    {
        StateLock s(dlg);
        if (!s || s->busy || !custom_selected(dlg)) return;
        const LRESULT index = SendDlgItemMessage(dlg, kUnit, CB_GETCURSEL, 0, 0);
        if (index < 0 || index > 2) return;
        // Only the unit changes; the stored length stays, and refresh shows it converted.
        s->unit = WORD(kMillimetres + index);
    }
    SendMessage(dlg, WM_COMMAND, kRefresh, 0);
}

void accept(HWND dlg, Open& o) {
    DriverProfile& p = *o.record;
    const LRESULT index = SendDlgItemMessage(dlg, kSize, CB_GETCURSEL, 0, 0);
    static const int16_t sizes[] = {1, 5, 9}, lengths[] = {2794, 3556, 2970};
    if (index >= 0 && index < kCustomIndex) {
        p.PaperSize = sizes[index];
        // The length of a fixed size comes from this table, whatever length was last entered for
        // Custom.
        p.PaperLength = lengths[index];
    } else {
        StateLock s(dlg);
        // 256 marks the custom size. If the state cannot be locked, the record keeps its old
        // length.
        p.PaperSize = 256;
        if (s) p.PaperLength = int16_t(s->length);
    }
    p.Resolution = IsDlgButtonChecked(dlg, kNormal) ? 100 : 200;
    p.Orientation = IsDlgButtonChecked(dlg, kLandscape) ? 2 : 1;
    // A record passed in by the caller is changed in place, and saving it is left to that caller.
    if (o.own) SETDRIVERPROFILE(&p);
}

void end(HWND dlg, Open& o, int result) {
    // The icons are the library's resources: the statics let go of them with the dialog.
    set_icon(dlg, kResolutionIcon, 0);
    set_icon(dlg, kOrientationIcon, 0);
    for (HICON& i : o.icons)
        i = 0;
    EndDialog(dlg, result);
}

} // namespace

EXPORT BOOL CALLBACK SETUPDRIVERDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until init has stored the pointer, hence the test before commands are handled.
    Open* o = ksdialog::state<Open>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        // On failure the dialog closes with 0, which SETUPDRIVERDIALOGBOX returns like any other
        // failure.
        if (!init(dlg, reinterpret_cast<Open*>(lp))) EndDialog(dlg, 0);
        return TRUE;
    case WM_COMMAND:
        if (!o) return FALSE;
        switch (LOWORD(wp)) {
        case kSize:
            if (HIWORD(lp) == CBN_SELCHANGE) size_changed(dlg);
            return TRUE;
        case kLength:
            if (HIWORD(lp) == EN_CHANGE) length_changed(dlg);
            return TRUE;
        case kUnit:
            if (HIWORD(lp) == CBN_SELCHANGE) unit_changed(dlg);
            return TRUE;
        case kNormal:
        case kFine:
            resolution_changed(dlg, *o);
            return TRUE;
        case kPortrait:
        case kLandscape:
            follow_orientation(dlg, *o);
            return TRUE;
        case kRefresh:
            refresh(dlg);
            return TRUE;
        case kAbout:
            if (auto about =
                    ksdialog::entry<int16_t(WINAPI*)(HWND, int16_t)>("KSDIALOG", "ABOUTDIALOGBOX"))
                about(dlg, 12);
            return TRUE;
        case IDOK:
            accept(dlg, *o);
            end(dlg, *o, IDOK);
            return TRUE;
        case IDCANCEL:
            end(dlg, *o, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // Removing the property returns the handle, so each block is freed once.
        if (HGLOBAL block = HGLOBAL(RemoveProp(dlg, kStateProp))) GlobalFree(block);
        if (HGLOBAL own = HGLOBAL(RemoveProp(dlg, kRecordProp))) {
            // Undoes the lock taken in SETUPDRIVERDIALOGBOX, which held the record in place while
            // the dialog used its pointer.
            GlobalUnlock(own);
            GlobalFree(own);
        }
        ksdialog::close_dialog(dlg);
        ksdialog::drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT int16_t SETUPDRIVERDIALOGBOX(HWND owner, LPARAM record) {
    Open o;
    HGLOBAL own = 0;
    if (record) {
        // The caller's record is edited directly; own stays false, so accept does not save it.
        o.record = reinterpret_cast<DriverProfile*>(record);
    } else {
        // Opened with 0 the dialog edits and saves its own copy of the profile.
        own = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DriverProfile));
        // Stays locked as long as the dialog runs, because o.record is a plain pointer into the
        // block.
        o.record = own ? static_cast<DriverProfile*>(GlobalLock(own)) : nullptr;
        if (!o.record) {
            if (own) GlobalFree(own);
            return 0;
        }
        GETDRIVERPROFILE(o.record);
        o.own = true;
        o.own_block = own; // property "HANDLE": freed when the dialog is destroyed
    }
    const int r =
        DialogBoxParam(ksdialog::instance(), MAKEINTRESOURCE(7000), owner,
                       reinterpret_cast<DLGPROC>(SETUPDRIVERDLGPROC), reinterpret_cast<LPARAM>(&o));
    if (r < 0 && own) {
        // The dialog never opened: the record was not handed to it.
        GlobalUnlock(own);
        GlobalFree(own);
    }
    // Returns 1 for OK, 2 for Cancel, and 0 if the dialog could not be opened or set up.
    return int16_t(r < 0 ? 0 : r);
}
