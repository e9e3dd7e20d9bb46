// Ids of the framework's test program.
#pragma once

#define IDR_MAIN 2
#define IDR_FOLDER 3
#define IDD_NAME 100
#define IDC_NAME 101

// Which message maps hold a command id decides who handles it; tests post these ids to the main
// frame.
#define ID_VIEW_CMD 40001
#define ID_DOC_CMD 40002
#define ID_CHILD_CMD 40003
#define ID_MAIN_CMD 40004
#define ID_APP_CMD 40005
#define ID_EVERYWHERE 40006
#define ID_DOC_MAIN_APP 40007
#define ID_MAIN_APP 40008
#define ID_DISABLED 40009
#define ID_CHECKED 40010
#define ID_TEXT 40011
// No message map lists it, so its menu item and button are greyed.
#define ID_NOHANDLER 40012
#define ID_PANE 40013
#define ID_OPEN 40020
#define ID_MAXIMIZE 40021
#define ID_DIALOG 40022
#define ID_SCROLL 40023
#define ID_UNSCROLL 40024
