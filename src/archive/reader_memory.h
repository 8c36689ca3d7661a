#ifndef ZORV_READER_MEMORY_H
#define ZORV_READER_MEMORY_H

#include <stdint.h>

#include "pax_records.h"

// An archive is tar or zip for the whole run: the two readers' buffers are
// the same memory (ZORV.COM has room for one set).
const uint32_t zip_input_size = 4096;
const uint32_t tar_piece_size = 512;
const uint32_t zip_decoded_size = 2 * max_name_length + tar_piece_size - zip_input_size;

union reader_memory {
  struct {
    // A name gathered until it is known to count, the last GNU long name, and
    // one record of an extension's data.
    char gathered[max_name_length];
    char long_name[max_name_length];
    char piece[tar_piece_size];
  } tar;
  struct {
    unsigned char input[zip_input_size];     // the archive's bytes, headers and data
    unsigned char decoded[zip_decoded_size]; // data decoded only to find its end
  } zip;
};

extern reader_memory reader;

#endif
