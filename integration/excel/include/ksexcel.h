// KSEXCEL.XLL: the spreadsheet add-in that sends the current sheet as a fax through the fax
// printer driver, from a menu of its own.
#pragma once

#include "xlcall.h"

EXPORT int16_t XLAUTOOPEN(void);
EXPORT int16_t XLAUTOCLOSE(void);
EXPORT XLOPER* XLAUTOREGISTER(XLOPER* name);
EXPORT int16_t XLAUTOADD(void);
EXPORT int16_t XLAUTOREMOVE(void);
EXPORT XLOPER* XLADDINMANAGERINFO(XLOPER* action);
EXPORT int16_t FKESTROSEND(void);
EXPORT int16_t FKESTROREMOVE(void);
