// PC speaker through timer channel 2, the calibrated delay and the alarm.
#pragma once

#include <cstdint>

extern uint16_t loops_per_unit;
extern uint8_t speaker_off_value;

void calibrate_delay();
void delay_units(uint16_t n);
void tone_on(uint16_t frequency);
void tone_off();
void alarm_until_key();
