// Files dropped on windows, starting the program of a document, icons of programs.
#pragma once

#include "user.h"

#include <string>
#include <vector>

typedef HANDLE HDROP;

// ---- file drops
// A window that accepts drops gets WM_DROPFILES with the drop in wParam; it reads the names and
// the point, then frees the drop with DragFinish.
EXPORT void DragAcceptFiles(HWND hWnd, BOOL fAccept);
// iFile 0xFFFF: the number of files. A NULL buffer: the length of the name. Otherwise copies at
// most cb - 1 characters and a zero and returns the characters copied (0 for no such file).
EXPORT UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cb);
// The drop point in the client coordinates of the window; TRUE when it lies in the client area.
EXPORT BOOL DragQueryPoint(HDROP hDrop, LPPOINT lppt);
EXPORT void DragFinish(HDROP hDrop);

// ---- programs and documents
// Results below 32 are errors.
constexpr UINT SE_ERR_FNF = 2, SE_ERR_PNF = 3, SE_ERR_ACCESSDENIED = 5, SE_ERR_OOM = 8,
               SE_ERR_SHARE = 26, SE_ERR_ASSOCINCOMPLETE = 27, SE_ERR_DDETIMEOUT = 28,
               SE_ERR_DDEFAIL = 29, SE_ERR_DDEBUSY = 30, SE_ERR_NOASSOC = 31;

// "open" (or NULL) and "print" a document through the associations of WIN.INI [extensions]:
//   ext=program [arguments]        opens
//   ext.print=program [arguments]  prints
// "^" in an argument stands for the document's path without its extension ("^.txt"); without
// one the document is the last argument. A program that is a registered suite program runs as
// a task; any other is a host program (a host path, or a name looked up in PATH) started
// without a shell, with the document as the host path of its file. A suite program file
// (.EXE) given as lpFile runs with lpParameters. A host program started to "print" gets PRINTER
// and LPDEST naming the CUPS queue of the Windows default printer; without one it is refused
// (SE_ERR_NOASSOC).
EXPORT HINSTANCE ShellExecute(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                              LPCSTR lpDirectory, int nShowCmd);
// The first icons of a suite program or library (nIconIndex -1: how many it has). 1 for a file
// that is no program, 0 for a program without icons.
EXPORT HICON ExtractIcon(HINSTANCE hInst, LPCSTR lpszExeFileName, UINT nIconIndex);

namespace kestro::shell {

// Drops DOS paths on the window at a screen point (or its nearest ancestor that accepts
// drops). Call with the baton. False when no window there accepts them.
bool drop_files(POINT screen, const std::vector<std::string>& dos_paths);

// Drops host files (the SDL desktop): each becomes the DOS path of the mapped drive holding
// it; files outside every drive are refused with a message box. May be called from any thread.
void drop_host_files(POINT screen, const std::vector<std::string>& host_paths);
// The DOS path of a host file on a mapped drive, or "" when it lies outside every drive.
std::string dos_path_of_host(const std::string& host_path);

// Starts a host program with an argument vector (never through a shell), with extra_env
// ("NAME=value") over the desktop's environment. Returns an instance handle (> 32) that stays
// in the task list until the process ends, or an error below 32.
UINT exec_host(const std::vector<std::string>& argv, const std::string& host_dir = {},
               const std::vector<std::string>& extra_env = {});
// WinExec of a host program: the command line split at blanks ("..." keeps blanks together).
UINT win_exec_host(const std::string& command_line);

// Host processes started here that still run (for the task list).
struct HostProcess {
    HTASK task;
    HINSTANCE instance;
    std::string module; // upper-case program name, at most 8 characters
    int pid;
};
std::vector<HostProcess> host_processes();

} // namespace kestro::shell
