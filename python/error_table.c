/* SPDX-License-Identifier: MIT */
/* Writes dervo/_error_table.py: the last-error codes of DervoAPI.h's table,
 * expanded by the C preprocessor, so that the Python package knows every code
 * the header knows. Run at build time; its output is the only argument. */
#include <stdio.h>

#include "DervoAPI.h"

/* A C string as a Python string literal (the table's texts are ASCII). */
static void write_literal(FILE *out, const char *text) {
  fputc('"', out);
  for (; *text != '\0'; ++text) {
    if (*text == '"' || *text == '\\') fputc('\\', out);
    fputc(*text, out);
  }
  fputc('"', out);
}

static void write_row(FILE *out, unsigned long code, const char *identifier, const char *name, const char *message) {
  fprintf(out, "    0x%08lX: (", code);
  write_literal(out, identifier);
  fputs(", ", out);
  write_literal(out, name);
  fputs(", ", out);
  write_literal(out, message);
  fputs("),\n", out);
}

#define DERVO_WRITE_ROW(code, Name, name, message) write_row(out, (unsigned long)(code), #Name, name, message);

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  FILE *out = fopen(argv[1], "w");
  if (out == NULL) {
    perror(argv[1]);
    return 1;
  }
  fputs("# Written at build time from DervoAPI.h's table of last-error codes.\n", out);
  fputs("# code: (identifier, name, message)\n", out);
  fputs("ERROR_TABLE: dict[int, tuple[str, str, str]] = {\n", out);
  DERVO_ERROR_TABLE(DERVO_WRITE_ROW)
  fputs("}\n", out);
  return fclose(out) == 0 ? 0 : 1;
}
