// Print documents on printer DCs: pages are handed to the page sink as they are finished.
#include "gdi_private.h"

#include <algorithm>
#include <cstring>

using namespace kestro::gdi;

namespace {

// Carries a print document on a printer DC from StartDoc to EndDoc or AbortDoc, whether the
// program calls these directly or sends Escape codes, which are routed to the same functions. The
// DC holds the state: in_doc, in_page, band_open, page_no and the driver's job. EndPage shows the
// finished surface to the page sink, then to the job, and wipes it for the next page. Failed pages
// and aborts close the document in fail_document. The DC is looked up again after the abort
// procedure or the driver's start has run.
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

// On a 32-bit page this also sets the unused top byte, which is why page_drawn masks it off.
void clear_page(Dc& dc) {
    std::fill(dc.page->data.begin(), dc.page->data.end(), 0xFF);
    if (dc.record) *dc.record = PageRecord{};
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
    dc->page_no = 0;
    dc->doc_name = di && di->lpszDocName ? di->lpszDocName : "";
    dc->doc_output = di && di->lpszOutput ? di->lpszOutput : "";
    // Without a driver the job stays null and pages reach the page sink alone.
    if (dc->driver) {
        PrintStart s;
        s.hdc = hdc;
        s.driver = dc->driver_name;
        s.device = dc->device;
        s.port = dc->port;
        s.document = dc->doc_name;
        s.output = dc->doc_output;
        s.mode = dc->mode;
        s.geometry = dc->geometry;
        int result = SP_ERROR;
        // The driver may run a dialog; the DC may not survive what the user does there.
        std::unique_ptr<PrintJob> job = dc->driver->start(s, result);
        dc = printer(hdc);
        if (!dc) return SP_ERROR;
        // A positive code without a job becomes SP_ERROR, so the caller can't take it for a
        // started document; zero and negative codes pass unchanged.
        if (!job) return result > 0 ? SP_ERROR : result;
        dc->job = std::move(job);
    }
    dc->in_doc = true;
    dc->in_page = false;
    dc->band_open = false;
    // Wipes anything drawn before the document began, so it neither prints on page one nor counts
    // in page_drawn.
    clear_page(*dc);
    return 1;
}

EXPORT int StartPage(HDC hdc) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_ERROR;
    dc->in_page = true;
    return 1;
}

namespace {
// Ends the document after a failed page: the driver drops what it made.
int fail_document(Dc& dc, int code) {
    if (dc.job) {
        dc.job->abort();
        dc.job.reset();
    }
    // The flags are cleared before the end sink runs, so a sink that looks at the DC finds no open
    // document.
    dc.in_doc = dc.in_page = dc.band_open = false;
    clear_page(dc);
    if (end_sink()) end_sink()(dc.doc_name, true);
    return code;
}

// Something was drawn since the last page ended (a document drawn by escapes ends without a
// last NEWFRAME only when it is empty).
bool page_drawn(const Dc& dc) {
    // A non-empty record settles the question without a scan of the pixels.
    if (dc.record && !dc.record->ops.empty()) return true;
    const Surface& s = *dc.page;
    // Whole bytes are compared, row padding included; clear_page sets the padding bits too, so
    // they don't count as drawing.
    if (s.mono())
        return std::any_of(s.data.begin(), s.data.end(), [](uint8_t b) { return b != 0xFF; });
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if ((s.row32(y)[x] & 0xFFFFFF) != 0xFFFFFF) return true;
    return false;
}
} // namespace

EXPORT int EndPage(HDC hdc) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_ERROR;
    // A zero answer from the abort procedure drops the whole document, not just this page.
    if (dc->abort_proc && !dc->abort_proc(hdc, 0)) {
        AbortDoc(hdc);
        return SP_APPABORT;
    }
    // The abort procedure is the program's own code and may have deleted the DC or ended the
    // document.
    dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_APPABORT;
    ++dc->page_no;
    // The sink gets a pointer to the live surface, which is wiped below; pixels needed later must
    // be copied during the call.
    if (page_sink())
        page_sink()({dc->doc_name, dc->doc_output, dc->page_no, dc->dev.logpixelsx,
                     dc->dev.logpixelsy, dc->page.get()});
    if (dc->job) {
        int r = dc->job->page(*dc->page, dc->record.get());
        if (r <= 0) return fail_document(*dc, r < 0 ? r : SP_ERROR);
    }
    clear_page(*dc);
    dc->in_page = false;
    dc->band_open = false;
    return 1;
}

