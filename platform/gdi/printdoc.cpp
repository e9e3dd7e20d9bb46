// Print documents on printer DCs: pages are handed to the page sink as they are finished.
#include "gdi_private.h"

#include <algorithm>
#include <cstring>

using namespace kestro::gdi;

namespace {

std::function<void(const PrintedPage&)>& page_sink() {
    static std::function<void(const PrintedPage&)> fn;
    return fn;
}
std::function<void(const std::string&, bool)>& end_sink() {
    static std::function<void(const std::string&, bool)> fn;
    return fn;
}

Dc* printer(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc && dc->kind == DcKind::Printer ? dc : nullptr;
}

void clear_page(Dc& dc) {
    std::fill(dc.page->data.begin(), dc.page->data.end(), 0xFF);
}

} // namespace

namespace kestro::gdi {
void set_page_sink(std::function<void(const PrintedPage&)> sink) {
    page_sink() = std::move(sink);
}
void set_document_end_sink(std::function<void(const std::string&, bool)> sink) {
    end_sink() = std::move(sink);
}
} // namespace kestro::gdi

EXPORT int StartDoc(HDC hdc, const DOCINFO* di) {
    Dc* dc = printer(hdc);
    if (!dc || dc->in_doc) return SP_ERROR;
    dc->in_doc = true;
    dc->in_page = false;
    dc->page_no = 0;
    dc->doc_name = di && di->lpszDocName ? di->lpszDocName : "";
    dc->doc_output = di && di->lpszOutput ? di->lpszOutput : "";
    clear_page(*dc);
    return 1;
}

EXPORT int StartPage(HDC hdc) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_ERROR;
    dc->in_page = true;
    return 1;
}

EXPORT int EndPage(HDC hdc) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_ERROR;
    if (dc->abort_proc && !dc->abort_proc(hdc, 0)) {
        AbortDoc(hdc);
        return SP_APPABORT;
    }
    ++dc->page_no;
    if (page_sink())
        page_sink()({dc->doc_name, dc->doc_output, dc->page_no, dc->dev.logpixelsx,
                     dc->dev.logpixelsy, dc->page.get()});
    clear_page(*dc);
    dc->in_page = false;
    return 1;
}

EXPORT int EndDoc(HDC hdc) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_ERROR;
    // A page drawn but not ended is part of the document.
    if (dc->in_page) EndPage(hdc);
    if (!dc->in_doc) return SP_APPABORT;
    dc->in_doc = false;
    if (end_sink()) end_sink()(dc->doc_name, false);
    return 1;
}

EXPORT int AbortDoc(HDC hdc) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_ERROR;
    dc->in_doc = dc->in_page = false;
    clear_page(*dc);
    if (end_sink()) end_sink()(dc->doc_name, true);
    return 1;
}

EXPORT int SetAbortProc(HDC hdc, ABORTPROC proc) {
    Dc* dc = printer(hdc);
    if (!dc) return SP_ERROR;
    dc->abort_proc = proc;
    return 1;
}

EXPORT int Escape(HDC hdc, int escape, int count, LPCSTR in, void* out) {
    Dc* dc = get_dc(hdc);
    if (!dc) return SP_ERROR;
    switch (escape) {
    case QUERYESCSUPPORT: {
        if (!in || count < 2) return 0;
        int16_t which;
        std::memcpy(&which, in, 2);
        switch (which) {
        case NEWFRAME:
        case ABORTDOC:
        case QUERYESCSUPPORT:
        case SETABORTPROC:
        case STARTDOC:
        case ENDDOC:
        case GETPHYSPAGESIZE:
        case GETPRINTINGOFFSET:
            return 1;
        default:
            return 0;
        }
    }
    case STARTDOC: {
        std::string name = in ? std::string(in, size_t(std::max(0, count))) : std::string();
        name = name.c_str(); // up to a NUL within count
        DOCINFO di{sizeof(DOCINFO), name.c_str(), nullptr};
        return StartDoc(hdc, &di) > 0 ? 1 : SP_ERROR;
    }
    case NEWFRAME: {
        int r = EndPage(hdc);
        if (r > 0) StartPage(hdc);
        return r;
    }
    case ENDDOC:
        return EndDoc(hdc);
    case ABORTDOC:
        return AbortDoc(hdc);
    case SETABORTPROC: {
        ABORTPROC p;
        std::memcpy(&p, &in, sizeof p);
        return SetAbortProc(hdc, p);
    }
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
        if (!out) return SP_ERROR;
        POINT p = escape == GETPHYSPAGESIZE
                      ? POINT{int16_t(dc->dev.horzres), int16_t(dc->dev.vertres)}
                      : POINT{0, 0};
        std::memcpy(out, &p, sizeof p);
        return 1;
    }
    default:
        return 0; // not supported
    }
}
