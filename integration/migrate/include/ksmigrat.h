// KSMIGRAT: takes over the phone book and the transmit and receive logs of an earlier version,
// once, from the installation.
#pragma once

#include "win16.h"

// args: six words separated by blanks (new phone book directory, old program, transmit and
// receive directories, old phone book table, tag WIN1, WIN2, DOS3 or DOS4). -1 when nothing
// was done; else the n of the new book "convph<n>.dbf", or 0 without a new book.
EXPORT int16_t KSMIGRAT(HWND owner, LPCSTR args);

EXPORT BOOL CALLBACK PROMPTCONVERTDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK CONVERTNOTEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
