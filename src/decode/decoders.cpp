// The decoders this build carries. CMake names each one that it links (a build
// without a library answers its format with "compression ... non supportée");
// ZORV.COM decodes gzip with the project's own inflate; compress is the
// project's own LZW.

#include "decoder.h"

namespace decode {

extern const decoder gzip_decoder;
extern const decoder bzip2_decoder;
extern const decoder xz_decoder;
extern const decoder lzip_decoder;
extern const decoder alone_decoder;
extern const decoder lz4_decoder;
extern const decoder compress_decoder;
extern const decoder zstd_decoder;
extern const decoder inflate_decoder;
extern const entry_decoder deflate_decoder;
extern const entry_decoder raw_inflate_decoder;
extern const entry_decoder deflate64_decoder;
extern const entry_decoder entry_bzip2_decoder;
extern const entry_decoder lzma_decoder;
extern const entry_decoder entry_zstd_decoder;
extern const entry_decoder entry_xz_decoder;
int inflate_busy();

const decoder *built_in(int format) {
  switch (format) {
#if defined(ZORV_OWN_INFLATE)
  case format_gzip:
    return &inflate_decoder;
#elif defined(ZORV_WITH_GZIP)
  case format_gzip:
    return &gzip_decoder;
#endif
#ifdef ZORV_WITH_BZIP2
  case format_bzip2:
    return &bzip2_decoder;
#endif
#ifdef ZORV_WITH_XZ
  case format_xz:
    return &xz_decoder;
  case format_lzip:
    return &lzip_decoder;
  case format_lzma:
    return &alone_decoder;
#endif
#ifdef ZORV_WITH_ZSTD
  case format_zstd:
    return &zstd_decoder;
#endif
#ifdef ZORV_WITH_LZ4
  case format_lz4:
    return &lz4_decoder;
#endif
#ifdef ZORV_WITH_COMPRESS
  case format_compress:
    return &compress_decoder;
#endif
  default:
    return 0;
  }
}

} // namespace decode

namespace decode {

const entry_decoder *for_method(int method) {
  switch (method) {
#if defined(ZORV_OWN_INFLATE)
  case method_deflate:
    return inflate_busy() ? 0 : &raw_inflate_decoder;
#elif defined(ZORV_WITH_GZIP)
  case method_deflate:
    return &deflate_decoder;
#endif
  // Deflate64 on every build: the own inflate, which ZORV.COM may be using
  // for the archive's gzip.
  case method_deflate64:
    return inflate_busy() ? 0 : &deflate64_decoder;
#ifdef ZORV_WITH_BZIP2
  case method_bzip2:
    return &entry_bzip2_decoder;
#endif
#ifdef ZORV_WITH_XZ
  case method_lzma:
    return &lzma_decoder;
  case method_xz:
    return &entry_xz_decoder;
#endif
#ifdef ZORV_WITH_ZSTD
  case method_zstd:
    return &entry_zstd_decoder;
#endif
  default:
    return 0;
  }
}

} // namespace decode
