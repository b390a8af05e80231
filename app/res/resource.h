// Resource and control ids, shared by the resource script and the C++ code.
#pragma once

#define IDD_PANEL 101
#define IDI_PANEL_LARGE 103
#define IDI_PANEL_SMALL 104

#define IDC_CONTROLLER_LIST 1002
#define IDC_LEFT_SLIDER 1005
#define IDC_EXIT 1006
#define IDC_RIGHT_SLIDER 1007
#define IDC_RESET 1008
#define IDC_LINK 1009
