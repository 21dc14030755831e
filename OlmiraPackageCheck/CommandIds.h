#pragma once
// The tool's command identifiers, resource numbers and status-bar indicator
// identifiers. The numbers are fixed (support notes and the suite's other
// tools name commands by them): never renumber. Each QAction carries its
// command identifier as its data().

namespace cmd {

// Resources.
constexpr int IDR_MAINFRAME = 128;       // main menu, toolbar, accelerators, icon, document string
constexpr int IDR_SMALL_ICON = 129;      // the 16-pixel application icon
constexpr int IDR_CNTR_INPLACE = 6;      // menu and keys while an object is edited in place
constexpr int IDD_ABOUTBOX = 100;
constexpr int AFX_IDS_APP_TITLE = 57344;    // "OlmiraPackageCheck"
constexpr int AFX_IDS_IDLEMESSAGE = 57345;  // "Ready"

// The tool's own commands.
constexpr int ID_CANCEL_EDIT_CNTR = 32768;  // Esc while editing in place (no in-place editing here)
constexpr int ID_PACKAGE_ANALYSIS = 32771;

// File.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_CLOSE = 57602;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PAGE_SETUP = 57605;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_DIRECT = 57608;
constexpr int ID_FILE_PRINT_PREVIEW = 57609;
constexpr int ID_FILE_MRU_FILE1 = 57616;  // ID_FILE_MRU_FILE1 + i for entry i
constexpr int ID_FILE_MRU_LAST = 57631;

// Edit.
constexpr int ID_EDIT_CLEAR = 57632;
constexpr int ID_EDIT_CLEAR_ALL = 57633;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_FIND = 57636;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_PASTE_SPECIAL = 57639;
constexpr int ID_EDIT_REPEAT = 57640;
constexpr int ID_EDIT_REPLACE = 57641;
constexpr int ID_EDIT_SELECT_ALL = 57642;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_EDIT_REDO = 57644;

// Embedded objects.
constexpr int ID_OLE_INSERT_NEW = 57856;
constexpr int ID_OLE_EDIT_LINKS = 57857;
constexpr int ID_OLE_EDIT_PROPERTIES = 57860;
constexpr int ID_OLE_VERB_FIRST = 57872;
constexpr int ID_OLE_VERB_LAST = 57887;

// View, window and application.
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;

// Control bars and status-bar panes.
constexpr int AFX_IDW_TOOLBAR = 59392;
constexpr int AFX_IDW_STATUS_BAR = 59393;
constexpr int ID_SEPARATOR = 0;  // the message pane
constexpr int ID_INDICATOR_EXT = 59136;
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;
constexpr int ID_INDICATOR_OVR = 59140;
constexpr int ID_INDICATOR_REC = 59141;

constexpr int kRecentFileCount = 4;  // entries of the recent-file list

}  // namespace cmd
