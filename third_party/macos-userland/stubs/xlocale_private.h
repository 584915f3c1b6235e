/* What Apple's Libc keeps private about its locales, as far as its regex uses it. */
#ifndef MACOS_XLOCALE_PRIVATE_H
#define MACOS_XLOCALE_PRIVATE_H

#include "xlocale.h"

#define __current_locale() macos_locale(LC_GLOBAL_LOCALE)
#define NORMALIZE_LOCALE(loc) ((loc) = macos_locale(loc))
#define xlocale_retain(loc) ((void)(loc))
#define xlocale_release(loc) ((void)(loc))
#define XL_RETAIN(loc) ((void)(loc))
#define XL_RELEASE(loc) ((void)(loc))

wchar_t __collate_equiv_value(locale_t loc, const wchar_t *str, size_t len);
int __collate_range_cmp(wchar_t c1, wchar_t c2, locale_t loc);
void __collate_lookup_l(wchar_t *t, int *len, int *prim, int *sec, locale_t loc);

#endif
