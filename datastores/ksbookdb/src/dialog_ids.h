// Control ids of KSBOOKDB's dialogs.
#pragma once

// Assign Fields
#define IDC_AF_ASSIGN 100
#define IDC_AF_REMOVE 101
#define IDC_AF_STANDARD 102
#define IDC_AF_FOREIGN 103
#define IDC_AF_MAPFILE 104
#define IDC_AF_WARNED 105

// Select Phone Book
#define IDC_SEL_SELECTED 100
#define IDC_SEL_LIST 101
#define IDC_SEL_ADD 102
#define IDC_SEL_LINK 103
#define IDC_SEL_DELETE 104
#define IDC_SEL_COPY 105
#define IDC_SEL_CURRENT 106
#define IDC_SEL_CURRENT_LABEL 107
#define IDC_SEL_FILE 201
#define IDC_SEL_TYPE_LABEL 203
#define IDC_SEL_TYPE 204

// Phone Book Link and Copy Phone Book
#define IDC_FD_FILE 100
#define IDC_FD_DIR 101
#define IDC_FD_FILES 102
#define IDC_FD_DIRS 103
#define IDC_FD_SOURCE 104
#define IDC_FD_SOURCE_FILE 105
#define IDC_FD_NAME 106
#define IDC_FD_ASSIGN 1201