EXPORT int EndDoc(HDC hdc) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_ERROR;
    // A page drawn but not ended is part of the document.
    if (dc->in_page || dc->band_open || page_drawn(*dc)) {
        int r = EndPage(hdc);
        // EndPage has by now closed the document itself or found it gone, so the end sink must not
        // be told again here.
        if (r <= 0) return r;
    }
    dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_APPABORT;
    int r = 1;
    if (dc->job) {
        r = dc->job->end();
        // A job that can't finish is aborted before it is destroyed, and the end sink then gets
        // true.
        if (r <= 0) dc->job->abort();
        dc->job.reset();
    }
    dc->in_doc = false;
    if (end_sink()) end_sink()(dc->doc_name, r <= 0);
    return r > 0 ? 1 : r;
}

EXPORT int AbortDoc(HDC hdc) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc) return SP_ERROR;
    fail_document(*dc, 1);
    return 1;
}

EXPORT int SetAbortProc(HDC hdc, ABORTPROC proc) {
    Dc* dc = printer(hdc);
    if (!dc) return SP_ERROR;
    // Needs no open document, so it can be set before StartDoc; null turns the check off.
    dc->abort_proc = proc;
    return 1;
}

namespace {

// One band covers the printable page; the next call gives an empty band and ends the page.
int next_band(HDC hdc, void* out) {
    Dc* dc = printer(hdc);
    if (!dc || !dc->in_doc || !out) return SP_ERROR;
    RECT band{0, 0, 0, 0};
    // Calls alternate: the first returns the full page, the second ends the page and returns the
    // empty band. EndPage clears band_open, so a third call opens the next page.
    if (dc->band_open) {
        int r = EndPage(hdc);
        if (r <= 0) return r;
    } else {
        if (dc->abort_proc && !dc->abort_proc(hdc, 0)) {
            AbortDoc(hdc);
            return SP_APPABORT;
        }
        dc = printer(hdc);
        if (!dc || !dc->in_doc) return SP_APPABORT;
        dc->band_open = dc->in_page = true;
        band = {0, 0, int16_t(dc->dev.horzres), int16_t(dc->dev.vertres)};
    }
    std::memcpy(out, &band, sizeof band);
    return 1;
}

} // namespace

EXPORT int Escape(HDC hdc, int escape, int count, LPCSTR in, void* out) {
    Dc* dc = get_dc(hdc);
    if (!dc) return SP_ERROR;
    switch (escape) {
    case QUERYESCSUPPORT: {
        if (!in || count < 2) return 0;
        int16_t which;
        std::memcpy(&which, in, 2);
        // Must list the same codes as the outer switch; a case added there is reported as
        // unsupported until it is added here.
        switch (which) {
        case NEWFRAME:
        case ABORTDOC:
        case QUERYESCSUPPORT:
        case SETABORTPROC:
        case STARTDOC:
        case ENDDOC:
        case GETPHYSPAGESIZE:
        case GETPRINTINGOFFSET:
        case NEXTBAND:
            return 1;
        default:
            return 0;
        }
    }
    case STARTDOC: {
        // The input needs no terminator: "Report" with a count of 3 gives "Rep", and a negative
        // count gives an empty name.
        std::string name = in ? std::string(in, size_t(std::max(0, count))) : std::string();
        name = name.c_str(); // up to a NUL within count
        // out may carry a DOCINFO whose output names a file.
        const auto* given = static_cast<const DOCINFO*>(out);
        DOCINFO di{sizeof(DOCINFO), name.c_str(), given ? given->lpszOutput : nullptr};
        int r = StartDoc(hdc, &di);
        return r > 0 ? 1 : r;
    }
    case NEXTBAND:
        return next_band(hdc, out);
    case NEWFRAME:
        return EndPage(hdc);
    case ENDDOC:
        return EndDoc(hdc);
    case ABORTDOC:
        return AbortDoc(hdc);
    case SETABORTPROC: {
        ABORTPROC p;
        // The procedure address is the value of the pointer argument itself, so the bits of in are
        // copied, not what it points to.
        std::memcpy(&p, &in, sizeof p);
        return SetAbortProc(hdc, p);
    }
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
        if (!out) return SP_ERROR;
        const DeviceInfo& d = dc->dev;
        // A zero physical size falls back to the printable size.
        POINT p = escape == GETPHYSPAGESIZE ? POINT{int16_t(d.phys_w ? d.phys_w : d.horzres),
                                                    int16_t(d.phys_h ? d.phys_h : d.vertres)}
                                            : POINT{int16_t(d.offset_x), int16_t(d.offset_y)};
        std::memcpy(out, &p, sizeof p);
        return 1;
    }
    default:
        return 0; // not supported
    }
}
