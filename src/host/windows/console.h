// The Console calls of this host's table (host/host.h states what each promises), and the
// code page of console output.
#pragma once

#include <cstdint>

#include "host/host.h"

uint16_t WinOpenConsole();
bool WinConsoleIsColour();
void WinSetConsoleAttribute(uint8_t attribute);
uint16_t WinWriteConsole(const uint8_t* text, uint16_t count);
uint8_t WinConsoleWhereX();
uint8_t WinConsoleWhereY();
uint8_t WinConsoleColumns();
bool WinConsoleGotoXY(uint8_t column, uint8_t row);
void WinConsoleClrEol();
void WinCloseConsole();

// ShowsUtf8 of this host's table: true for a console (standard output or CON on one), which
// shows characters whatever its code page: platform/utf8_lines.h gives it UTF-8 text.
bool WinShowsUtf8(FileHandle handle);

// WriteFile of this host's table: what goes to a console is that UTF-8 text, written as
// characters (WriteConsoleW); any other handle takes the bytes as they are (WinWriteFile).
uint16_t WinWriteFileOrScreen(FileHandle handle, const uint8_t* data, uint16_t count);

// Echoes the break key on the Console and gives the console back its own colour; called from
// the break handler's thread.
void WinConsoleBreakEcho();

// Makes the console's output code page 437 for the rest of the run, once, remembering the
// one it had; called when standard output or an output file is a console. The program's own
// text reaches a console as characters, whatever its code page.
void UseProgramCodePageForOutput();
// Gives the console its own output code page back.
void RestoreOutputCodePage();
