// Writing to the Console: text at the cursor in the Console's attribute. A failed write records
// its failure number for the automatic check.
#pragma once

#include "support/short_string.h"

void WriteConsoleText(const ShortString& text);
// The text and a line end.
void WriteConsoleLine(const ShortString& text);
