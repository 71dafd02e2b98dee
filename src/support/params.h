// The command-parameter reader: the platform's parameter list split from the raw command tail,
// and NextParam, which adds quoting (a quoted parameter is taken whole from the tail) and #nnn
// character codes.
#pragma once

#include <cstdint>

#include "support/short_string.h"

// The parameter list as the platform splits the tail: words separated by any byte from 0 to 32.
int16_t ParamCount(const ShortString& tail);
// Parameter n (from 1) of the list; the empty text when there is no such parameter.
ShortString ParamStr(const ShortString& tail, int16_t n);

// Reads the parameter after index (the last one consumed) and leaves index on the last
// parameter it used. With quotesOn, a parameter that begins with ' or " is taken from the tail
// up to the matching quote, blanks as typed; with codesOn, #nnn becomes the character nnn.
ShortString NextParam(const ShortString& tail, int16_t& index, bool quotesOn, bool codesOn);

// The text between the quotes that open word index of the tail; index moves to the parameter
// that holds the closing quote.
ShortString QuotedParam(const ShortString& tail, int16_t& index);

// Word n of s, where only TAB and space separate words; start receives its position, or the
// length of s plus 1 when s has fewer words.
ShortString NthWord(const ShortString& s, int16_t n, int& start);

// s with every # followed by digits replaced by the character of that code (up to four digits,
// modulo 256); unchanged when codesOn is false.
ShortString ExpandCodes(const ShortString& s, bool codesOn);

// The character coded by the digits at position; position moves past them. Called only where
// position holds a digit.
uint8_t ReadCharCode(const ShortString& s, int& position);
