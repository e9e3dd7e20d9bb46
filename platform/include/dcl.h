// Implode and explode: the dictionary coder whose compressed form is stored inside KSX pages.
// Stream: one byte literal mode (0 binary, 1 coded), one byte dictionary bits (4, 5, 6 for
// 1024, 2048, 4096 bytes), then the tokens, least significant bit first.
#pragma once

#include <cstdint>

#define CMP_BINARY 0
#define CMP_ASCII 1

#define CMP_NO_ERROR 0
#define CMP_INVALID_DICTSIZE 1
#define CMP_INVALID_MODE 2
#define CMP_BAD_DATA 3
#define CMP_ABORT 4

// Work buffer sizes the caller must provide.
#define CMP_BUFFER_SIZE 35256
#define EXP_BUFFER_SIZE 12596

// Read step: fill up to *size bytes of buf, return how many were read (0 at the end of data).
typedef unsigned int (*DclReadProc)(char* buf, unsigned int* size, void* param);
// Write step: take *size bytes of buf.
typedef void (*DclWriteProc)(char* buf, unsigned int* size, void* param);

// Compresses everything that read_buf delivers. *type is CMP_BINARY or CMP_ASCII,
// *dsize 1024, 2048 or 4096. Result: CMP_NO_ERROR or an error code.
extern "C" unsigned int implode(DclReadProc read_buf, DclWriteProc write_buf, char* work_buf,
                                void* param, unsigned int* type, unsigned int* dsize);

// Expands one compressed stream. Result: CMP_NO_ERROR, CMP_INVALID_MODE or
// CMP_INVALID_DICTSIZE for a bad stream header, CMP_BAD_DATA for a corrupt or cut stream.
extern "C" unsigned int explode(DclReadProc read_buf, DclWriteProc write_buf, char* work_buf,
                                void* param);
