/* The title page drawn through the curses library: the same glyphs,
   colours and blink, then a wait for a key. */
#define _XOPEN_SOURCE_EXTENDED 1
#include <curses.h>
#include <locale.h>
#include <stdlib.h>
#include <wchar.h>

#include "title_page.h"

/* DOS colour order to the curses (ANSI) colour numbers. */
static const short kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static short colour(int dos) { return (short)(kAnsi[dos & 7] + (dos & 8)); }

int main(void) {
  setlocale(LC_ALL, "C.UTF-8");
  initscr();
  raw();
  noecho();
  curs_set(0);
  start_color();
  short pairs[256] = {0};
  short next = 1;
  for (int i = 0; i < 25 * 80; ++i) {
    int attr = kTitleAttrs[i] < 0 ? 7 : kTitleAttrs[i];
    int fgbg = attr & 0x7F;
    if (!pairs[fgbg]) {
      init_pair(next, colour(fgbg & 15), colour(fgbg >> 4));
      pairs[fgbg] = next++;
    }
    wchar_t wide[4] = {0};
    mbstowcs(wide, kTitleGlyphs[i], 3);
    cchar_t cell;
    setcchar(&cell, wide, (attr & 0x80) ? A_BLINK : A_NORMAL, pairs[fgbg], NULL);
    mvadd_wch(i / 80, i % 80, &cell);
  }
  move(kTitleCursorRow - 1, kTitleCursorCol - 1);
  refresh();
  getch();
  endwin();
  return 0;
}
