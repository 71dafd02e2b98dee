// The main body of a run: start-up, banner, the phases in their order, and the end.
#pragma once

// Runs the program once; every road through it ends the process.
[[noreturn]] void RunProgram();

// Opens DataFile on QORL.DAT beside the program and brings QORL.IDX up to date, or ends the run
// with status 3.
void OpenDataFile();

// Writes the chosen entry, then closes DataFile (the selection has closed the byte view of
// IndexFile already).
void ShowAndClose();
