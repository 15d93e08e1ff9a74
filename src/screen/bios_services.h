// Keyboard through BIOS int 16h (with DOS idle calls) and BIOS video services.
#pragma once

#include <cstdint>

uint16_t key_waiting();
uint8_t read_key();
int16_t esc_pressed();

int16_t detect_adapter();
uint8_t get_video_mode(uint8_t& columns);
void set_video_mode(uint8_t mode);
void select_page(uint8_t page);
void set_cursor(uint8_t row, uint8_t column);
void get_cursor(uint8_t& row, uint8_t& column);
void cursor_right(uint8_t n);
void show_cursor(int16_t on);
void scroll_up(uint8_t lines, uint8_t left, uint8_t right, uint8_t top, uint8_t bottom, uint8_t attribute);
void scroll_down(uint8_t lines, uint8_t left, uint8_t right, uint8_t top, uint8_t bottom, uint8_t attribute);
