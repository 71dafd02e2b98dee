// The program's lines on a screen that shows UTF-8 text (Host.ShowsUtf8). The collection's bytes
// are code page 437, which such a screen would show from 128 on as garbage, unless the
// collection was written in UTF-8. So each line is held until its end and shown then: as it is
// when the line, as it stood in the file, is well-formed UTF-8, else with each byte from 128 on
// as its code page 437 character in UTF-8. The pieces that a line of the file was cut into
// (store/line_reader.h) are held together and shown the one way; a character that a cut split
// is shown whole at the start of the later piece. One line is held at a time, for one handle,
// in module-level room of a few KiB: a line longer than that is shown as what is held decides,
// and the rest of it the same way, a character split at the cut open when the room filled held
// back to be shown whole with its rest. The screen is a device, which shows every write at once: a
// run that ends with its failure report shows what is held first.
#pragma once

#include <cstdint>

#include "host/host.h"

// Holds bytes to be shown on handle: an indent, a header's parts, a line end. Text held for
// another handle is shown first.
[[nodiscard]] uint16_t HoldForUtf8(FileHandle handle, const uint8_t* bytes, uint16_t count);

// Holds the text of a line of a file, or of a piece of one, and its line end. With goesOn the
// file's line goes on in the text of the next piece held, and is held on with it; otherwise the
// line is shown.
[[nodiscard]] uint16_t HoldLinePieceForUtf8(FileHandle handle, const uint8_t* text, uint16_t count,
                                            bool goesOn);

// Shows what is held for handle, if anything, and holds nothing more for it until new bytes
// come. 0 or the failure of the write.
[[nodiscard]] uint16_t ShowHeldForUtf8(FileHandle handle);

// Shows what is held, for whichever handle: at the end of a run, before its failure report.
[[nodiscard]] uint16_t ShowAllHeldForUtf8();
