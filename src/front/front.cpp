#include "front.h"

#include "../archive/list_archive.h"
#include "../archive/messages.h"
#include "../archive/text.h"
#include "../extract/extract_pass.h"

namespace {

void say_usage() {
  // Written as one piece: "%s" is the program name in both places.
  platform::console_text("Syntaxe :\n\n   ");
  platform::console_text(program_name);
  platform::console_text(" d fichier.tar\n"
                         "     pour lister le r\x82"
                         "pertoire de l'archive.\n\n   ");
  platform::console_text(program_name);
  platform::console_text(" x fichier.tar\n"
                         "     pour extraire l'archive en pla\x87"
                         "ant les\n"
                         "     noms longs au format des descriptions 4DOS.\n\n");
}

} // namespace

platform::File *open_archive(const char *path) {
  platform::File *stream = platform::open_read(path);
  if (stream == 0) {
    begin_error();
    platform::console_text("impossible d'ouvrir l'archive (");
    // The path's bytes as the user gave them.
    platform::console_write(path, text_length(path));
    platform::console_text(") !\n");
    return 0;
  }
  // A compression that this build cannot decode: read as tar, it would only
  // make junk files.
  const char *format = platform::missing_decoder(stream);
  if (format != 0) {
    begin_error();
    platform::console_text("compression ");
    platform::console_text(format);
    platform::console_text(" non support\x82"
                           "e !\n");
  } else if (platform::decoder_without_memory(stream)) {
    say_no_memory();
  } else {
    return stream;
  }
  close_archive(stream);
  return 0;
}

void close_archive(platform::File *stream) { platform::close(stream); }

int zorv_main(int argc, char **argv) {
  fault_told = 0;
  platform::console_text("\n");
  platform::console_text(program_name);
  platform::console_text(" - v0.3b\n\n");
  // Asked for its usage or its version as the system's programs are, ZORV
  // answers with it (the banner is the version) and has done its work.
  int asked = argc == 2 ? platform::asks(argv[1]) : 0;
  if (asked == platform::asks_usage)
    say_usage();
  if (asked != 0)
    return status_done;
  // The usage is the answer to a call without arguments; to any other count
  // it says the call is wrong.
  if (argc != 3) {
    say_usage();
    return argc <= 1 ? status_done : status_wrong_call;
  }
  // Only the first letter counts: "dir" lists, "xtract" extracts.
  char command = argv[1][0];
  if (command != 'd' && command != 'D' && command != 'x' && command != 'X') {
    platform::console_text(program_name);
    platform::console_text(" erreur: commande inconnue (");
    platform::console_write(argv[1], text_length(argv[1]));
    platform::console_text(") !\n");
    return status_wrong_call;
  }
  platform::File *stream = open_archive(argv[2]);
  if (stream == 0)
    return status_fault;
  if (command == 'd' || command == 'D')
    list_archive(stream);
  else
    extract_pass(stream);
  // The command ended where the damage (or the decoder's want of memory)
  // left no bytes to read: it is told there, on the line the command left
  // open, unless the command told it.
  say_stream_fault(stream);
  close_archive(stream);
  // Whatever stopped the command was told: a walk that ends silently ended
  // where the archive does.
  return fault_told ? status_fault : status_done;
}
