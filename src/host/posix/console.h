// The Console calls of this host's table (host/host.h states what each promises).
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t PosixOpenConsole();
bool PosixConsoleIsColour();
void PosixSetConsoleAttribute(uint8_t attribute);
uint16_t PosixWriteConsole(const uint8_t* text, uint16_t count);
uint8_t PosixConsoleWhereX();
uint8_t PosixConsoleWhereY();
uint8_t PosixConsoleColumns();
bool PosixConsoleGotoXY(uint8_t column, uint8_t row);
void PosixConsoleClrEol();
void PosixCloseConsole();

// Where and what the break handler writes to echo the break key.
void PosixConsoleBreakEcho(int* fd, const char** echo, size_t* length);
