// Fax pages of the fax printer and the steps that make a job of them.
#include "faxpages.h"

#include "kernel.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "task.h"
#include "user.h"

#include <algorithm>
#include <cstring>

namespace kestro::faxdriver {
namespace {

constexpr UINT kSendFaxJobCommand = 5900;
constexpr const char* kSendFaxClass = "KesSendFax";
constexpr const char* kCaption = "Kestro Pro Driver";

typedef int16_t(WINAPI* DialFaxProc)(HWND, FaxJobRecord*);

template <size_t N> void copy_text(char (&to)[N], const std::string& from) {
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

bool white_at(const kestro::gdi::Surface& s, int x, int y) {
    const uint32_t c = s.get(x, y);
    return int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF) >= 384;
}

// Dial Fax of the dialog library, found by name when it is there.
int16_t dial_fax(HWND owner, FaxJobRecord& record) {
    HINSTANCE lib = LoadLibrary("KSDIALOG.DLL");
    if (lib <= 32) return -2;
    auto proc = reinterpret_cast<DialFaxProc>(GetProcAddress(lib, "DIALFAXDIALOGBOX"));
    int16_t r = proc ? proc(owner, &record) : int16_t(-2);
    FreeLibrary(lib);
    return r;
}

} // namespace

bool record_fine(const FaxJobRecord& r) {
    return r.RESOLUTION != 0 && r.RESOLUTION != 100;
}

FaxPage fax_page_of_rows(std::vector<uint8_t> rows, int count, bool raster_fine, bool fax_fine) {
    FaxPage p;
    p.fine = fax_fine;
    if (raster_fine == fax_fine) {
        p.rows = count;
        p.bits = std::move(rows);
        p.bits.resize(size_t(count) * kRowBytes, 0xFF);
        return p;
    }
    if (raster_fine) {
        // Two fine rows make one normal row; black wins.
        p.rows = (count + 1) / 2;
        p.bits.assign(size_t(p.rows) * kRowBytes, 0xFF);
        for (int y = 0; y < count; ++y) {
            const uint8_t* in = rows.data() + size_t(y) * kRowBytes;
            uint8_t* out = p.bits.data() + size_t(y / 2) * kRowBytes;
            for (int i = 0; i < kRowBytes; ++i)
                out[i] &= in[i];
        }
    } else {
        p.rows = count * 2;
        p.bits.resize(size_t(p.rows) * kRowBytes);
        for (int y = 0; y < count; ++y)
            for (int k = 0; k < 2; ++k)
                std::memcpy(p.bits.data() + size_t(2 * y + k) * kRowBytes,
                            rows.data() + size_t(y) * kRowBytes, kRowBytes);
    }
    return p;
}

FaxPage fax_page_of(const kestro::gdi::Surface& s, bool landscape, bool raster_fine,
                    bool fax_fine) {
    // Portrait rows of the fax: a landscape raster's column x becomes row x, its row y the
    // column (height - 1 - y).
    const int rows = landscape ? s.width : s.height;
    const int cols = landscape ? s.height : s.width;
    std::vector<uint8_t> bits(size_t(rows) * kRowBytes, 0xFF);
    if (!landscape && s.mono() && s.width >= kFaxWidth) {
        // Monochrome rows are already fax rows (1 = white, first pixel in the high bit).
        for (int y = 0; y < rows; ++y)
            std::memcpy(bits.data() + size_t(y) * kRowBytes, s.row(y), kRowBytes);
        return fax_page_of_rows(std::move(bits), rows, raster_fine, fax_fine);
    }
    for (int y = 0; y < rows; ++y) {
        uint8_t* out = bits.data() + size_t(y) * kRowBytes;
        for (int x = 0; x < std::min(cols, kFaxWidth); ++x) {
            bool white = landscape ? white_at(s, y, s.height - 1 - x) : white_at(s, x, y);
            if (!white) out[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        }
    }
    return fax_page_of_rows(std::move(bits), rows, raster_fine, fax_fine);
}

FaxMaker::~FaxMaker() {
    if (begun_) abort();
}

int FaxMaker::fail(const std::string& why) {
    reason_ = why;
    return -1;
}

int FaxMaker::begin(const std::string& document, HWND owner) {
    owner_ = owner;
    record_ = FaxJobRecord{};
    if (CREATEFAXJOB(&record_) == 0)
        return fail("No fax job can be made: the job queue cannot be opened.");
    copy_text(record_.APPL, document);
    if (DDECONNECTIONEXISTS() > 0) {
        // A "SendFax" conversation has given the recipients, resolution and schedule.
        int16_t active = 0;
        if (DDEPREPARETOFAX(&record_, &active) != 0)
            return fail("The recipients given by DDE cannot be taken.");
        dde_ = true;
        begun_ = true;
        return 1;
    }
    copy_text(record_.PHONE, "KSPRO.DRV");
    record_.FILES = 1; // the printed pages are the fax
    const int16_t r = dial_fax(owner_, record_);
    if (r == -2) return fail("The Dial Fax dialog is not available.");
    if (r == 0) return 0;
    output_only_ = r == -1;
    begun_ = true;
    return 1;
}

int FaxMaker::add_page(FaxPage page) {
    if (pages_.size() >= kMaxPages) return fail("A fax document holds at most 127 pages.");
    if (page.fine != fine()) {
        // The resolution changed in the second Dial Fax of a preview.
        page = fax_page_of_rows(std::move(page.bits), page.rows, page.fine, fine());
    }
    pages_.push_back(std::move(page));
    return 1;
}

// The pages as a new fax document; 0 on a failure (reason set).
DWORD FaxMaker::make_document() {
    FaxDocRecord doc{};
    doc.wType = FAXFILE_KSX;
    char path[81] = {};
    if (CREATEFAXDOC(&doc, path, owner_) != 0) {
        reason_ = "The fax document cannot be made.";
        return 0;
    }
    FaxFileInfo info{'0', 0, WORD(fine() ? KSXHDR_FINE : 0)};
    FAXFILEHANDLE f = OPENKSXFILE(path, FAXOPEN_CREATE, &info);
    bool ok = f != 0;
    for (size_t i = 0; ok && i < pages_.size(); ++i) {
        const FaxPage& p = pages_[i];
        FaxPageInfo pi{kFaxWidth, WORD(p.rows), BYTE(p.fine ? KSXPAGE_FINE : 0), KSXKIND_FAX};
        ok = OPENPAGEKSXFILE(f, SHORT(i + 1), T4_WHITEONE, &pi) == 0;
        // Bands of whole rows that a 16-bit count holds.
        for (int row = 0; ok && row < p.rows; row += 100) {
            const int n = std::min(100, p.rows - row);
            const WORD bytes = WORD(n * kRowBytes);
            ok = WRITEBMPKSXFILE(f, p.bits.data() + size_t(row) * kRowBytes, bytes) == SHORT(bytes);
        }
    }
    if (f && CLOSEKSXFILE(f) != 0) ok = false;
    if (!ok) {
        reason_ = "The fax pages cannot be written (is the disk full?).";
        OFSTRUCT of{};
        OpenFile(path, &of, OF_DELETE);
        return 0;
    }
    doc.wPages = WORD(pages_.size());
    doc.DocTags[0].wFrom = 1;
    doc.DocTags[0].wTo = WORD(pages_.size());
    if (VALIDATEFAXDOC(&doc, owner_) != 0) {
        reason_ = "The fax document cannot be stored.";
        OFSTRUCT of{};
        OpenFile(path, &of, OF_DELETE);
        return 0;
    }
    return doc.FaxLabel;
}

void FaxMaker::drop_document() {
    if (document_) {
        if (inserted_) UNLINKFAXDOC(document_, owner_);
        DELETEFAXDOC(document_, owner_);
    }
    document_ = 0;
}

bool FaxMaker::hand_to_sender() {
    if (HWND w = FindWindow(kSendFaxClass, nullptr))
        return PostMessage(w, WM_COMMAND, kSendFaxJobCommand, LPARAM(record_.JOB)) != 0;
    return INVOKEMODULE(owner_, kSendFaxClass, nullptr, "KSSENDER.EXE", SW_SHOWMINNOACTIVE,
                        nullptr) != 0;
}

int FaxMaker::finish() {
    if (!begun_) return fail("The document was not started.");
    if (pages_.empty() && !output_only_ && !record_.FAXLABEL)
        return fail("The document has no pages.");
    document_ = make_document();
    if (!document_) return -1;
    if (!dde_ && record_.DIALPREVIEW) {
        // The preview asked for in Dial Fax shows the printed document; Dial Fax then goes on
        // as before (its attachments land after the printed pages).
        record_.FAXLABEL = document_;
        const int16_t r = dial_fax(owner_, record_);
        if (r == -2) return fail("The Dial Fax dialog is not available.");
        if (r == 0) {
            abort();
            return 0;
        }
        output_only_ = r == -1;
        record_.DIALPREVIEW = 0;
    } else if (record_.FAXLABEL && record_.FAXLABEL != document_) {
        // Attachments chosen in Dial Fax follow the printed pages.
        const DWORD attachments = record_.FAXLABEL;
        COPYFAXPAGES(document_, -1, attachments, 1, -1, owner_);
        DELETEFAXDOC(attachments, owner_);
    }
    if (output_only_) {
        // Output to Fax Document: the document alone, under the label typed there.
        SETFAXNAME(document_, record_.DOCNAME, owner_);
        document_ = 0;
        begun_ = false;
        return 1;
    }
    if (LINKFAXDOC(document_, owner_) != 0) {
        drop_document();
        return fail("The fax document cannot be linked to its job.");
    }
    inserted_ = true;
    const std::string name = record_.DOCNAME[0] ? record_.DOCNAME : record_.APPL;
    SETFAXNAME(document_, name.c_str(), owner_);
    const int16_t pages = GETFAXPAGES(document_, owner_);
    record_.PAGES = WORD((record_.CONTROL & 0x1 ? 1 : 0) + (pages > 0 ? pages : 0));
    record_.FAXLABEL = document_;
    record_.FILES = 1;
    if (INSERTFAXJOB(record_.JOB, &record_) != 0) {
        drop_document();
        return fail("The fax job cannot be stored.");
    }
    VALIDATEFAXJOB(record_.JOB, 1);
    if (dde_) DDEPREPARENEXTFAX();
    document_ = 0;
    begun_ = false;
    hand_to_sender();
    return 1;
}

void FaxMaker::abort() {
    if (record_.FAXLABEL == document_) record_.FAXLABEL = 0;
    drop_document();
    if (record_.FAXLABEL && !inserted_) {
        // An attachments document that Dial Fax made for this job.
        DELETEFAXDOC(record_.FAXLABEL, owner_);
        record_.FAXLABEL = 0;
    }
    pages_.clear();
    begun_ = false;
}

} // namespace kestro::faxdriver
