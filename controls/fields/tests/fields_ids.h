/*
 * Numbers the UI test's dialog and the controls in it.
 */
#pragma once
#define IDD_FIELDS 100
#define IDC_PHONE 101
#define IDC_AMOUNT 102
#define IDC_DATE 103
#define IDC_OWNDATE 104
#define IDC_LONGDATE 105
#define IDC_TIME 106
#define IDC_OTHER 107
