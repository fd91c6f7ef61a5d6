// Identifiers of the program's resources: icon, dialogs, controls, strings.
// Shared by setup.rc and the code; it holds only definitions, so that the
// resource compiler can read it and every layer may include it.
#pragma once

#define IDI_SETUP 128

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Dialog templates.
#define IDD_WAIT 201
#define IDD_PROGRESS 216
#define IDD_LOGIN 225

// Controls.
#define IDC_WAIT_TEXT 1001
#define IDC_PROGRESS_STATUS 1034
#define IDC_PROGRESS_BAR 1035
#define IDC_LOGIN_USER 1061
#define IDC_LOGIN_PASSWORD 1062
#define IDC_LOGIN_REMEMBER 1063
#define IDC_LOGIN_PROMPT 1067

// String table.
#define IDS_INSTALLING 153
#define IDS_TITLE 161
#define IDS_OPENING_SITE 198
#define IDS_DOWNLOADING 199
#define IDS_REBOOT_QUESTION 216
#define IDS_REBOOT_CAPTION 217
#define IDS_PREPARING 220
#define IDS_SEARCHING 223
#define IDS_OFFICE_2003 227
#define IDS_OFFICE_2007 228
#define IDS_OFFICE_2010 244
#define IDS_LOGIN_CAPTION 245
#define IDS_LOGIN_PROMPT 246
#define IDS_OFFICE_2013 267
