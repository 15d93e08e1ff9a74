// The snow-safe byte store and load of a colour adapter: one byte inside a
// horizontal retrace, with interrupts off only around the access itself.
#pragma once

#include <cstdint>

void retrace_store(uint16_t status_port, uint16_t segment, uint16_t offset, uint8_t value);
uint8_t retrace_load(uint16_t status_port, uint16_t segment, uint16_t offset);
