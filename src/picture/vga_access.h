// Every access of the program to the video hardware: the BIOS video service,
// the BIOS data area's mode byte, the VGA's sequencer, CRT controller,
// Miscellaneous Output, Input Status and DAC ports, and the frame buffer
// window at A000:0000.
#pragma once
#include <cstdint>

namespace picture {

// The 64 KiB frame buffer window; offsets are 16-bit, so every one lies in it.
// The screen in it is format's: 320x200, one byte a pixel.
constexpr uint16_t frame_buffer_segment = 0xA000;

// --- Used by the show ---------------------------------------------------------
void set_mode_13h();
void set_text_mode();
uint16_t is_mode_13h();
void screen_off();
void screen_on();
void wait_retrace();
void set_palette_write_index(int16_t index);
void write_palette_data(int16_t value);
void set_palette_read_index(int16_t index);
uint8_t read_palette_data();
void frame_store_byte(uint16_t offset, uint8_t value);
void frame_store_word(uint16_t offset, uint16_t value);
uint8_t frame_load_byte(uint16_t offset);
// The whole window, for the picture decoder's stores.
uint8_t* frame_buffer();

// --- Further register, pixel and palette operations ------------------------------
void set_display_start(int16_t address);
void set_max_scan_line(int16_t value);
void set_line_compare(int16_t line);
void set_line_offset(int16_t value);
void set_vertical_blank_start(int16_t value);
void disable_video_ram();
void enable_video_ram();
void set_350_line_sync();
void enable_refresh();
void disable_refresh();
void scroll_rows(int16_t first_row, int16_t row_count, int16_t shift);
void fill_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void clear_screen();
uint16_t get_pixel(int16_t x, int16_t y);
void put_pixel_at(int16_t offset, int16_t colour);
void put_pixel(int16_t x, int16_t y, int16_t colour);
void set_palette_entry(int16_t index, int16_t red, int16_t green, int16_t blue);

}  // namespace picture
