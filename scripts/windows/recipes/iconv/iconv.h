/* iconv for Poppler's C++ front end on Windows, which has no iconv of its own: only the two
   conversions it asks for, UTF-8 to UTF-16LE and back, and glibc's answer at every error, so that
   a document's text comes out byte for byte as on Linux. */
#ifndef DEDUP_MINI_ICONV_H
#define DEDUP_MINI_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *iconv_t;

/* "UTF-8" to "UTF-16LE" or back; (iconv_t)-1 with errno EINVAL for any other pair. */
iconv_t iconv_open(const char *tocode, const char *fromcode);

/* Converts whole characters until the input ends (0), an invalid sequence (EILSEQ), an incomplete
   one at the input's end (EINVAL) or an output too short for the next character (E2BIG); the
   pointers and counts are left at the first character not converted. Returns (size_t)-1 on
   those errors. A byte-order mark is an ordinary character: none is written or skipped. */
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);

int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
