// Program entry: the start-up sequence, the usage text, the console prompts
// and the number fields shared by the option parser and the prompts.
#pragma once

#include <cstdint>

// The whole program after the machine is booted; returns the exit status.
int program_main(int argc, char** argv);

// tavlin.cfg over the settings record: 1 when the file was read.
int16_t load_settings();
// One option pass: applies `text` (nullptr: none), then the speed (mode 1 with
// text: "/b="; mode >= 1: mapped), the time-out table and the port label.
void parse_options(const char* text, int mode);

// Exit statuses of a run that never started. The count of failed transfers
// stops below them (kMaxFailureStatus), so a script can tell them apart.
constexpr int kStatusUsage = 64;     // a command-line word that means nothing
constexpr int kStatusNoInput = 66;   // a file to send cannot be read
constexpr int kStatusLineBusy = 75;  // another program holds the port's line
constexpr int kMaxFailureStatus = 63;

// Decimal number field: blanks and tabs skipped, an optional sign, digits up
// to the first other character (none give 0), kept to its low 16 bits.
int16_t parse_number(const char* text);

// Console line input with a visible field of `length` underscores. Kind 'i'
// stores the answer's number into an int16_t, kind 's' copies it as text (at
// most `length` characters and a zero). Returns the characters typed; 0 for an
// empty answer, which leaves the destination untouched.
int16_t prompt_input(const char* prompt, void* destination, char kind, int16_t length);

// The usage text in the three pieces it is written in.
extern const char usage_text_1[];
extern const char usage_text_2[];
extern const char usage_text_3[];
extern const char port_prompt[];
extern const char direction_prompt[];
extern const char name_prompt[];
extern const char resident_banner[];
