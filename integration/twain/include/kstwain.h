// KSTWAIN: scanning pages from an image source into fax documents, source selection and the
// scanned images' files.
#pragma once

#include "gdi.h"
#include "win16.h"

// Posted to the scanning window for each transferred image: wParam the packed bitmap's global
// handle (the receiver frees it), 0 when the transfer brought none.
constexpr UINT ScanImageMessage = 0x0400 + 1000;

// With a buffer (80 bytes at least): a new fax document of the pages scanned, its label or 0;
// the buffer ends with the document's name. Without: one image, its handle in the low word.
EXPORT LONG TWAINACQUIRE(HWND window, LPSTR buffer);
// 1 when a source was chosen.
EXPORT int16_t TWAINSELECTSOURCES(HWND window);
// type 1 appends the image as a KSX page (image 0 closes the file), 3 writes a BMP file.
EXPORT int16_t SAVEIMAGEFILE(HGLOBAL image, LPSTR file, int16_t type);
// A Save As dialog; the type of the chosen file by its extension: 1 KSX, 2 DCX, 3 BMP, 4 PCX.
EXPORT int16_t ASKSAVEFILENAME(HWND owner, LPSTR file);
EXPORT HBITMAP DIBTODDB(HWND window, HGLOBAL image);
EXPORT HPALETTE GETDIBPALLETTE(HWND window, HGLOBAL image);
EXPORT BOOL CALLBACK SAVEFAXINFODLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
