/* Apple's <xlocale.h>: the *_l functions glibc lacks, on glibc's locale_t. The Mac's
 * LC_GLOBAL_LOCALE and NULL both mean "the global locale"; glibc's functions take neither, so
 * every function here and every use through XLOCALE_OF goes through macos_locale(). */
#ifndef MACOS_XLOCALE_H
#define MACOS_XLOCALE_H

#include <locale.h>
#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>
#include <ctype.h>
#include <string.h>

locale_t macos_locale(locale_t loc);
size_t macos_mb_cur_max_l(locale_t loc);
size_t mbrtowc_l(wchar_t *, const char *, size_t, mbstate_t *, locale_t);
size_t wcrtomb_l(char *, wchar_t, mbstate_t *, locale_t);
size_t wcsrtombs_l(char *, const wchar_t **, size_t, mbstate_t *, locale_t);
size_t mbsrtowcs_l(wchar_t *, const char **, size_t, mbstate_t *, locale_t);
int mbtowc_l(wchar_t *, const char *, size_t, locale_t);
int wcwidth_l(wchar_t, locale_t);

#define MB_CUR_MAX_L(loc) macos_mb_cur_max_l(loc)

#endif
