// MC lists: ordered arrays of fixed-size elements in movable global memory, indexed by a
// 16-bit number. Elements of up to 4 bytes sit in the entry map itself; larger ones live in a
// Mom store (a pool of item slots in blocks of global memory) and the map keeps slot numbers.
// MC results: 0 done, 1 refused (MCRecFind: 3 not found). Mom results: 1 done, 0 refused.
#pragma once

#include "kernel.h"

namespace ksgrid {

constexpr DWORD MC_SORTED = 1;
constexpr DWORD MOM_FLAGS = 2;
constexpr int MOM_MAX_BLOCKS = 768;

WORD MCAlloc(DWORD flags, WORD elementSize, WORD capacity, WORD growth, HGLOBAL* out);
WORD MCReAlloc(HGLOBAL list, WORD capacity);
WORD MCFree(HGLOBAL list);
WORD MCRecAdd(HGLOBAL list, const void* element, WORD* index);
WORD MCRecInsert(HGLOBAL list, const void* element, WORD index);
WORD MCRecDel(HGLOBAL list, WORD index);
WORD MCRecDelAll(HGLOBAL list);
WORD MCRecMove(HGLOBAL list, WORD from, WORD to);
WORD MCGetCurRecCount(HGLOBAL list);
WORD MCGetCapacity(HGLOBAL list);
WORD MCRecRead(HGLOBAL list, void* buffer, WORD index);
WORD MCRecWrite(HGLOBAL list, const void* buffer, WORD index);
WORD MCRecFind(HGLOBAL list, const DWORD* value, WORD* index);

HGLOBAL MomAlloc(DWORD flags, WORD itemSize, DWORD capacity, WORD growth);
HGLOBAL MomFree(HGLOBAL store);
WORD MomAddItem(HGLOBAL store, const void* item, WORD itemSize, DWORD* slot);
WORD MomDelItem(HGLOBAL store, DWORD slot);
DWORD MomGetItemCount(HGLOBAL store);
WORD MomReadItem(HGLOBAL store, void* buffer, WORD itemSize, DWORD slot);
WORD MomWriteItem(HGLOBAL store, const void* buffer, WORD itemSize, DWORD slot);
WORD MomIsHandle(HGLOBAL store);
// Slots that have memory behind them, and slots per block (for tests and the benchmark).
DWORD MomSlotCount(HGLOBAL store);
DWORD MomSlotsPerBlock(HGLOBAL store);
// The store of a list in store mode (0 in direct mode), and its map size in entries.
HGLOBAL MCStoreOf(HGLOBAL list);
DWORD MCMapSize(HGLOBAL list);

} // namespace ksgrid
