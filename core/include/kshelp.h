// KSHELP: the F1 help hook of dialog boxes. A dialog whose top window carries the property
// "HELP_PROPERTY" (a context of KsPath\KESTRO.HLP) or "KSCOMM_HELP_PROPERTY" (KsPath\KSCOMM.HLP)
// opens that help topic on F1.
#pragma once

#include <win16.h>

// The library's start and exit entries.
EXPORT int KSHELPLIBMAIN(HINSTANCE instance, LPSTR command_line);
EXPORT int KSHELPWEP(int exit_type);

// Install the one message-filter hook on the first registration; remove it on the last.
EXPORT void REGISTERHELP(void);
EXPORT void UNREGISTERHELP(void);
EXPORT LRESULT CALLBACK HELPMESSAGEFILTERHOOK(int code, WPARAM wParam, LPARAM lParam);
