// The PC as the program sees it: the operations a real-mode DOS program
// reaches through IN/OUT, CLI/STI, memory, INT 10h and INT 21h, and nothing
// else. Each call goes to the PC that is running the program; a pending
// timer interrupt is delivered before the call when it is due.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/types.h"

namespace pc {

// --- Processor ---------------------------------------------------------------
void out(uint16_t port, uint8_t value);
uint8_t in(uint16_t port);
void disable_interrupts();  // CLI
void enable_interrupts();   // STI

// --- Memory ------------------------------------------------------------------
uint8_t peek(FarPtr p);
uint16_t peekw(FarPtr p);  // little-endian
void poke(FarPtr p, uint8_t value);
void pokew(FarPtr p, uint16_t value);
// The host bytes behind a real-mode address, for bulk access; at least
// `bytes` bytes from there lie inside the emulated address space.
uint8_t* host_bytes(FarPtr p, uint32_t bytes);

// --- BIOS ----------------------------------------------------------------------
void int10(Regs& regs);  // video service

// --- DOS -----------------------------------------------------------------------
// Console output (function 40h on handle 1): bytes to the screen at the
// cursor and, at once, to the host's standard output. '\n' ends a line.
void dos_write_console(const char* text, size_t length);
void dos_print(const char* text);        // the whole zero-terminated text
uint8_t dos_read_key();                  // function 07h: waits, no echo
bool dos_key_waiting();                  // function 0Bh

int16_t dos_open(const char* name);      // function 3Dh, read only; -1 when refused
uint32_t dos_file_length(int16_t handle);  // leaves the read position where it was
void dos_seek(int16_t handle, uint32_t position);  // function 42h from the start
uint16_t dos_read(int16_t handle, FarPtr into, uint16_t bytes);  // function 3Fh
void dos_close(int16_t handle);          // function 3Eh

// A block of `bytes` bytes (up to 65,535) from the far heap, or a null
// pointer when it can't be had.
FarPtr dos_alloc(uint32_t bytes);
void dos_free(FarPtr block);

FarPtr dos_get_vector(uint8_t number);   // function 35h
void dos_set_vector(uint8_t number, FarPtr handler);  // function 25h
// An address at which the PC runs `handler` when a vector leads there. The
// same function always gets the same address.
FarPtr native_handler(void (*handler)());

DosDate dos_get_date();                  // function 2Ah
DosTime dos_get_time();                  // function 2Ch
bool dos_set_date(const DosDate& date);  // function 2Bh; false for an invalid date
bool dos_set_time(const DosTime& time);  // function 2Dh; false for an invalid time

[[noreturn]] void dos_exit(int status);  // function 4Ch

// --- Calls into loaded code ------------------------------------------------------
// A far call to `entry` with `regs` loaded; returns with the registers as the
// callee left them (AX is its result).
void far_call(FarPtr entry, Regs& regs);

// --- Other services ------------------------------------------------------------
void wait_ms(uint16_t ms);
void speaker_tone(uint16_t hz);  // continuous PC-speaker tone
void speaker_silence();

}  // namespace pc
