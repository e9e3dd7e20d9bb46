// Control and string ids of the migration's dialogs.
#pragma once

// Numbers the controls and strings that the prompt, the progress window and the message boxes look
// up; the values must agree with the dialog and string resources.
#define IDC_IMPORT_BOOK 200
#define IDC_IMPORT_LOGS 201
#define IDC_PROMPT_TEXT 202
#define IDC_YES 203
#define IDC_NO 204
#define IDC_STEP 310
#define IDC_FROM 311
#define IDC_TO 312
#define IDC_COUNT 313
#define IDC_TOTAL 314

#define IDS_STEP_BOOK 1000
#define IDS_STEP_TXLOG 1001
#define IDS_STEP_RXLOG 1002
#define IDS_NO_ORIGINAL 1003
#define IDS_CAPTION 1004
#define IDS_TOTAL 1005
#define IDS_BAD_ARGS 1006
#define IDS_BAD_LOG 1007
#define IDS_PAGES_LEFT_OUT 1008
#define IDS_PROMPT_WINDOWS 1009
#define IDS_PROMPT_DOS 1010
