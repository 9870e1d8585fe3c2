// Identifiers of the settings dialog's template and controls, shared by the
// resource script and the dialog code.
#pragma once

#define IDD_SETTINGS 101

#define IDC_MIN_BRIGHTNESS 1001
#define IDC_MAX_BRIGHTNESS 1002
#define IDC_MIN_BRIGHTNESS_TEXT 1003
#define IDC_MAX_BRIGHTNESS_TEXT 1004
#define IDC_DYNAMICITY 1005
#define IDC_DYNAMICITY_TEXT 1006
#define IDC_THRESHOLD 1007
#define IDC_THRESHOLD_TEXT 1008
#define IDC_CURVE_START 1009
#define IDC_CURVE_START_TEXT 1010
#define IDC_HOME_PAGE 1011
#define IDC_CURVE_END 1012
#define IDC_CURVE_END_TEXT 1013
#define IDC_SOURCE_MODE 1014
#define IDC_PREVIEW 1015
#define IDC_START_ANGLE 1020
#define IDC_START_ANGLE_TEXT 1021
#define IDC_END_ANGLE 1022
#define IDC_END_ANGLE_TEXT 1023
