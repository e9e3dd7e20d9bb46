// The viewer's main window: opening and closing documents, page steps, the commands of menu
// and bars, layout, keys, dropped files and help.
#include "viewer.h"

#include "thumbgrid.h"
#include "tools.h"

#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksjobs.h"
#include "shellapi.h"
#include "task.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <strings.h>

namespace kestro::viewer {

namespace {

// Help contexts of the commands in help mode.
const std::map<int, int> kHelpContexts = {
    {5001, 6176}, {5002, 6180}, {5003, 6184}, {5004, 6192}, {5005, 6188}, {5006, 6196},
    {5007, 6208}, {5008, 6156}, {5009, 6216}, {5012, 6200}, {5013, 6204}, {5020, 6228},
    {5021, 6232}, {5022, 6236}, {5023, 6220}, {5024, 6224}, {5025, 6280}, {5026, 6284},
    {5027, 6308}, {5028, 6248}, {5030, 6276}, {5031, 6288}, {5032, 6300}, {5033, 6292},
    {5034, 6304}, {5035, 6296}, {5036, 6312}, {5041, 6252}, {5042, 6256}, {5043, 6260},
    {5044, 6264}, {5045, 6268}, {5046, 6272}, {5073, 6240}, {5074, 6244}, {5107, 6844},
    {5110, 6212}, {5050, 6316}, {5051, 6320}, {5052, 6324}, {5053, 6328}, {5054, 6332},
    {5055, 6336}, {5056, 6340}, {5057, 6344}, {5058, 6348}, {5059, 6352}, {5060, 6356},
    {5061, 6372}, {5062, 6376}, {5063, 6380}, {5064, 6384}, {5070, 6360}, {5071, 6364},
    {5072, 6368}, {5081, 6392}, {5082, 6388}, {5084, 6396}, {5085, 6400}, {5086, 6404},
    {5087, 6408}, {5088, 6412}, {5090, 6800}, {5091, 6804}, {5092, 6808}, {5093, 6812},
    {5094, 6780}, {5095, 6784}, {5096, 6796}, {5097, 6792},
};

// The profile item is joined directly to the file name, so it has to end in a separator. If the
// call leaves path empty, the result is the bare KESTRO.HLP.
std::string help_file() {
    char path[80] = "";
    GETKSPROFILEITEM(path, 202, sizeof path);
    return std::string(path) + "KESTRO.HLP";
}

// help_used is set before WinHelp is tried, so after a failed start WM_DESTROY still sends
// HELP_QUIT.
void help(UINT command, LPARAM data) {
    State& s = state();
    s.help_used = true;
    if (!WinHelp(s.main, help_file().c_str(), command, data))
        message(IDS_NO_HELP_PROGRAM, MB_ICONEXCLAMATION | MB_OK);
}

// A name the viewer takes from outside: short enough and on a drive.
bool name_allowed(const std::string& name) {
    if (name.size() > kNameMax) return false;
    // An empty name passes here, so callers have to cope with one themselves.
    if (name.empty()) return true;
    std::string full;
    // Only a path that resolves to a drive letter goes on: a network path such as \\server\x has a
    // backslash where the colon must be and is refused.
    if (dos::full_path(name, full) != 0 || full.size() < 2 || full[1] != ':') return false;
    // Drives count from 0, so "c:\fax.pcx" gives 'C' - 'A' = 2, and 2 must be in the list of
    // present drives.
    const int drive = std::toupper(static_cast<unsigned char>(full[0])) - 'A';
    const std::vector<int> mapped = dos::drives();
    return std::find(mapped.begin(), mapped.end(), drive) != mapped.end();
}

// The format comes from the string resources and may use fewer than the four numbers, since
// surplus arguments are ignored. Text beyond 199 characters is cut.
std::string printf_text(int id, int a, int b, int c = 0, int d = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, text(id).c_str(), a, b, c, d);
    return buf;
}

void set_pane(HWND pane, const std::string& t) {
    if (pane) SetWindowText(pane, t.c_str());
}

// Picks the message for a page file that would not open, by its type; types other than BMP, PCX
// and TIFF share the general one.
int type_message(int type) {
    switch (type) {
    case FAXFILE_BMP:
        return IDS_BMP_UNSUPPORTED;
    case FAXFILE_PCX:
        return IDS_PCX_UNSUPPORTED;
    case FAXFILE_TIFF:
        return IDS_TIFF_UNSUPPORTED;
    default:
        return IDS_NOT_SUPPORTED;
    }
}

// Records a cover page for the next open_document. The document's cover fields are written only
// after all checks pass, so a refused name leaves an earlier cover in place.
void take_cover(const char* name) {
    State& s = state();
    Document& d = s.doc;
    const std::string cover = name ? name : "";
    if (!name_allowed(cover)) {
        message(IDS_NAME_REFUSED, MB_ICONEXCLAMATION | MB_OK, cover.substr(0, kNameMax));
        return;
    }
    const int type = FILETYPE(cover.c_str());
    if (type < 0) {
        message(IDS_NOT_SUPPORTED, MB_ICONEXCLAMATION | MB_OK, cover);
        return;
    }
    FaxFileInfo info{};
    // The file is opened just to read its page count and closed again at once. A failed open and a
    // file without pages both end as 0 pages and get the same message.
    FAXFILEHANDLE h = OPENFAXFILE(cover.c_str(), 0, &info, SHORT(type));
    unsigned pages = h ? info.page_count : 0;
    if (h) CLOSEFAXFILE(h, SHORT(type));
    if (!pages) {
        message(IDS_NO_PAGES);
        return;
    }
    d.cover = cover;
    d.cover_type = type;
    d.covers = pages;
    d.delete_cover = false;
}

void show_page(bool first);

// Opens a database document when label is not 0, else the plain file and cover already stored in
// s.doc. Callers therefore fill s.doc.file after closing the old document and before calling this.
void open_document(DWORD label) {
    State& s = state();
    if (IsIconic(s.main)) ShowWindow(s.main, SW_RESTORE);
    if (s.open && !close_document()) return;
    Document& d = s.doc;
    // A cover named with "-C" goes at the close only when the suite made it for this viewer.
    d.delete_cover = false;
    if (!d.cover.empty()) {
        char docs[80] = "";
        GETKSPROFILEITEM(docs, 442, sizeof docs);
        const std::string dir = docs;
        // The min keeps substr from throwing when the cover's path is shorter than the directory;
        // base is then empty.
        const std::string base = d.cover.substr(std::min(d.cover.size(), dir.size()));
        // A generated name is the directory followed by exactly 12 characters: "CVR", five digits
        // and ".CVR", as in CVR00012.CVR. The length is tested first, so base + 8 is read only
        // when base is long enough.
        bool generated = d.cover.size() == dir.size() + 12 &&
                         strncasecmp(d.cover.c_str(), dir.c_str(), dir.size()) == 0 &&
                         strncasecmp(base.c_str(), "CVR", 3) == 0 &&
                         strcasecmp(base.c_str() + 8, ".CVR") == 0;
        for (int i = 3; generated && i < 8; ++i)
            generated = base[size_t(i)] >= '0' && base[size_t(i)] <= '9';
        d.delete_cover = generated;
    }
    if (label == 0 && d.file.empty() && d.covers == 0) {
        message(IDS_NO_PAGES);
        return;
    }
    d.label = label;
    if (label) {
        FaxDocRecord rec{};
        if (GETFAXDOC(label, &rec, s.main) != 0) {
            // With the label back at 0, a later close_document leaves the database alone: this
            // document was neither marked nor linked.
            d.label = 0;
            message(IDS_NO_DOCUMENT);
            return;
        }
        // Cover pages count as pages of the document: 3 fax pages with a 1-page cover make a total
        // of 4.
        d.total = rec.wPages + d.covers;
        d.name = rec.szName;
        SETFAXSTATUS(label, FAXDOC_VIEWED, 1, s.main);
        // The in-use bit is judged from the record as read before the viewer sets it. If the bit
        // was already there, we_marked stays false and close_document leaves it set.
        d.we_marked = (rec.wStatus & FAXDOC_IN_USE) == 0;
        if (d.we_marked) SETFAXSTATUS(label, FAXDOC_IN_USE, 1, s.main);
        LINKFAXDOC(label, s.main);
    } else {
        d.name = d.file.empty() ? d.cover : d.file;
    }
    s.page = 1;
    PageFile f;
    // From here on a failure goes through close_document, which takes back the in-use mark and the
    // link made above.
    if (!find_page_file(1, f)) {
        message(IDS_NO_PAGES);
        close_document();
        return;
    }
    if (!open_page_file(f)) {
        message(type_message(f.type), MB_ICONEXCLAMATION | MB_OK, f.path);
        close_document();
        update_command_state();
        return;
    }
    // A plain document has no database record to give its length, so the file is opened a second
    // time for its count. If that fails, or there is only a cover, the total is the cover pages
    // alone.
    if (!label) {
        FaxFileInfo info{};
        unsigned pages = 0;
        if (!d.file.empty()) {
            FAXFILEHANDLE h = OPENFAXFILE(d.file.c_str(), 0, &info, SHORT(d.file_type));
            if (h) {
                pages = info.page_count;
                CLOSEFAXFILE(h, SHORT(d.file_type));
            }
        }
        d.total = pages + d.covers;
    }
    // Both vectors get one entry per page, page n at index n - 1. They must be sized before
    // show_page, which indexes them, and a total of 0 must not reach it.
    d.wanted.assign(d.total, 0);
    d.applied.assign(d.total, 0);
    if (d.total == 0) {
        close_document();
        message(IDS_NO_PAGES);
        update_command_state();
        return;
    }
    const std::string caption = std::string(kTitle) + " - " + d.name;
    SetWindowText(s.main, caption.c_str());
    show_page(true);
}

// Loads and displays page s.page, whose file must already be open. open_document calls it
// directly; go_to gets here through the posted command 5080.
void show_page(bool first) {
    State& s = state();
    Document& d = s.doc;
    (void)first;
    // The current tool finishes first, while the bitmap it worked on is still the loaded one.
    if (s.hooks.Finish) s.hooks.Finish();
    set_pane(s.page_pane, printf_text(IDS_PAGE_OF, int(s.page), int(d.total)));
    if (!load_page()) {
        message(IDS_NO_PAGES);
        update_command_state();
        return;
    }
    // Bit 0 of page_flags makes the second number 200 instead of 100; the first is 200 in both
    // cases.
    const bool fine = s.info_rec.page_flags & 1;
    set_pane(s.info, printf_text(IDS_PAGE_INFO, 200, fine ? 200 : 100, s.info_rec.width,
                                 s.info_rec.height));
    uint16_t& wanted = d.wanted[s.page - 1];
    // The orientation in a KSX page header is taken once per page. PV_HEADER_ORIENTATION records
    // that, so a rotation chosen later survives leaving the page and coming back. Bits 4 and 5 of
    // page_kind hold it: 0x21 gives (0x21 >> 4) & 3 = 2.
    if (!(wanted & PV_HEADER_ORIENTATION) && s.current.type == FAXFILE_KSX) {
        wanted = uint16_t((wanted & ~PV_ORIENTATION) | ((s.info_rec.page_kind >> 4) & 3));
        wanted |= PV_HEADER_ORIENTATION;
    }
    s.scroll_x = s.scroll_y = 0;
    prepare_display();
    InvalidateRect(s.view, nullptr, TRUE);
    CheckMenuItem(GetMenu(s.main), 5073, (wanted & PV_REVERSED) ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(GetMenu(s.main), 5074, (wanted & PV_MIRRORED) ? MF_CHECKED : MF_UNCHECKED);
    update_command_state();
}

// Callers pass s.page - 1 or s.page + 1 unchecked: the range test here turns away page 0 before
// the first page and total + 1 after the last.
void go_to(unsigned page) {
    State& s = state();
    if (!s.open || page < 1 || page > s.doc.total || page == s.page) return;
    // An edit that cannot go to the cache keeps the page shown: leaving would lose it.
    if ((s.doc.wanted[s.page - 1] & PV_EDITED) && !write_page_to_cache(s.page)) return;
    s.page = page;
    PageFile f;
    if (!find_page_file(page, f)) {
        message(IDS_NO_PAGES);
        return;
    }
    // Pages of one file share the open handle, so the file is reopened only when path or type
    // changes.
    if (f.path != s.current.path || f.type != s.current.type) {
        if (!open_page_file(f)) {
            message(type_message(f.type), MB_ICONEXCLAMATION | MB_OK, f.path);
            close_document();
            update_command_state();
            return;
        }
    }
    // Within the same file only the page number differs, and it has to be recorded before the
    // posted 5080 loads the page.
    s.current = f;
    PostMessage(s.main, WM_COMMAND, 5080, 0);
}

void set_scale(int scale) {
    State& s = state();
    // Choosing the current scale again does nothing, except for the two fit scales: their result
    // depends on the window, so they are worked out anew.
    if (!s.open || scale == s.scale) {
        if (!(s.open && (scale == ScaleFitSides || scale == ScaleFitPage))) return;
    }
    if (s.hooks.Finish) s.hooks.Finish();
    s.scale = s.remembered_scale = scale;
    s.scroll_x = s.scroll_y = 0;
    prepare_display();
    InvalidateRect(s.view, nullptr, TRUE);
    write_settings();
    update_command_state();
}

void set_orientation(int o) {
    State& s = state();
    if (!s.open) return;
    Document& d = s.doc;
    uint16_t& w = d.wanted[s.page - 1];
    if ((w & PV_ORIENTATION) == o) return;
    // The other pages also get PV_HEADER_ORIENTATION; without it show_page would replace the
    // chosen orientation with the header's when a KSX page is first shown.
    if (s.all_pages)
        for (unsigned i = 0; i < d.total; ++i)
            if (i != s.page - 1)
                d.wanted[i] = uint16_t((d.wanted[i] & ~PV_ORIENTATION) | o | PV_HEADER_ORIENTATION);
    s.modified = true;
    // The tool finishes before the page's orientation changes, so its work ends in the orientation
    // it was done in.
    if (s.hooks.Finish) s.hooks.Finish();
    w = uint16_t((w & ~PV_ORIENTATION) | o);
    prepare_display();
    InvalidateRect(s.view, nullptr, TRUE);
    update_command_state();
}

// Turns reversing or mirroring on or off for the current page, or for all pages when all_pages is
// set.
void toggle_flag(uint16_t bit) {
    State& s = state();
    if (!s.open) return;
    Document& d = s.doc;
    // The new state comes from the current page and is then imposed, not flipped page by page:
    // with page 1 off and page 2 on, toggling on page 1 leaves both on.
    const bool on = !(d.wanted[s.page - 1] & bit);
    // PV_EDITED makes go_to write the page to the cache before leaving it.
    auto apply = [&](uint16_t& w) { w = uint16_t((on ? (w | bit) : (w & ~bit)) | PV_EDITED); };
    if (s.all_pages)
        for (uint16_t& w : d.wanted)
            apply(w);
    else
        apply(d.wanted[s.page - 1]);
    s.modified = true;
    CheckMenuItem(GetMenu(s.main), bit == PV_REVERSED ? 5073 : 5074,
                  on ? MF_CHECKED : MF_UNCHECKED);
    prepare_display();
    InvalidateRect(s.view, nullptr, TRUE);
    update_command_state();
}

void open_dialog() {
    State& s = state();
    static char name[80];
    std::memset(name, 0, sizeof name);
    OpenFaxRequest req{};
    req.owner = WORD(s.main);
    req.instance = WORD(s.instance);
    req.mask = 0x2000003D;
    req.file = name;
    // The dialog is looked up by name at run time; when the lookup gives null, the command ends
    // without a message.
    auto open = reinterpret_cast<decltype(&GETOPENFAXLABEL)>(dialog_entry("GETOPENFAXLABEL"));
    if (!open || open(&req) == 0) return;
    if (s.open && !close_document()) return;
    // Kind 29 means the choice is a database document and req.label names it; any other kind is
    // the type of the file in name.
    if (req.kind == 29) {
        // close_document keeps the last file name, so it is cleared here for a document opened by
        // label.
        s.doc.file.clear();
        open_document(req.label);
    } else {
        s.doc.file = name;
        s.doc.file_type = req.kind;
        open_document(0);
    }
}

// Name and type are checked before the open document is closed, so a bad name leaves the current
// fax on screen.
void open_file(const char* token) {
    State& s = state();
    const std::string name = token ? token : "";
    if (!name_allowed(name)) {
        message(IDS_NAME_REFUSED, MB_ICONEXCLAMATION | MB_OK, name.substr(0, kNameMax));
        return;
    }
    const int type = FILETYPE(name.c_str());
    if (type < 0) {
        message(IDS_NOT_SUPPORTED, MB_ICONEXCLAMATION | MB_OK, name);
        return;
    }
    if (s.open && !close_document()) return;
    s.doc.file = name;
    s.doc.file_type = type;
    open_document(0);
}

void invoke(const char* cls, const char* title, const char* program) {
    INVOKEMODULE(state().main, cls, title, program, 1, nullptr);
}

// The profile as it is once the bar or box the user hides has gone.
void write_settings_without(bool edit_bar, bool tool_box) {
    State& s = state();
    // The handles are set to 0 only while the profile is written and then put back, because the
    // destroy call that follows still needs the real windows.
    HWND e = s.edit, t = s.tool_box;
    if (edit_bar) s.edit = 0;
    if (tool_box) s.tool_box = 0;
    write_settings();
    s.edit = e;
    s.tool_box = t;
}

void layout(int w, int h);

// Carries out one command and tells whether it was handled; main_proc passes the rest to
// DefWindowProc. For some commands lp carries data: a label for 5011, a pointer to a name for 5200
// and 5201.
bool command(WPARAM id, LPARAM lp) {
    State& s = state();
    switch (id) {
    case 5001:
        open_dialog();
        return true;
    case 5002:
        // If the user cancels the close, the caption and panes still describe the open document
        // and stay as they are.
        if (close_document()) {
            SetWindowText(s.main, kTitle);
            set_pane(s.info, "");
            set_pane(s.page_pane, "");
        }
        return true;
    case 5003:
        if (s.open && save_in_place()) s.modified = false;
        update_command_state();
        return true;
    case 5005:
        save_as();
        return true;
    case 5009:
        PostMessage(s.main, WM_CLOSE, 0, 0);
        return true;
    case 5011:
        open_document(DWORD(lp));
        return true;
    case 5200:
        open_file(reinterpret_cast<const char*>(lp));
        return true;
    case 5201:
        take_cover(reinterpret_cast<const char*>(lp));
        return true;
    case 5080:
        show_page(false);
        return true;
    case 5202: {
        PageFile f;
        // The current page's file is looked up afresh, since it may now be a different one; it is
        // opened only when the path has changed, and then the page is shown again.
        if (find_page_file(s.page, f)) {
            if (f.path != s.current.path && !open_page_file(f)) return true;
            PostMessage(s.main, WM_COMMAND, 5080, 0);
        }
        return true;
    }
    case 5081:
        go_to(s.page - 1);
        return true;
    case 5082:
        go_to(s.page + 1);
        return true;
    case 5084:
    case 5085:
    case 5086:
    case 5087:
        // 5084 to 5087 mean pages 1 to 4; go_to ignores a page beyond the last.
        go_to(unsigned(id - 5083));
        return true;
    case 5088:
        if (s.open && s.doc.total > 1) {
            // The dialog gets the current page in the low word and the total in the high word. A
            // result of 0 or less leaves the page as it is.
            const int n = DialogBoxParam(s.instance, "VIEWPAGE", s.main, PAGEXDLGPROC,
                                         MAKELPARAM(s.page, s.doc.total));
            if (n > 0) go_to(unsigned(n));
        }
        return true;
    case 5054:
    case 5055:
    case 5056:
    case 5057:
    case 5058:
    case 5059:
    case 5060:
        // Command ids and scale values must stay in step: 5054 gives 6 and 5060 gives 12.
        set_scale(int(id) - 5048);
        return true;
    case 5061:
    case 5062:
    case 5063:
    case 5064:
        // 5061 to 5064 give orientations 0 to 3.
        set_orientation(int(id) - 5061);
        return true;
    case 5073:
        toggle_flag(PV_REVERSED);
        return true;
    case 5074:
        toggle_flag(PV_MIRRORED);
        return true;
    case 5070:
        s.anti_aliased = !s.anti_aliased;
        CheckMenuItem(GetMenu(s.main), 5070, s.anti_aliased ? MF_CHECKED : MF_UNCHECKED);
        if (s.open) {
            prepare_display();
            InvalidateRect(s.view, nullptr, TRUE);
        }
        write_settings();
        update_command_state();
        return true;
    case 5028:
        s.all_pages = !s.all_pages;
        CheckMenuItem(GetMenu(s.main), 5028, s.all_pages ? MF_CHECKED : MF_UNCHECKED);
        update_command_state();
        return true;
    case 5050:
    case 5052: {
        bool& shown = id == 5050 ? s.control_shown : s.status_shown;
        shown = !shown;
        CheckMenuItem(GetMenu(s.main), UINT(id), shown ? MF_CHECKED : MF_UNCHECKED);
        ShowWindow(id == 5050 ? s.control : s.status, shown ? SW_SHOW : SW_HIDE);
        // The posted WM_SIZE repeats the last client size, so layout shares out the space again
        // with the bar shown or hidden.
        PostMessage(s.main, WM_SIZE, 0, MAKELPARAM(s.last_w, s.last_h));
        return true;
    }
    case 5051:
        if (s.edit) {
            // With lp 0 the hidden state is written to the profile first; any other lp takes the
            // bar away without touching the profile.
            if (lp == 0) write_settings_without(true, false);
            destroy_edit_bar();
        } else {
            make_edit_bar();
        }
        update_command_state();
        // The edit bar takes height from the page view, so the window is laid out again; the tool
        // box has no place in layout and needs no such call.
        layout(s.last_w, s.last_h);
        return true;
    case 5053:
        if (s.tool_box) {
            if (lp == 0) write_settings_without(false, true);
            destroy_tool_box();
            close_fill_palette();
            s.edit_mode = false;
        } else if (make_tool_box()) {
            s.edit_mode = true;
        }
        update_command_state();
        return true;
    case 5004:
        if (!s.edit_mode) {
            // 5051 and 5053 are toggles, so each is posted only when its window is not yet in the
            // wanted state. They run after this command returns, and 5053 then sets edit_mode
            // again by whether the tool box could be made.
            if (!s.edit) PostMessage(s.main, WM_COMMAND, 5051, 0);
            if (!s.tool_box) PostMessage(s.main, WM_COMMAND, 5053, 0);
            s.edit_mode = true;
        } else {
            if (s.edit) PostMessage(s.main, WM_COMMAND, 5051, 0);
            if (s.tool_box) PostMessage(s.main, WM_COMMAND, 5053, 0);
            PostMessage(s.main, WM_COMMAND, 5030, 0);
            s.edit_mode = false;
        }
        update_command_state();
        return true;
    case 5008:
        SETUPPRINTER(s.main, nullptr, 64);
        return true;
    case 5006:
        send_fax();
        update_command_state();
        return true;
    case 5007:
        print_fax();
        update_command_state();
        return true;
    case 5110:
        recognize();
        update_command_state();
        return true;
    case 5012:
        scan();
        return true;
    case 5071:
        toggle_thumbnail_mode(lp);
        return true;
    case kGridId:
        thumbnail_notice(lp);
        return true;
    case 5013:
        select_source();
        return true;
    case 5090:
        invoke("KesSendFax", nullptr, "KSSENDER.EXE");
        return true;
    case 5091:
        invoke("KesTxLog", nullptr, "KSOUTLOG.EXE");
        return true;
    case 5092:
        invoke("KesRecvFax", nullptr, "KSRECVER.EXE");
        return true;
    case 5093:
        invoke("KesRxLog", nullptr, "KSINLOG.EXE");
        return true;
    case 5095:
        invoke("KSPrintManager", nullptr, "KSPRINTR.EXE");
        return true;
    case 5096:
        invoke("Kestro Professional", nullptr, "Kestro.exe");
        return true;
    case 5097:
        invoke(nullptr, "Fax Manager", "KSDESK.EXE");
        return true;
    case 5094:
        PHONEBOOKDIALOGBOX(s.main, 0);
        return true;
    case 5100:
        help(HELP_CONTEXT, 6172);
        return true;
    case 5101:
        help(HELP_CONTENTS, 0);
        return true;
    case 5102:
        help(HELP_PARTIALKEY, LPARAM(""));
        return true;
    case 5103:
        help(HELP_CONTEXT, 6832);
        return true;
    case 5105:
        help(HELP_CONTEXT, 6836);
        return true;
    case 5106:
        help(HELP_CONTEXT, 6840);
        return true;
    case 5104:
        // This goes round help(), so it leaves help_used alone and shows no message on failure.
        WinHelp(s.main, "WINHELP.HLP", HELP_CONTENTS, 0);
        return true;
    case 5107:
        ABOUTDIALOGBOX(s.main, 9);
        return true;
    default:
        // The editing tools, magnifier and clipboard; any other command of the range ends the
        // current tool and changes nothing else.
        if (tool_command(id, lp)) return true;
        if (id >= 5001 && id <= 5110) {
            if (s.hooks.Finish) s.hooks.Finish();
            update_command_state();
            return true;
        }
        return false;
    }
}

// Shares the client area among control bar, edit bar, status bar and page view, in that order of
// claim. A bar gets its height only if that is less than what is left, else 0. With h 60 and bars
// of 30, 28 and 20: top becomes 30, then 58, the status bar gets 0 and the view 2.
void layout(int w, int h) {
    State& s = state();
    s.last_w = w;
    s.last_h = h;
    int top = 0, bottom = h;
    const int ch = s.control_shown ? control_bar_height() : 0;
    const int sh = s.status_shown ? status_bar_height() : 0;
    const int cbar = ch < h ? ch : 0;
    MoveWindow(s.control, 0, 0, cbar ? w : 0, cbar, TRUE);
    top += cbar;
    const int eh = edit_bar_height();
    const int ebar = eh < h - top ? eh : 0;
    if (s.edit) MoveWindow(s.edit, 0, top, ebar ? w : 0, ebar, TRUE);
    top += ebar;
    const int sbar = sh < h - top ? sh : 0;
    MoveWindow(s.status, 0, h - sbar, sbar ? w : 0, sbar, TRUE);
    layout_status_bar(w);
    bottom -= sbar;
    MoveWindow(s.view, 0, top, w, bottom - top > 0 ? bottom - top : 0, TRUE);
    // The fit scales depend on the view's size, so the display is made again once the view has
    // moved. A size of 0, as when minimized, is skipped.
    if (s.open && w && h && (s.scale == ScaleFitSides || s.scale == ScaleFitPage)) {
        prepare_display();
        InvalidateRect(s.view, nullptr, FALSE);
    }
}

// Turns keys into scroll messages posted to the page view. Horizontal scrolling uses the vertical
// names, whose codes are the same: SB_LINEUP is also one line left, SB_TOP the left edge.
void keys(WPARAM vk) {
    const HWND v = state().view;
    switch (vk) {
    case VK_PRIOR:
        PostMessage(v, WM_VSCROLL, SB_PAGEUP, 0);
        break;
    case VK_NEXT:
        PostMessage(v, WM_VSCROLL, SB_PAGEDOWN, 0);
        break;
    case VK_END:
        PostMessage(v, WM_VSCROLL, SB_BOTTOM, 0);
        break;
    case VK_HOME:
        PostMessage(v, WM_HSCROLL, SB_TOP, 0);
        PostMessage(v, WM_VSCROLL, SB_TOP, 0);
        break;
    case VK_LEFT:
        PostMessage(v, WM_HSCROLL, SB_LINEUP, 0);
        break;
    case VK_RIGHT:
        PostMessage(v, WM_HSCROLL, SB_LINEDOWN, 0);
        break;
    case VK_UP:
        PostMessage(v, WM_VSCROLL, SB_LINEUP, 0);
        break;
    case VK_DOWN:
        PostMessage(v, WM_VSCROLL, SB_LINEDOWN, 0);
        break;
    case VK_DELETE:
        // Delete acts as a backspace character and so reaches the current tool through WM_CHAR and
        // tool_char.
        PostMessage(state().main, WM_CHAR, VK_BACK, 0);
        break;
    default:
        break;
    }
}

// The label sought and the answer pass between job_holds and its callback through these two
// variables, so only one search can run at a time.
DWORD g_held_label = 0;
bool g_held = false;

int16_t CALLBACK job_holds_proc(FaxJobRecord* record, LONG) {
    if (record && record->FAXLABEL == g_held_label) {
        g_held = true;
        return 1;
    }
    return 0;
}

// Whether a queued job holds the document.
bool job_holds(DWORD label) {
    char jobs[200] = "";
    GETJOBLISTFILE(jobs);
    if (!dos::file_exists(jobs)) return false; // no job list: no job
    FaxJobRecord buffer{};
    g_held_label = label;
    // Cleared before each enumeration, since the callback only ever sets it.
    g_held = false;
    ENUMFAXJOBS(job_holds_proc, &buffer);
    return g_held;
}

} // namespace

FARPROC dialog_entry(const char* name) {
    // GetModuleHandle finds only a library that is already loaded; it neither loads one nor adds a
    // reference.
    HMODULE m = GetModuleHandle("KSDIALOG");
    return m ? GetProcAddress(m, name) : nullptr;
}

// Returns false when the document must stay open, and callers then have to give up what they were
// doing. It also cleans up after an open that failed halfway, so it does not ask for s.open.
bool close_document() {
    State& s = state();
    Document& d = s.doc;
    if (s.modified) {
        const int answer = message(IDS_MODIFIED, MB_YESNOCANCEL | MB_ICONEXCLAMATION, d.name);
        if (answer == IDYES) {
            // A save that fails leaves modified set and so counts like Cancel: the close is called
            // off and the changes are kept.
            if (save_in_place()) s.modified = false;
        } else if (answer == IDNO) {
            s.modified = false;
        }
        if (s.modified) return false;
    }
    end_thumbnail_mode();
    free_page();
    s.cache.close();
    // The page file is closed before the cover is deleted, because the cover may be the very file
    // that is open.
    close_page_file();
    if (d.delete_cover && !d.cover.empty()) dos::delete_file(d.cover);
    if (d.label) {
        // The in-use bit goes only when this viewer set it and no job holds the document.
        if (d.we_marked && !job_holds(d.label)) SETFAXSTATUS(d.label, FAXDOC_IN_USE, 0, s.main);
        // The link made by open_document is undone whether or not the in-use bit was this
        // viewer's.
        UNLINKFAXDOC(d.label, s.main);
    }
    const std::string file = d.file;
    const int file_type = d.file_type;
    // The reset also clears label, cover and delete_cover, so a second close repeats neither the
    // database calls nor the deletion.
    d = Document{};
    d.file = file; // 5011 with 0 reopens the last named file
    d.file_type = file_type;
    s.open = false;
    s.page = 0;
    s.modified = false;
    s.all_pages = false;
    read_settings();
    InvalidateRect(s.view, nullptr, TRUE);
    // The old tool's Finish has to run before the pointer's hooks replace it.
    if (s.hooks.Finish) s.hooks.Finish();
    s.tool = Tool::Pointer;
    s.hooks = pointer_hooks();
    s.cursor = LoadCursor(0, IDC_ARROW);
    update_command_state();
    return true;
}

// Gathers the viewer's state into one ViewState, lets command_state work out what is enabled and
// checked, and applies that to menu and buttons. Call it after any change to state that a command
// depends on.
void update_command_state() {
    State& s = state();
    ViewState v;
    v.open = s.open;
    v.thumbnails = s.thumbnails != 0;
    v.low_memory = s.low_memory;
    v.anti_aliased = s.anti_aliased;
    v.scale = s.scale;
    v.page = s.page;
    v.total = s.doc.total;
    // s.page is 0 with no document, and the page vectors can still be empty while one is being
    // opened; without this test, wanted would be read out of range.
    if (s.open && s.page >= 1 && s.page <= s.doc.wanted.size()) {
        v.wanted = s.doc.wanted[s.page - 1];
        v.applied = s.flags;
    }
    v.tool = s.tool;
    v.all_pages = s.all_pages;
    v.edit_mode = s.edit_mode;
    v.edit_bar = s.edit != 0;
    v.tool_box = s.tool_box != 0;
    tool_view_state(v);
    s.commands = command_state(v);
    HMENU menu = GetMenu(s.main);
    for (const auto& [id, item] : s.commands.menu) {
        EnableMenuItem(menu, UINT(id), MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
        CheckMenuItem(menu, UINT(id), MF_BYCOMMAND | (item.checked ? MF_CHECKED : MF_UNCHECKED));
    }
    CheckMenuItem(menu, 5050, s.control_shown ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(menu, 5052, s.status_shown ? MF_CHECKED : MF_UNCHECKED);
    // The buttons come last, when s.commands already holds the new state.
    apply_button_states();
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_COMMAND:
        if (s.help_mode) {
            // Help mode lasts for one command: that command shows its help topic, or a message if
            // it has none, and is not carried out.
            s.help_mode = false;
            const auto it = kHelpContexts.find(int(wp));
            if (it != kHelpContexts.end())
                help(HELP_CONTEXT, it->second);
            else
                message(IDS_NO_HELP, MB_OK);
            return 0;
        }
        if (command(wp, lp)) return 0;
        break;
    case WM_SIZE:
        s.maximized = wp == SIZE_MAXIMIZED;
        s.minimized = wp == SIZE_MINIMIZED;
        layout(LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // In thumbnail mode plain keys go to the grid. System keys still take the normal way and
        // reach DefWindowProc, which Alt combinations need.
        if (s.thumbnails && msg == WM_KEYDOWN) {
            SendMessage(s.thumbnails, msg, wp, lp);
            return 0;
        }
        keys(wp);
        break;
    case WM_CHAR:
        if (tool_char(wp)) return 0;
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        tool_focus(msg == WM_SETFOCUS);
        break;
    case WM_DROPFILES: {
        HDROP drop = HDROP(wp);
        // Static because the posted command carries only a pointer, which is read after this
        // handler has returned.
        static char name[kNameMax + 1];
        std::memset(name, 0, sizeof name);
        std::string first;
        // Index -1 asks for the number of files; only the first one dropped is opened. Its name is
        // copied before DragFinish frees the drop.
        if (DragQueryFile(drop, UINT(-1), nullptr, 0) > 0) {
            char buf[260] = "";
            DragQueryFile(drop, 0, buf, sizeof buf);
            first = buf;
        }
        DragFinish(drop);
        // The length test protects the copy below: 79 characters and the terminator just fill
        // name.
        if (first.size() > kNameMax) {
            message(IDS_NAME_REFUSED, MB_ICONEXCLAMATION | MB_OK, first.substr(0, kNameMax));
        } else if (!first.empty()) {
            std::strcpy(name, first.c_str());
            PostMessage(hwnd, WM_COMMAND, 5200, LPARAM(name));
        }
        return 0;
    }
    case WM_ENTERIDLE:
        // F1 held down in an open menu turns help mode on and posts Return to the menu's window.
        // That picks the highlighted item, whose WM_COMMAND then brings up help instead of acting.
        if (wp == MSGF_MENU && (GetKeyState(VK_F1) & 0x8000)) {
            s.help_mode = true;
            PostMessage(HWND(lp), WM_KEYDOWN, VK_RETURN, 0);
        }
        return 0;
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
        // While recognition runs, returning 0 refuses both the close and the end of the Windows
        // session.
        if (recognizing()) {
            MessageBeep(0);
            return 0;
        }
        // The settings are written first because close_document reads them back from the profile,
        // which would undo changes not yet saved.
        write_settings();
        if (!close_document()) return 0;
        free_page();
        // Going on to DefWindowProc destroys the window for WM_CLOSE and agrees to the end of the
        // session for WM_QUERYENDSESSION.
        break;
    case WM_DESTROY:
        if (s.hooks.Finish) s.hooks.Finish();
        // HELP_QUIT tells the help program that this window no longer needs it; it is sent only if
        // help was asked for.
        if (s.help_used) WinHelp(hwnd, help_file().c_str(), HELP_QUIT, 0);
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

} // namespace kestro::viewer

EXPORT LRESULT CALLBACK MAINWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::main_proc(hwnd, msg, wp, lp);
}
