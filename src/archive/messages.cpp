/*
 * Writes names and fault messages to the console. Every message here goes through say_error to
 * begin_error, so fault_told is set by each. Faults of the archive's data first pass damage_told,
 * which lets one out and holds back the rest until it is cleared.
 */
#include "messages.h"

#include "../platform/platform.h"

const char program_name[] = "ZORV";

void copy_printable(char *out, const char *name, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    out[i] = (c >= 0x01 && c <= 0x1F) || c == 0x7F ? '?' : name[i];
  }
}

void say_name(const char *name, uint32_t count) {
  char shown[100];
  while (count > 0) {
    // A name of 250 bytes goes out as 100, 100 and 50.
    uint32_t n = count < sizeof shown ? count : sizeof shown;
    copy_printable(shown, name, n);
    platform::console_write(shown, n);
    name += n;
    count -= n;
  }
}

int fault_told;

void begin_error() {
  fault_told = 1;
  platform::console_text(program_name);
  platform::console_text(" erreur : ");
}

void say_error(const char *text) {
  begin_error();
  platform::console_text(text);
  platform::console_text(" !\n");
  platform::console_flush();
}

int damage_told;

namespace {

// A fault of the archive's data is told once a run, whoever meets it first.
void say_fault_once(const char *text) {
  if (damage_told)
    return;
  damage_told = 1;
  say_error(text);
}

const char no_memory[] = "m\x82"
                         "moire insuffisante";

} // namespace

void say_damaged() {
  say_fault_once("archive compress\x82"
                 "e endommag\x82"
                 "e");
}

// Goes straight to say_error, so damage_told does not hold it back as it does the same text from
// say_stream_fault.
void say_no_memory() { say_error(no_memory); }

int say_stream_fault(platform::File *stream) {
  if (platform::damaged(stream))
    say_damaged();
  else if (platform::decoder_without_memory(stream))
    say_fault_once(no_memory);
  else
    return 0;
  return 1;
}

void say_write_failed() {
  say_error("\x82"
            "criture impossible (disque plein ?)");
}
