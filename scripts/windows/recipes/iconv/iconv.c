/* UTF-8 <-> UTF-16LE behind the iconv interface; see iconv.h. */
#include "iconv.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#ifdef MINI_ICONV_PREFIX
/* The differential test links this beside glibc's iconv under other names. */
#define iconv_open mini_iconv_open
#define iconv mini_iconv
#define iconv_close mini_iconv_close
#endif

/* The two directions, as distinct non-null handles. */
static char utf8_to_utf16le;
static char utf16le_to_utf8;

static int names_utf8(const char *code) { return strcmp(code, "UTF-8") == 0; }
static int names_utf16le(const char *code) { return strcmp(code, "UTF-16LE") == 0; }

iconv_t iconv_open(const char *tocode, const char *fromcode) {
  if (names_utf16le(tocode) && names_utf8(fromcode)) return &utf8_to_utf16le;
  if (names_utf8(tocode) && names_utf16le(fromcode)) return &utf16le_to_utf8;
  errno = EINVAL;
  return (iconv_t)-1;
}

int iconv_close(iconv_t cd) {
  if (cd == &utf8_to_utf16le || cd == &utf16le_to_utf8) return 0;
  errno = EBADF;
  return -1;
}

/* The next character as glibc's UTF-8 decoder reads it: its length in bytes, 0 when the input
   ends inside it (before looking at what its bytes so far encode), -1 when it is invalid. Like
   glibc it takes the old five- and six-byte forms, up to 0x7FFFFFFF, and leaves values past
   U+10FFFF to the UTF-16 side to refuse; overlong forms and surrogates are invalid. */
static int decode_utf8(const unsigned char *p, size_t left, uint32_t *c) {
  static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  const unsigned b0 = p[0];
  int len;
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, *c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, *c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF7) {
    len = 4, *c = b0 & 0x07;
  } else if (b0 >= 0xF8 && b0 <= 0xFB) {
    len = 5, *c = b0 & 0x03;
  } else if (b0 >= 0xFC && b0 <= 0xFD) {
    len = 6, *c = b0 & 0x01;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if ((size_t)i >= left) return 0;
    if ((p[i] & 0xC0) != 0x80) return -1;
    *c = (*c << 6) | (p[i] & 0x3F);
  }
  if (*c < smallest[len] || (*c >= 0xD800 && *c <= 0xDFFF)) return -1;
  return len;
}

static size_t from_utf8(char **inbuf, size_t *inleft, char **outbuf, size_t *outleft) {
  const unsigned char *in = (const unsigned char *)*inbuf;
  unsigned char *out = (unsigned char *)*outbuf;
  size_t il = *inleft, ol = *outleft, result = 0;
  while (il > 0) {
    uint32_t c;
    const int len = decode_utf8(in, il, &c);
    if (len <= 0) {
      errno = len < 0 ? EILSEQ : EINVAL;
      result = (size_t)-1;
      break;
    }
    /* glibc asks for room for the smallest unit before it looks at the character. */
    if (ol < 2) {
      errno = E2BIG;
      result = (size_t)-1;
      break;
    }
    if (c > 0x10FFFF) {
      errno = EILSEQ;
      result = (size_t)-1;
      break;
    }
    const size_t need = c >= 0x10000 ? 4 : 2;
    if (ol < need) {
      errno = E2BIG;
      result = (size_t)-1;
      break;
    }
    if (c >= 0x10000) {
      const uint32_t v = c - 0x10000;
      const unsigned hi = 0xD800 | (v >> 10), lo = 0xDC00 | (v & 0x3FF);
      out[0] = (unsigned char)hi, out[1] = (unsigned char)(hi >> 8);
      out[2] = (unsigned char)lo, out[3] = (unsigned char)(lo >> 8);
    } else {
      out[0] = (unsigned char)c, out[1] = (unsigned char)(c >> 8);
    }
    in += len, il -= (size_t)len, out += need, ol -= need;
  }
  *inbuf = (char *)in, *inleft = il, *outbuf = (char *)out, *outleft = ol;
  return result;
}

static size_t to_utf8(char **inbuf, size_t *inleft, char **outbuf, size_t *outleft) {
  const unsigned char *in = (const unsigned char *)*inbuf;
  unsigned char *out = (unsigned char *)*outbuf;
  size_t il = *inleft, ol = *outleft, result = 0;
  while (il > 0) {
    if (il < 2) {
      errno = EINVAL;
      result = (size_t)-1;
      break;
    }
    uint32_t c = (uint32_t)in[0] | ((uint32_t)in[1] << 8);
    size_t used = 2;
    if (c >= 0xDC00 && c <= 0xDFFF) {
      errno = EILSEQ;
      result = (size_t)-1;
      break;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (il < 4) {
        errno = EINVAL;
        result = (size_t)-1;
        break;
      }
      const uint32_t lo = (uint32_t)in[2] | ((uint32_t)in[3] << 8);
      if (lo < 0xDC00 || lo > 0xDFFF) {
        errno = EILSEQ;
        result = (size_t)-1;
        break;
      }
      c = 0x10000 + (((c - 0xD800) << 10) | (lo - 0xDC00));
      used = 4;
    }
    const size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (ol < need) {
      errno = E2BIG;
      result = (size_t)-1;
      break;
    }
    if (need == 1) {
      out[0] = (unsigned char)c;
    } else if (need == 2) {
      out[0] = (unsigned char)(0xC0 | (c >> 6)), out[1] = (unsigned char)(0x80 | (c & 0x3F));
    } else if (need == 3) {
      out[0] = (unsigned char)(0xE0 | (c >> 12));
      out[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      out[2] = (unsigned char)(0x80 | (c & 0x3F));
    } else {
      out[0] = (unsigned char)(0xF0 | (c >> 18));
      out[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
      out[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      out[3] = (unsigned char)(0x80 | (c & 0x3F));
    }
    in += used, il -= used, out += need, ol -= need;
  }
  *inbuf = (char *)in, *inleft = il, *outbuf = (char *)out, *outleft = ol;
  return result;
}

size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  /* No input: a reset, which a stateless conversion answers with nothing to write. */
  if (inbuf == NULL || *inbuf == NULL) return 0;
  if (cd == &utf8_to_utf16le) return from_utf8(inbuf, inbytesleft, outbuf, outbytesleft);
  if (cd == &utf16le_to_utf8) return to_utf8(inbuf, inbytesleft, outbuf, outbytesleft);
  errno = EBADF;
  return (size_t)-1;
}
