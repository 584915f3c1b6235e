/* The Mac's regular expressions (the TRE of Apple's Libc) under names of their own.
 *
 * Apple's <regex.h> leans on Darwin headers; this one declares the same types, flags and
 * functions, and renames the functions (macos_regcomp, ...) so that linking Apple's TRE into
 * sed and grep can never reach, or be reached by, the C library's regcomp. */
#ifndef MACOS_REGEX_H
#define MACOS_REGEX_H

#include <stddef.h>
#include <sys/types.h>
#include <wchar.h>
#include <locale.h>

/* Every public name, types included, is mapped to a macos_ name before the declarations below, so
   a source including this header declares, calls and links only the macos_ symbols. */
#define regcomp macos_regcomp
#define regerror macos_regerror
#define regexec macos_regexec
#define regfree macos_regfree
#define regncomp macos_regncomp
#define regnexec macos_regnexec
#define regwcomp macos_regwcomp
#define regwexec macos_regwexec
#define regwncomp macos_regwncomp
#define regwnexec macos_regwnexec
#define regcomp_l macos_regcomp_l
#define regncomp_l macos_regncomp_l
#define regwcomp_l macos_regwcomp_l
#define regwncomp_l macos_regwncomp_l
#define regex_t macos_regex_t
#define regmatch_t macos_regmatch_t
#define regoff_t macos_regoff_t

/* Match offsets are off_t, wide enough for file-sized positions. */
typedef off_t regoff_t;

/* re_nsub counts parenthesized subexpressions, re_endp marks the pattern's end when REG_PEND is
   given, and re_g points to the compiled form, whose layout is not declared here. */
typedef struct {
  int re_magic;
  size_t re_nsub;
  const char *re_endp;
  struct re_guts *re_g;
} regex_t;

/* Offsets of a match: rm_so where it starts, rm_eo one past where it ends. */
typedef struct {
  regoff_t rm_so;
  regoff_t rm_eo;
} regmatch_t;

/* Compile flags as octal bits; REG_BASIC is 0, the absence of REG_EXTENDED, and REG_LITERAL and
   REG_UNGREEDY are other names for REG_NOSPEC and REG_MINIMAL. */
#define REG_BASIC 0000
#define REG_EXTENDED 0001
#define REG_ICASE 0002
#define REG_NOSUB 0004
#define REG_NEWLINE 0010
#define REG_NOSPEC 0020
#define REG_LITERAL REG_NOSPEC
#define REG_PEND 0040
#define REG_MINIMAL 0100
#define REG_UNGREEDY REG_MINIMAL
#define REG_DUMP 0200
#define REG_ENHANCED 0400

/* Result codes of the compile and exec functions; REG_NOMATCH is the ordinary no-match result of
   exec. */
#define REG_ENOSYS (-1)
#define REG_NOMATCH 1
#define REG_BADPAT 2
#define REG_ECOLLATE 3
#define REG_ECTYPE 4
#define REG_EESCAPE 5
#define REG_ESUBREG 6
#define REG_EBRACK 7
#define REG_EPAREN 8
#define REG_EBRACE 9
#define REG_BADBR 10
#define REG_ERANGE 11
#define REG_ESPACE 12
#define REG_BADRPT 13
#define REG_EMPTY 14
#define REG_ASSERT 15
#define REG_INVARG 16
#define REG_ILLSEQ 17
/* Not errors but requests to regerror: REG_ITOA ORed into a code asks for its symbolic name,
   REG_ATOI for the number of a named code. */
#define REG_ATOI 255
#define REG_ITOA 0400

/* Exec flags: REG_NOTBOL and REG_NOTEOL stop ^ and $ matching at the string's ends, and
   REG_STARTEND takes the span to search from pmatch[0]. */
#define REG_NOTBOL 00001
#define REG_NOTEOL 00002
#define REG_STARTEND 00004
#define REG_TRACE 00400
#define REG_LARGE 01000
#define REG_BACKR 02000
#define REG_BACKTRACKING_MATCHER REG_BACKR

/* The n forms take an explicit length instead of a terminating NUL, the w forms take wide
   characters, and the _l forms take an explicit locale. */
int regcomp(regex_t *__restrict, const char *__restrict, int);
size_t regerror(int, const regex_t *__restrict, char *__restrict, size_t);
int regexec(const regex_t *__restrict, const char *__restrict, size_t, regmatch_t[__restrict], int);
void regfree(regex_t *);
int regncomp(regex_t *__restrict, const char *__restrict, size_t, int);
int regnexec(const regex_t *__restrict, const char *__restrict, size_t, size_t, regmatch_t[__restrict], int);
int regwcomp(regex_t *__restrict, const wchar_t *__restrict, int);
int regwexec(const regex_t *__restrict, const wchar_t *__restrict, size_t, regmatch_t[__restrict], int);
int regwncomp(regex_t *__restrict, const wchar_t *__restrict, size_t, int);
int regwnexec(const regex_t *__restrict, const wchar_t *__restrict, size_t, size_t, regmatch_t[__restrict], int);
int regcomp_l(regex_t *__restrict, const char *__restrict, int, locale_t);
int regncomp_l(regex_t *__restrict, const char *__restrict, size_t, int, locale_t);
int regwcomp_l(regex_t *__restrict, const wchar_t *__restrict, int, locale_t);
int regwncomp_l(regex_t *__restrict, const wchar_t *__restrict, size_t, int, locale_t);

#endif
