/*
 * Holds the segment of the DOS call buffers and lets the program move it.
 */
#include "dos_client/scratch.h"

#include "dos_client/dos_client.h"

static_assert(dos_client::kScratchSize <= kScratchParagraphs * 16u, "the scratch area fits its paragraphs");

uint16_t dos_client::scratch_seg = 0x9000;

void set_scratch_segment(uint16_t segment) { dos_client::scratch_seg = segment; }
