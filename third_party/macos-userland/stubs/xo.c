/* The text form of libxo's output, for Apple's wc. */
#include <libxo/xo.h>

#include <stdlib.h>
#include <string.h>

int xo_parse_args(int argc, char **argv) {
  (void)argv;
  return argc;
}

xo_handle_t *xo_create_to_file(FILE *fp, int style, int flags) {
  (void)style, (void)flags;
  return fp;
}

/* to_printf FMT: the printf format of an xo format ("{:lines/%7ju/%ju}" -> "%7ju"). */
static char *to_printf(const char *fmt) {
  char *out = malloc(strlen(fmt) * 2 + 1), *o = out;
  if (out == NULL) abort();
  for (const char *p = fmt; *p;) {
    if (*p != '{') {
      if (*p == '%') *o++ = '%';
      *o++ = *p++;
      continue;
    }
    const char *end = strchr(p, '}');
    const char *colon = strchr(p, ':');
    if (end == NULL || colon == NULL || colon > end) abort();
    int label = memchr(p + 1, 'L', (size_t)(colon - p - 1)) != NULL ||
                memchr(p + 1, 'P', (size_t)(colon - p - 1)) != NULL;
    const char *body = colon + 1;
    if (label) {
      for (const char *q = body; q < end; q++) {
        if (*q == '%') *o++ = '%';
        *o++ = *q;
      }
    } else {
      const char *slash = memchr(body, '/', (size_t)(end - body));
      if (slash == NULL) {
        *o++ = '%';
        *o++ = 's';
      } else {
        const char *stop = memchr(slash + 1, '/', (size_t)(end - slash - 1));
        if (stop == NULL) stop = end;
        memcpy(o, slash + 1, (size_t)(stop - slash - 1));
        o += stop - slash - 1;
      }
    }
    p = end + 1;
  }
  *o = '\0';
  return out;
}

int xo_emit_h(xo_handle_t *h, const char *fmt, ...) {
  char *f = to_printf(fmt);
  va_list ap;
  va_start(ap, fmt);
  int n = vfprintf(h != NULL ? h : stdout, f, ap);
  va_end(ap);
  free(f);
  return n;
}

int xo_emit(const char *fmt, ...) {
  char *f = to_printf(fmt);
  va_list ap;
  va_start(ap, fmt);
  int n = vfprintf(stdout, f, ap);
  va_end(ap);
  free(f);
  return n;
}

void xo_error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}
