// The print layouts of the logs on a printer context, without windows: the brief table and the
// detailed listing, their pages, headers and page breaks.
#pragma once

#include "gdi.h"
#include "ksjobs.h"

#include <functional>
#include <string>
#include <vector>

namespace kestro::logprt {

struct Margins {
    float left = 0, right = 0, top = 0, bottom = 0; // inches
};

// One column of the brief table, in display order.
struct Column {
    WORD id = 0;    // 5200..
    WORD width = 0; // characters
    bool visible = true;
    std::string title; // without the leading blank
};

// The x of each column of the brief table and how far its text may go.
struct ColumnPlace {
    int x = 0, right = 0;
    int chars = 0; // u_i: at most this many characters
    bool visible = false;
};
std::vector<ColumnPlace> place_columns(const std::vector<Column>& cols, int x0, int width);

struct Geometry {
    int x0 = 0, y0 = 0, width = 0, height = 0, line = 1;
    int right() const { return x0 + width; }
    int bottom() const { return y0 + height; }
};
// Margins that do not leave room for a line are cut down; negative ones count as 0.
Geometry geometry(HDC dc, const Margins& m, int line_height);

struct Job {
    int kind = 1; // 1 transmit, 2 receive
    bool detail = false;
    Margins margins;
    LOGFONT font{};
    std::vector<Column> columns;
    // Whether the record with that live row (entry less the deleted records before it) prints.
    std::function<bool(const FaxJobRecord&, LONG row)> chosen;
    // Polled at every page break; true stops the print.
    std::function<bool()> cancelled;
    // The document name and the record walk (ENUMTXLOGS or ENUMRXLOGS by default).
    std::function<int16_t(EnumDbaseRecordProc, LPARAM)> enumerate;
};

// The built-in body font: Arial, 8 points at the printer's resolution.
LOGFONT builtin_font(HDC dc);

enum class Result { printed, start_failed, cancelled, page_failed };
// Prints the log on the context: STARTDOC, the pages, then ENDDOC, or ABORTDOC when cancelled
// or a page could not be ejected.
Result print(HDC dc, const Job& job, const std::function<void()>& started = {});

// The lines of the detailed listing of one record (left, right), the comment split to fit.
struct DetailLine {
    std::string left, right;
};
std::vector<DetailLine> detail_lines(HDC dc, int kind, const FaxJobRecord& r, int comment_room);

} // namespace kestro::logprt
