/* libxo, as far as Apple's wc uses it, for text output only: a field "{:name/%fmt}" prints as
 * %fmt, "{L:text}" as text; the --libxo option is not taken. */
#ifndef MACOS_XO_H
#define MACOS_XO_H
#include <stdio.h>
#include <stdarg.h>
typedef FILE xo_handle_t;
#define XO_STYLE_TEXT 0
#define XOF_WARN 0
int xo_parse_args(int argc, char **argv);
xo_handle_t *xo_create_to_file(FILE *fp, int style, int flags);
int xo_emit_h(xo_handle_t *h, const char *fmt, ...);
int xo_emit(const char *fmt, ...);
#define xo_open_container(n) 0
#define xo_close_container(n) 0
#define xo_open_container_h(h, n) 0
#define xo_close_container_h(h, n) 0
#define xo_open_list(n) 0
#define xo_close_list(n) 0
#define xo_open_list_h(h, n) 0
#define xo_close_list_h(h, n) 0
#define xo_open_instance(n) 0
#define xo_close_instance(n) 0
#define xo_open_instance_h(h, n) 0
#define xo_close_instance_h(h, n) 0
#define xo_finish() fflush(stdout)
#define xo_finish_h(h) fflush(h)
#define xo_err err
#define xo_errx errx
#define xo_warn warn
#define xo_warnx warnx
void xo_error(const char *fmt, ...);
#include <err.h>
#endif
