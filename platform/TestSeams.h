#pragma once
// Every place where a test puts something of its own in place of the system, the user or the
// maker's server, with what each replaces. The seams are declared beside the code they serve;
// this header includes the platform's and names the programs' own.
//
// Both programs (platform):
//   SetProgramFolder (Application.h)        the folder of the running program file
//   SetEndProcessHandler (Application.h)    the end of the process at once, so the caller runs on
//   SetScriptedBoxes, QueueBoxAnswer,
//   RecordShownBoxes,
//   ShownBoxes (Dialogs.h)                  the user answering message, question and input boxes
//   SetOpenInBrowserHandler (Shell.h)       the desktop's browser: a recorder of the addresses
//   SetWriteCheck (FileUtil.h)              the system's write check, which root always passes
//   SetFolderReadAheadHook (FileListBox.h)  nothing: tells which folder readings ran ahead
//   XDG_RUNTIME_DIR (CloseListener.cpp)     the user's runtime folder: close sockets and locks
//   SetDownloadCertificateAuthorities
//   (UrlDownload.h)                         the system's trusted certificates: a test's own
//   SetThreadStartHook (Parallel.h)         the start of a thread: may refuse it, as a system
//                                           without threads to spare would
//   CUPS_SERVER, TMPDIR (environment)       the system's print server and its spool of job files
//
// GTivona (cardindex):
//   SetSearchWorkerStartHook (CardSearch.h) the start of a search worker: may refuse it, as a
//                                           system without threads to spare would
//   ArchivesReadDirectly (SevenZip.h)       nothing: tells which archives the module read by
//                                           its direct road rather than through libzip
//
// The updater (updater/Unit1.h, set by tests/gtupdt_testbuild.cpp):
//   VersionFileAddress, DownloadAddress     the maker's web server
//   UpdatePublicKey                         the maker's signing key
//   StepMs                                  the one-second step of the waits
//   VersionFileLimits, ProgramFileLimits    the bounds of a transfer that stalls
//   UpdaterTrace                            the user watching the window: every visible change

#include "Application.h"
#include "Dialogs.h"
#include "FileListBox.h"
#include "FileUtil.h"
#include "Parallel.h"
#include "Shell.h"
